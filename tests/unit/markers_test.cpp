#include "shell/markers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using hl::shell::mark_first_time;

class MarkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("hl-markers-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(MarkerTest, FirstCallCreatesTheFolderAndTheOneByteFileLaterCallsDoNot) {
  auto dir = (root / "a" / "b").string();
  EXPECT_TRUE(mark_first_time(dir, "tray-note-shown"));
  std::ifstream in(fs::path(dir) / "tray-note-shown", std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "1");
  EXPECT_FALSE(mark_first_time(dir, "tray-note-shown"));
  EXPECT_TRUE(mark_first_time(dir, "autostart-initialized"));
}

TEST_F(MarkerTest, AFolderAtTheMarkerPathOrAnUnknownFolderIsNeverAFirstTime) {
  fs::create_directories(root / "tray-note-shown");
  EXPECT_FALSE(mark_first_time(root.string(), "tray-note-shown"));
  EXPECT_FALSE(mark_first_time(std::nullopt, "tray-note-shown"));
  EXPECT_FALSE(mark_first_time(std::string(), "tray-note-shown"));
}

TEST_F(MarkerTest, AFolderThatCannotBeCreatedGivesFalse) {
  fs::create_directories(root);
  std::ofstream(root / "file") << "x";  // a file where the folder should be
  EXPECT_FALSE(mark_first_time((root / "file" / "sub").string(), "tray-note-shown"));
}
