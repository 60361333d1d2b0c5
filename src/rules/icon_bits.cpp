#include "rules/icon_bits.h"

namespace hl::rules {

std::optional<IconBits> icon_bits_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                            std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > (std::uint64_t{1} << 28) || rgba.size() != pixels * 4) return std::nullopt;
  IconBits bits;
  bits.width = width;
  bits.height = height;
  bits.bgra.resize(rgba.size());
  bits.mask.assign(std::size_t{bits.mask_stride()} * height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t at = (std::size_t{y} * width + x) * 4;
      bits.bgra[at] = rgba[at + 2];
      bits.bgra[at + 1] = rgba[at + 1];
      bits.bgra[at + 2] = rgba[at];
      bits.bgra[at + 3] = rgba[at + 3];
      if (rgba[at + 3] == 0)
        bits.mask[std::size_t{y} * bits.mask_stride() + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
    }
  }
  return bits;
}

}  // namespace hl::rules
