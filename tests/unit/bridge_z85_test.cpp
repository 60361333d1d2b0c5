#include <gtest/gtest.h>

#include <array>
#include <set>

#include "bridge/z85.h"

namespace hl::bridge {
namespace {

TEST(Z85, EncodesZeroMqReferenceVector) {
  const std::array<std::uint8_t, 8> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(bytes), "HelloWorld");
}

TEST(Z85, EncodesExtremeGroups) {
  const std::array<std::uint8_t, 8> bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85_encode(bytes), "00000%nSc0");
}

TEST(Z85, RefusesLengthsThatAreNotMultiplesOfFour) {
  const std::array<std::uint8_t, 5> bytes{1, 2, 3, 4, 5};
  EXPECT_EQ(z85_encode(std::span(bytes).first(3)), std::nullopt);
  EXPECT_EQ(z85_encode(bytes), std::nullopt);
  EXPECT_EQ(z85_encode(std::span(bytes).first(0)), "");
}

TEST(InvokeKey, IsTwentyZ85CharactersAndFreshEachTime) {
  const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::set<std::string> keys;
  for (int i = 0; i < 16; ++i) {
    auto key = generate_invoke_key();
    ASSERT_EQ(key.size(), 20u);
    EXPECT_EQ(key.find_first_not_of(alphabet), std::string::npos) << key;
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 16u);
}

}  // namespace
}  // namespace hl::bridge
