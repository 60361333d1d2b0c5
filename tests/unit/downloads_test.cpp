#include "shell/downloads.h"

#include <gtest/gtest.h>

#include <set>

namespace hl::shell {
namespace {

TEST(Downloads, SuggestedNamesBecomeOneSafeFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"report.csv", "report.csv"},          {"../../.bashrc", ".bashrc"},  {"a/b\\c.txt", "c.txt"},
      {"..", "download"},                    {"", "download"},             {"bad\nname\t.pdf", "badname.pdf"},
      {"  spaced.txt  ", "spaced.txt"},       {"trailing.", "trailing"},    {"보고서.xlsx", "보고서.xlsx"},
  };
  for (const auto& [suggested, name] : cases) EXPECT_EQ(safe_download_name(suggested), name) << suggested;
}

TEST(Downloads, TakenNamesAreNeverChosen) {
  std::set<std::string> taken{"report.csv", "report (1).csv", ".profile", "archive.tar.gz"};
  auto in = [&](const std::string& n) { return taken.count(n) > 0; };
  EXPECT_EQ(free_download_name("report.csv", in), "report (2).csv");
  EXPECT_EQ(free_download_name("other.csv", in), "other.csv");
  EXPECT_EQ(free_download_name(".profile", in), ".profile (1)");
  EXPECT_EQ(free_download_name("archive.tar.gz", in), "archive.tar (1).gz");
  EXPECT_EQ(free_download_name("noext", [](const std::string& n) { return n == "noext"; }), "noext (1)");
}

}  // namespace
}  // namespace hl::shell
