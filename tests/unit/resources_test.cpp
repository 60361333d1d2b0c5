// The program's icon as embedded in the executable, and the Windows icon file
// made from the same drawing.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "resources/icons.h"

namespace {

std::uint32_t be32(std::string_view b, std::size_t at) {
  auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}
std::uint32_t le(std::string_view b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

constexpr std::string_view png_signature{"\x89PNG\r\n\x1a\n", 8};

struct PngHeader {
  std::uint32_t width, height;
  int bit_depth, colour_type;
};

// The IHDR chunk, which a PNG file has first.
PngHeader png_header(std::string_view png) {
  EXPECT_GE(png.size(), 33u);
  if (png.size() < 33) return {};
  EXPECT_EQ(png.substr(0, 8), png_signature);
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  return {be32(png, 16), be32(png, 20), static_cast<unsigned char>(png[24]), static_cast<unsigned char>(png[25])};
}

TEST(AppIcon, EverySizeIsASquareRgbaPngOfThatSize) {
  auto sizes = hl::resources::app_icon_sizes();
  EXPECT_EQ(std::vector<int>(sizes.begin(), sizes.end()), (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
  for (int size : sizes) {
    SCOPED_TRACE(size);
    auto header = png_header(hl::resources::app_icon_png(size));
    EXPECT_EQ(header.width, static_cast<std::uint32_t>(size));
    EXPECT_EQ(header.height, static_cast<std::uint32_t>(size));
    EXPECT_EQ(header.bit_depth, 8);
    EXPECT_EQ(header.colour_type, 6);  // truecolour with alpha
  }
}

TEST(AppIcon, OtherSizesHaveNoRendering) {
  for (int size : {0, -16, 1, 15, 17, 22, 96, 255, 512})
    EXPECT_TRUE(hl::resources::app_icon_png(size).empty()) << size;
}

// The Windows icon file: an ICONDIR, one ICONDIRENTRY per image, the images.
// Windows loads the icon group at 16, 24, 32, 48, 64 and 256 pixels, each a
// 32-bit image (the 256 one stored as PNG).
TEST(WindowsIconFile, HoldsTheSixSizesAs32BitImages) {
  std::ifstream in(HL_ICO_FILE, std::ios::binary);
  ASSERT_TRUE(in) << HL_ICO_FILE;
  std::string file{std::istreambuf_iterator<char>(in), {}};
  std::string_view ico = file;
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(le(ico, 0, 2), 0u);
  EXPECT_EQ(le(ico, 2, 2), 1u);  // an icon, not a cursor
  std::size_t count = le(ico, 4, 2);
  ASSERT_GE(ico.size(), 6 + 16 * count);
  std::vector<int> sizes;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t entry = 6 + 16 * i;
    int width = static_cast<unsigned char>(ico[entry]);
    int height = static_cast<unsigned char>(ico[entry + 1]);
    int size = width == 0 ? 256 : width;
    SCOPED_TRACE(size);
    EXPECT_EQ(height == 0 ? 256 : height, size);
    EXPECT_EQ(le(ico, entry + 6, 2), 32u);  // bits per pixel
    std::size_t length = le(ico, entry + 8, 4), offset = le(ico, entry + 12, 4);
    ASSERT_LE(offset + length, ico.size());
    auto image = ico.substr(offset, length);
    if (image.substr(0, 8) == png_signature) {
      auto header = png_header(image);
      EXPECT_EQ(header.width, static_cast<std::uint32_t>(size));
      EXPECT_EQ(header.colour_type, 6);
    } else {
      // BITMAPINFOHEADER: the height counts the colour and the mask rows.
      ASSERT_GE(image.size(), 40u);
      EXPECT_EQ(le(image, 0, 4), 40u);
      EXPECT_EQ(le(image, 4, 4), static_cast<std::uint32_t>(size));
      EXPECT_EQ(le(image, 8, 4), static_cast<std::uint32_t>(2 * size));
      EXPECT_EQ(le(image, 14, 2), 32u);
    }
    sizes.push_back(size);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

}  // namespace
