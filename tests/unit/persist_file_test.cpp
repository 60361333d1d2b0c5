#include <gtest/gtest.h>

#include <string>

#include "persist/window_state.h"

namespace hl::persist {
namespace {

const std::string kGood =
    R"({"width":800,"height":600,"x":-10,"y":20,"prev_x":1,"prev_y":2,"maximized":true,"visible":false,"decorated":false,"fullscreen":true})";
const PlacementRecord kGoodRecord{800, 600, -10, 20, 1, 2, true, false, false, true};

// kGood with one member's value replaced ("" drops the member).
std::string with_member(const std::string& key, const std::string& value) {
  std::string text = kGood;
  auto at = text.find("\"" + key + "\":");
  auto end = text.find_first_of(",}", at);
  if (value.empty()) {
    if (text[end] == ',') ++end;
    else if (text[at - 1] == ',') --at;
    return text.erase(at, end - at);
  }
  return text.replace(at, end - at, "\"" + key + "\":" + value);
}

TEST(WindowStateFile, ReaderCases) {
  struct Case {
    const char* what;
    std::string text;
    bool valid;
  } cases[] = {
      {"object form", R"({"main":)" + kGood + "}", true},
      {"members in another order",
       R"({"main":{"fullscreen":true,"decorated":false,"visible":false,"maximized":true,"prev_y":2,"prev_x":1,"y":20,"x":-10,"height":600,"width":800}})",
       true},
      {"array form", R"({"main":[800,600,-10,20,1,2,true,false,false,true]})", true},
      {"extra key, even one holding the members' names deeper down",
       R"({"main":{"extra":{"width":"no","list":[{"width":1}]},)" + kGood.substr(1) + "}", true},
      {"extra key repeated", R"({"main":{"zoom":1,"zoom":2,)" + kGood.substr(1) + "}", true},
      {"every record holds each member once", R"({"main":)" + kGood + R"(,"popup-0":)" + kGood + "}", true},
      {"missing fullscreen", R"({"main":)" + with_member("fullscreen", "") + "}", false},
      {"missing width", R"({"main":)" + with_member("width", "") + "}", false},
      {"repeated member, same value", R"({"main":{"width":800,)" + kGood.substr(1) + "}", false},
      {"repeated member after the others", R"({"main":)" + kGood.substr(0, kGood.size() - 1) + R"(,"x":-10}})",
       false},
      {"repeated member in the second record", R"({"main":)" + kGood + R"(,"popup-0":{"y":1,)" + kGood.substr(1) + "}",
       false},
      {"one bad record spoils the file", R"({"main":)" + kGood + R"(,"popup-0":)" + with_member("y", "") + "}", false},
      {"array of nine", R"({"main":[800,600,-10,20,1,2,true,false,false]})", false},
      {"array of eleven", R"({"main":[800,600,-10,20,1,2,true,false,false,true,true]})", false},
      {"array with a boolean in a number's place", R"({"main":[true,600,-10,20,1,2,true,false,false,true]})", false},
      {"width as a string", R"({"main":)" + with_member("width", "\"800\"") + "}", false},
      {"maximized as a number", R"({"main":)" + with_member("maximized", "1") + "}", false},
      {"visible as null", R"({"main":)" + with_member("visible", "null") + "}", false},
      {"x with a fraction", R"({"main":)" + with_member("x", "1.0") + "}", false},
      {"height with an exponent", R"({"main":)" + with_member("height", "6e2") + "}", false},
      {"width at its top", R"({"main":)" + with_member("width", "4294967295") + "}", true},
      {"width above its top", R"({"main":)" + with_member("width", "4294967296") + "}", false},
      {"width below zero", R"({"main":)" + with_member("width", "-1") + "}", false},
      {"width past 64 bits", R"({"main":)" + with_member("width", "18446744073709551616") + "}", false},
      {"x at its bottom", R"({"main":)" + with_member("x", "-2147483648") + "}", true},
      {"x below its bottom", R"({"main":)" + with_member("x", "-2147483649") + "}", false},
      {"prev_y above its top", R"({"main":)" + with_member("prev_y", "2147483648") + "}", false},
      {"record as a number", R"({"main":5})", false},
      {"record as null", R"({"main":null})", false},
      {"top level an array", "[" + kGood + "]", false},
      {"top level null", "null", false},
      {"no records", "{}", true},
      {"empty text", "", false},
      {"cut short", R"({"main":)" + kGood, false},
      {"text after the object", R"({"main":)" + kGood + "}x", false},
      {"the default record", R"({"main":[0,0,0,0,0,0,false,true,true,false]})", true},
  };
  for (const auto& c : cases) {
    auto parsed = parse_window_state_file(c.text);
    EXPECT_EQ(parsed.has_value(), c.valid) << c.what;
  }
}

TEST(WindowStateFile, ReaderGivesEveryMemberItsPlace) {
  for (const std::string& text : {R"({"main":)" + kGood + "}", std::string(R"({"main":[800,600,-10,20,1,2,true,false,false,true]})")}) {
    auto parsed = parse_window_state_file(text);
    ASSERT_TRUE(parsed) << text;
    ASSERT_EQ(parsed->size(), 1u);
    EXPECT_EQ(parsed->at("main"), kGoodRecord) << text;
  }
  auto extremes = parse_window_state_file(R"({"a":[4294967295,0,-2147483648,2147483647,0,-0,false,true,true,false]})");
  ASSERT_TRUE(extremes);
  EXPECT_EQ(extremes->at("a"), (PlacementRecord{4294967295u, 0, -2147483647 - 1, 2147483647, 0, 0, false, true, true, false}));

  auto default_record = parse_window_state_file(R"({"main":[0,0,0,0,0,0,false,true,true,false]})");
  ASSERT_TRUE(default_record);
  EXPECT_TRUE(default_record->at("main").is_default());
}

TEST(WindowStateFile, WriterTextIsExact) {
  EXPECT_EQ(window_state_file_text({}), "{}");
  Placements placements{
      {"main", {1280, 840, -8, 30, 12, 14, true, true, true, false}},
      {"popup-0", {4294967295u, 0, -2147483647 - 1, 2147483647, 0, 0, false, true, false, true}},
  };
  EXPECT_EQ(window_state_file_text(placements),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 1280,\n"
            "    \"height\": 840,\n"
            "    \"x\": -8,\n"
            "    \"y\": 30,\n"
            "    \"prev_x\": 12,\n"
            "    \"prev_y\": 14,\n"
            "    \"maximized\": true,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  },\n"
            "  \"popup-0\": {\n"
            "    \"width\": 4294967295,\n"
            "    \"height\": 0,\n"
            "    \"x\": -2147483648,\n"
            "    \"y\": 2147483647,\n"
            "    \"prev_x\": 0,\n"
            "    \"prev_y\": 0,\n"
            "    \"maximized\": false,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": false,\n"
            "    \"fullscreen\": true\n"
            "  }\n"
            "}");
}

TEST(WindowStateFile, WrittenTextReadsBackAndLabelsAreEscaped) {
  Placements placements{{"main", kGoodRecord}, {"popup-\"1\"\\창", {}}};
  auto text = window_state_file_text(placements);
  EXPECT_NE(text.find(R"("popup-\"1\"\\창": {)"), std::string::npos) << text;
  auto back = parse_window_state_file(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, placements);
}

}  // namespace
}  // namespace hl::persist
