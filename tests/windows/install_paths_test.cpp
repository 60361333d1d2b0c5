// Extracting an update archive on Windows paths, under wine: entry names
// that Windows would read as a drive, a data stream of another file or the
// parent folder refuse the whole archive; Korean names and backslashes
// arrive as folders and files of the archive's own.
#include <windows.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "update/install.h"

namespace hl::update {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string name;  // UTF-8
  std::string content;
};

void put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8 & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// A ZIP archive of stored entries whose names are marked as UTF-8.
std::string make_zip(const std::vector<Entry>& entries) {
  std::string archive, directory;
  for (const Entry& e : entries) {
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), static_cast<uInt>(e.content.size())));
    const auto offset = static_cast<std::uint32_t>(archive.size());
    auto common = [&](std::string& out) {
      put16(out, 20);      // version needed
      put16(out, 0x0800);  // UTF-8 names
      put16(out, 0);       // stored
      put16(out, 0);       // time
      put16(out, 0x21);    // date
      put32(out, crc);
      put32(out, static_cast<std::uint32_t>(e.content.size()));
      put32(out, static_cast<std::uint32_t>(e.content.size()));
      put16(out, static_cast<unsigned>(e.name.size()));
      put16(out, 0);  // extra
    };
    put32(archive, 0x04034b50);
    common(archive);
    archive += e.name + e.content;
    put32(directory, 0x02014b50);
    put16(directory, 20);  // made by
    common(directory);
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += e.name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, static_cast<unsigned>(entries.size()));
  put16(archive, static_cast<unsigned>(entries.size()));
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, directory_offset);
  put16(archive, 0);
  return archive;
}

std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class ArchiveFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    outer_ = fs::temp_directory_path() / (L"hl-zip-" + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(outer_);
    folder_ = outer_ / L"x" / L"y";
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(outer_, ignored);
  }
  // Every file under the outer folder, relative to it.
  std::vector<std::wstring> files() const {
    std::vector<std::wstring> found;
    for (auto& e : fs::recursive_directory_iterator(outer_))
      if (!e.is_directory()) found.push_back(fs::relative(e.path(), outer_).wstring());
    return found;
  }
  fs::path outer_, folder_;
};

TEST_F(ArchiveFolder, NamesWindowsReadsAsAnotherPlaceRefuseTheArchive) {
  const char* names[] = {
      "C:escaped.exe",        "c:\\escaped.exe",   "a/C:escaped.exe",     "setup.exe:escaped.exe",
      "setup.exe::$DATA",     "..\\escaped.exe",   ".. /escaped.exe",     "..\\ \\escaped.exe",
      "a/.../escaped.exe",    ". ./escaped.exe",   "\\\\server\\share\\escaped.exe",
      "/escaped.exe",         "\\escaped.exe",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(extract_zip(bytes(make_zip({{"fine.txt", "ok"}, {name, "MZ"}})), folder_));
    EXPECT_TRUE(files().empty());
  }
}

TEST_F(ArchiveFolder, KoreanNamesAndBackslashesStayInsideAndOnlyTheTopLevelCounts) {
  ASSERT_TRUE(extract_zip(bytes(make_zip({{"docs\\읽어 보기.txt", "hi"}, {"하로라이트 설치.exe", "MZ"}})), folder_));
  EXPECT_TRUE(fs::exists(folder_ / L"docs" / L"읽어 보기.txt"));
  auto found = find_installer(folder_);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->first, folder_ / L"하로라이트 설치.exe");
  EXPECT_EQ(found->second, FileKind::nsis);

  fs::path other = outer_ / L"z";
  fs::create_directories(other);
  ASSERT_TRUE(extract_zip(bytes(make_zip({{"sub\\setup.exe", "MZ"}, {"sub/setup.msi", "x"}})), other));
  EXPECT_FALSE(find_installer(other));
}

}  // namespace
}  // namespace hl::update
