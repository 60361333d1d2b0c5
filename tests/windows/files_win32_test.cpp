// util/files.h over the Windows calls (files_win32.cpp): the same promises
// as tests/unit/files_test.cpp checks on Linux, made with Windows' means
// (reparse points, named pipes, devices, access control lists).
#include "util/files.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hl::files {
namespace {

namespace fs = std::filesystem;

// Every case runs in a folder whose name has Korean letters and a space, as a
// user's profile may.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("hl-files-" + std::to_string(GetCurrentProcessId()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    dir /= path_from_utf8("홈 폴더");
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir.parent_path()); }

  static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static bool is_link(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  }
  // A symbolic link, as Windows makes them (a reparse point). Whether one
  // was made: wine 8 answers CreateSymbolicLinkW with success and makes
  // nothing, so the cases with links are left out there.
  static bool link(const fs::path& target, const fs::path& at, bool folder = false) {
    CreateSymbolicLinkW(at.c_str(), target.c_str(),
                        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    return is_link(at);
  }
  // Whether this runs under wine, which keeps no access control lists on
  // files (it answers with one made from the Unix mode).
  static bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

  fs::path dir;
};

// Who may do what at the path: whether the list is protected from the
// folder above, and the SIDs (as text) it grants anything to.
struct Access {
  bool is_protected = false;
  std::vector<std::string> granted;
};

Access access_of(const fs::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  Access access;
  EXPECT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS))
      << path;
  if (!descriptor) return access;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  access.is_protected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(&allowed->SidStart, &text)) {
      std::wstring wide(text);
      access.granted.emplace_back(wide.begin(), wide.end());
      LocalFree(text);
    }
  }
  LocalFree(descriptor);
  return access;
}

std::string current_user_sid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), size, &size));
  CloseHandle(token);
  wchar_t* text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text));
  std::wstring wide(text);
  LocalFree(text);
  return {wide.begin(), wide.end()};
}

TEST_F(FilesTest, Utf8TextIsThePathsOwnSpelling) {
  const std::string text = "C:\\Users\\홈 폴더\\상태 파일.json";
  const fs::path path = path_from_utf8(text);
  EXPECT_EQ(path.native(), L"C:\\Users\\\uD648 \uD3F4\uB354\\\uC0C1\uD0DC \uD30C\uC77C.json");
  EXPECT_EQ(utf8_of(path), text);
  EXPECT_EQ(utf8_of(path.filename()), "상태 파일.json");
  // A letter outside the Basic Multilingual Plane travels as a surrogate pair.
  EXPECT_EQ(path_from_utf8("\xF0\x9F\x98\x80").native(), L"\xD83D\xDE00");
  // The file made through the path bears exactly these letters on the disk.
  ASSERT_TRUE(create_file(dir / path_from_utf8("표시.txt"), "1"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(utf8_of(entry.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{"표시.txt"});
}

TEST_F(FilesTest, OnlyARegularFileWithinTheLimitIsRead) {
  const fs::path path = dir / path_from_utf8("상태");
  bool made = true;
  // (what sits at the path, content read)
  struct Case {
    const char* what;
    std::function<void()> make;
    std::optional<std::string> read;
  } cases[] = {
      {"nothing", [] {}, std::nullopt},
      {"a file of the limit", [&] { write(path, std::string(16, 'x')); }, std::string(16, 'x')},
      {"an empty file", [&] { write(path, ""); }, std::string()},
      {"a file one byte over", [&] { write(path, std::string(17, 'x')); }, std::nullopt},
      {"a link to a file", [&] {
         write(dir / "target", "{}");
         made = link(dir / "target", path);
       }, std::nullopt},
      {"a folder", [&] { fs::create_directories(path); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    made = true;
    c.make();
    if (!made) {
      std::printf("left out, no link could be made: %s\n", c.what);
      fs::remove_all(dir / "target");
      continue;
    }
    auto got = read_file(path, 16);
    EXPECT_EQ(got.ok() ? std::optional(*got) : std::nullopt, c.read);
    if (!got) {
      EXPECT_FALSE(got.error().message.empty());
    }
    fs::remove_all(path);
    fs::remove_all(dir / "target");
  }
  // A device, and a named pipe with a server waiting: neither is a file on
  // a disk, and opening them does not wait.
  EXPECT_FALSE(read_file(L"\\\\.\\NUL", 16));
  const std::wstring pipe_name = L"\\\\.\\pipe\\hl-files-test-" + std::to_wstring(GetCurrentProcessId());
  HANDLE pipe = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 2, 512, 512, 0,
                                 nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(read_file(pipe_name, 16));
  CloseHandle(pipe);
}

TEST_F(FilesTest, ANewFileIsMadeOnlyWhereNothingIs) {
  const fs::path path = dir / path_from_utf8("표시");
  bool made = true;
  // (what sits at the path, whether creation succeeds)
  struct Case {
    const char* what;
    std::function<void()> make;
    bool created;
  } cases[] = {
      {"nothing", [] {}, true},
      {"a file", [&] { write(path, "old"); }, false},
      {"an empty file", [&] { write(path, ""); }, false},
      {"a folder", [&] { fs::create_directories(path); }, false},
      {"a link to a file", [&] {
         write(dir / "target", "old");
         made = link(dir / "target", path);
       }, false},
      {"a link that points nowhere", [&] { made = link(dir / "target", path); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    made = true;
    c.make();
    if (!made) {
      std::printf("left out, no link could be made: %s\n", c.what);
      fs::remove_all(dir / "target");
      continue;
    }
    const bool was_link = is_link(path);
    EXPECT_EQ(create_file(path, "1").ok(), c.created);
    if (c.created) {
      EXPECT_EQ(read(path), "1");
    } else {
      EXPECT_EQ(is_link(path), was_link);
      if (!was_link && fs::is_regular_file(path)) {
        EXPECT_NE(read(path), "1");
      }
      // Nothing was written through the link, nor made where it points.
      if (fs::exists(dir / "target")) {
        EXPECT_EQ(read(dir / "target"), "old");
      } else {
        EXPECT_EQ(GetFileAttributesW((dir / "target").c_str()), INVALID_FILE_ATTRIBUTES);
      }
    }
    fs::remove_all(path);
    fs::remove_all(dir / "target");
  }
}

TEST_F(FilesTest, ANewFileTakesPiecesAndReadsBackThroughItsHandle) {
  const fs::path path = dir / path_from_utf8("설치 파일.exe");
  auto file = NewFile::create(path, FileAccess::system_default);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("MZ"));
  const std::vector<std::uint8_t> piece(100000, 0xAB);
  ASSERT_TRUE(file->write(piece));
  // Whoever checks the file reads it through the same handle.
  char head[3] = {};
  OVERLAPPED at_start{};
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(file->native(), head, 2, &n, &at_start));
  ASSERT_EQ(n, 2u);
  EXPECT_STREQ(head, "MZ");
  NewFile moved = std::move(*file);
  EXPECT_FALSE(file->write("x"));  // the moved-from file holds nothing
  ASSERT_TRUE(moved.flush_to_disk());
  ASSERT_TRUE(moved.close());
  EXPECT_FALSE(moved.write("x"));
  EXPECT_EQ(fs::file_size(path), 2 + piece.size());
  EXPECT_FALSE(NewFile::create(path, FileAccess::system_default));
}

TEST_F(FilesTest, ReplaceWritesTheTextExactlyAndLeavesNoTemporaryFile) {
  const fs::path path = dir / path_from_utf8("창 상태.json");
  const fs::path temporary = dir / path_from_utf8("창 상태.json.tmp");
  bool made = true;
  // (what sits at the path and beside it before)
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"nothing", [] {}},
      {"a longer file", [&] { write(path, std::string(10000, 'x')); }},
      {"an interrupted write's leftover", [&] {
         write(path, "old");
         write(temporary, R"({"main":{"width":)");
       }},
      // The link itself is replaced; what it pointed at stays as it was.
      {"a link", [&] {
         write(dir / "target", "old");
         made = link(dir / "target", path);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    made = true;
    c.make();
    if (!made) {
      std::printf("left out, no link could be made: %s\n", c.what);
      fs::remove_all(dir / "target");
      continue;
    }
    ASSERT_TRUE(replace_file(path, "{}"));
    EXPECT_FALSE(is_link(path));
    EXPECT_EQ(read(path), "{}");
    EXPECT_EQ(GetFileAttributesW(temporary.c_str()), INVALID_FILE_ATTRIBUTES);
    if (fs::exists(dir / "target")) {
      EXPECT_EQ(read(dir / "target"), "old");
    }
    fs::remove_all(path);
    fs::remove_all(dir / "target");
  }
}

TEST_F(FilesTest, FailedReplaceLeavesTheOldFile) {
  const fs::path path = dir / ".window-state.json";
  const std::string old_text = R"({"main":[1,2,3,4,5,6,false,true,true,false]})";
  write(path, old_text);
  // Something that cannot be cleared sits at the temporary name.
  fs::create_directories(dir / ".window-state.json.tmp" / "x");
  EXPECT_FALSE(replace_file(path, "{}"));
  EXPECT_EQ(read(path), old_text);
  fs::remove_all(dir / ".window-state.json.tmp");

  // The old file is open elsewhere without leave to be replaced: the rename
  // fails, and the temporary file goes.
  HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(replace_file(path, "{}"));
  CloseHandle(holder);
  EXPECT_EQ(read(path), old_text);
  EXPECT_EQ(GetFileAttributesW((dir / ".window-state.json.tmp").c_str()), INVALID_FILE_ATTRIBUTES);

  // No folder, no file.
  EXPECT_FALSE(replace_file(dir / "missing" / "file", "{}"));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(FilesTest, FilesAndFoldersAreTheUsersAlone) {
  const std::string user = current_user_sid();
  const fs::path folder = dir / path_from_utf8("가") / "b";
  EXPECT_TRUE(make_private_folder(folder));
  EXPECT_TRUE(replace_file(folder / "replaced", "x"));
  EXPECT_TRUE(create_file(folder / "created", "1"));
  EXPECT_FALSE(create_file(folder / "created", "1"));  // never over what is there
  auto shared = NewFile::create(dir / "installer", FileAccess::system_default);
  EXPECT_TRUE(shared);
  EXPECT_TRUE(shared->close());
  fs::create_directories(dir / "old");
  EXPECT_TRUE(make_private_folder(dir / "old"));
  if (under_wine()) {
    std::printf("left out under wine, which keeps no access control lists: who may open the files\n");
  } else {
    for (const fs::path& p : {dir / path_from_utf8("가"), folder, dir / "old", folder / "replaced", folder / "created"}) {
      SCOPED_TRACE(utf8_of(p));
      const Access access = access_of(p);
      EXPECT_TRUE(access.is_protected);
      EXPECT_EQ(access.granted, std::vector<std::string>{user});
    }
    // A file handed to another program takes what its folder passes on.
    EXPECT_FALSE(access_of(dir / "installer").is_protected);
  }
  EXPECT_EQ(read(folder / "created"), "1");

  // A file where a folder should be; a link where the folder should be.
  write(dir / "file", "x");
  EXPECT_FALSE(make_private_folder(dir / "file" / "sub"));
  EXPECT_FALSE(make_private_folder(dir / "file"));
  fs::create_directories(dir / "elsewhere");
  if (link(dir / "elsewhere", dir / "linked", true)) {
    EXPECT_FALSE(make_private_folder(dir / "linked"));
  }
}

}  // namespace
}  // namespace hl::files
