// The native tray menu's command numbers, literal labels and fitted tooltip.
#include "tray/tray_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "tray/tray_menu.h"
#include "util/utf16.h"

namespace hl::tray {
namespace {

TEST(TrayCommands, TheSevenEntriesAreNumberedFrom1001WithSeparatorsCounted) {
  const auto entries = tray_entries("0.1.4", false);
  struct Case {
    unsigned command;
    const char* id;  // nullptr: no entry can be chosen with it
  };
  const Case cases[] = {
      {0, nullptr},    {999, nullptr},  {1000, nullptr},       {1001, "open"},  {1002, nullptr},
      {1003, "autostart"}, {1004, "update"}, {1005, "version"}, {1006, nullptr}, {1007, "quit"},
      {1008, nullptr}, {2001, nullptr}, {0xFFFFFFFFu, nullptr},
  };
  for (const auto& c : cases) {
    auto index = menu_entry_index(entries, c.command);
    if (!c.id) {
      EXPECT_FALSE(index) << c.command;
      continue;
    }
    ASSERT_TRUE(index) << c.command;
    EXPECT_EQ(entries[*index].id, c.id) << c.command;
    EXPECT_EQ(menu_command(*index), c.command);
  }
}

TEST(TrayCommands, EveryCommandNumberLeadsBackToItsEntry) {
  const auto entries = tray_entries("0.1.4", true);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto index = menu_entry_index(entries, menu_command(i));
    if (entries[i].kind == platform::TrayEntry::Kind::separator) EXPECT_FALSE(index) << i;
    else EXPECT_EQ(index, i);
  }
  EXPECT_FALSE(menu_entry_index({}, 1001));
}

TEST(TrayCommands, LabelsShowEveryAmpersandLiterally) {
  EXPECT_EQ(literal_menu_label("업데이트 확인"), "업데이트 확인");
  EXPECT_EQ(literal_menu_label("R&D"), "R&&D");
  EXPECT_EQ(literal_menu_label("&&&"), "&&&&&&");
  EXPECT_EQ(literal_menu_label(""), "");
}

TEST(TrayCommands, TooltipsFitTheBufferWithoutSplittingAPair) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units
  struct Case {
    const char* name;
    std::string text;
    std::size_t capacity;
    std::u16string fitted;
  };
  const Case cases[] = {
      {"short text unchanged", "Harrowlight (알림 3개)", 128, u"Harrowlight (알림 3개)"},
      {"the longest count", badge_tooltip(4294967295u), 128, u"Harrowlight (알림 4294967295개)"},
      {"exactly 127 units", std::string(127, 'a'), 128, std::u16string(127, u'a')},
      {"128 units lose one", std::string(128, 'a'), 128, std::u16string(127, u'a')},
      {"Hangul counts one unit each", [] {
         std::string s;
         for (int i = 0; i < 130; ++i) s += "한";
         return s;
       }(), 128, std::u16string(127, u'한')},
      {"a pair across the cut is dropped whole", std::string(126, 'a') + emoji + "b", 128,
       std::u16string(126, u'a')},
      {"a pair ending at the cut is kept", std::string(125, 'a') + emoji + "b", 128,
       std::u16string(125, u'a') + u"\U0001F600"},
      {"only pairs", [&] {
         std::string s;
         for (int i = 0; i < 70; ++i) s += emoji;
         return s;
       }(), 128, [] {
         std::u16string s;
         for (int i = 0; i < 63; ++i) s += u"\U0001F600";
         return s;
       }()},
      {"a small buffer", "abc", 2, u"a"},
      {"no room at all", "abc", 0, u""},
  };
  for (const auto& c : cases) {
    auto fitted = fitted_tooltip(c.text, c.capacity);
    EXPECT_EQ(fitted, c.fitted) << c.name;
    EXPECT_LT(fitted.size(), std::max<std::size_t>(c.capacity, 1)) << c.name;
    // What is kept reads back as the start of the text, with nothing replaced.
    EXPECT_EQ(c.text.substr(0, utf16::to_utf8(fitted).size()), utf16::to_utf8(fitted)) << c.name;
  }
}

}  // namespace
}  // namespace hl::tray
