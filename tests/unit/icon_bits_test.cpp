#include "rules/icon_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using hl::rules::icon_bits_from_rgba;

namespace {

// An image whose every pixel is different: red = x, green = y, blue = x + y,
// alpha 0 on the diagonal and x * 16 + 1 elsewhere.
std::vector<std::uint8_t> gradient(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      rgba.push_back(static_cast<std::uint8_t>(x));
      rgba.push_back(static_cast<std::uint8_t>(y));
      rgba.push_back(static_cast<std::uint8_t>(x + y));
      rgba.push_back(x == y ? 0 : static_cast<std::uint8_t>(x * 16 + 1));
    }
  return rgba;
}

bool mask_bit(const hl::rules::IconBits& bits, std::uint32_t x, std::uint32_t y) {
  return (bits.mask[y * bits.mask_stride() + x / 8] >> (7 - x % 8)) & 1;
}

}  // namespace

TEST(IconBits, SwapsRedAndBlueKeepsStraightAlphaAndMasksTheTransparentPixels) {
  // 32 x 32 is the unread mark; 5 x 3 and 17 x 2 have rows that end inside a
  // byte and inside a second mask word.
  struct Case {
    std::uint32_t width, height, stride;
  };
  for (const Case c : {Case{32, 32, 4}, Case{5, 3, 2}, Case{17, 2, 4}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const auto rgba = gradient(c.width, c.height);
    const auto bits = icon_bits_from_rgba(rgba, c.width, c.height);
    ASSERT_TRUE(bits);
    EXPECT_EQ(bits->mask_stride(), c.stride);
    ASSERT_EQ(bits->bgra.size(), rgba.size());
    ASSERT_EQ(bits->mask.size(), std::size_t{c.stride} * c.height);
    for (std::uint32_t y = 0; y < c.height; ++y)
      for (std::uint32_t x = 0; x < c.width; ++x) {
        const std::size_t at = (std::size_t{y} * c.width + x) * 4;
        // Colours are not scaled by alpha: icon images keep straight alpha.
        EXPECT_EQ(bits->bgra[at], rgba[at + 2]);
        EXPECT_EQ(bits->bgra[at + 1], rgba[at + 1]);
        EXPECT_EQ(bits->bgra[at + 2], rgba[at]);
        EXPECT_EQ(bits->bgra[at + 3], rgba[at + 3]);
        EXPECT_EQ(mask_bit(*bits, x, y), x == y) << x << "," << y;
      }
    // The padding after each row stays clear.
    for (std::uint32_t y = 0; y < c.height; ++y)
      for (std::uint32_t x = c.width; x < c.stride * 8; ++x) EXPECT_FALSE(mask_bit(*bits, x, y));
  }
}

TEST(IconBits, RefusesAnImageOfTheWrongSize) {
  const auto rgba = gradient(4, 4);
  EXPECT_FALSE(icon_bits_from_rgba(rgba, 4, 3));
  EXPECT_FALSE(icon_bits_from_rgba(rgba, 0, 0));
  EXPECT_FALSE(icon_bits_from_rgba({}, 0, 4));
  EXPECT_FALSE(icon_bits_from_rgba(std::span(rgba).first(63), 4, 4));
  EXPECT_TRUE(icon_bits_from_rgba(rgba, 2, 8));
}
