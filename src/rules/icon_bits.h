#pragma once
// The bits of a Windows icon made from an RGBA image (the unread mark on the
// taskbar button): a 32-bit colour image with straight (not premultiplied)
// alpha in blue-green-red-alpha order, as icon files keep it, and the
// monochrome AND mask that goes with it.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hl::rules {

struct IconBits {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Top-down rows of width x 4 bytes: blue, green, red, alpha.
  std::vector<std::uint8_t> bgra;
  // Top-down rows of 1 bit a pixel, most significant bit first, each row
  // padded to a whole number of 16-bit words (CreateBitmap's alignment). A
  // set bit marks a fully transparent pixel, which shows the screen through
  // where the system draws the icon by its mask alone.
  std::vector<std::uint8_t> mask;
  std::uint32_t mask_stride() const { return (width + 15) / 16 * 2; }
};

// The icon bits for `rgba`, rows top-down, 4 bytes a pixel (red, green,
// blue, alpha). Nothing when the image is empty or its size is not
// width x height x 4 bytes.
std::optional<IconBits> icon_bits_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                            std::uint32_t height);

}  // namespace hl::rules
