/*
 * Tests the update installer pipeline: recognising an installer from its first bytes, naming the
 * temporary folder and installer file, extracting ZIP archives, verifying and placing a downloaded
 * body, writing it piece by piece with InstallerReceiver, escaping arguments, and building the
 * NSIS and msiexec command lines. TempDir and make_zip build the files on disk. ReleaseKey signs a
 * body together with a comment such as "version:0.1.5", and descriptor_for packs that signature
 * into an UpdateDescriptor. Tests that touch the disk each work in their own TempDir, so the tests
 * share no state.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <fstream>
#include <sstream>

#include "update/install.h"
#include "update_signing.h"

namespace hl::update {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::ReleaseKey;

// A fresh folder under the system's temporary directory, removed afterwards.
class TempDir {
 public:
  // mkdtemp replaces the XXXXXX in place and creates the folder, so it needs a writable buffer;
  // that is why the pattern is a local string passed by data().
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "hl-update-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails, which would
    // otherwise end the program during unwinding.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  // Lists only the folder's immediate children, in directory order. Callers compare against an
  // empty or one-element list, so that order never matters.
  std::vector<fs::path> entries() const {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(path_)) out.push_back(e.path());
    return out;
  }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& path) {
  // Binary mode keeps every byte as it is on disk; the tests compare contents byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A name ending in '/' becomes a directory entry. With link set, the entry is marked as a Unix
// symbolic link whose target is content.
struct ZipEntry {
  std::string name;
  std::string content;
  bool link = false;
};

// Builds a ZIP archive with libzip and returns its bytes.
std::string make_zip(const std::vector<ZipEntry>& entries) {
  // The archive is written to a file in a TempDir and read back; the folder goes when this
  // function returns, but the returned bytes do not depend on it.
  TempDir dir;
  fs::path file = dir.path() / "a.zip";
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // An empty result means libzip could not create the file; RefusesEntriesLeavingTheFolder checks
  // for this.
  if (!archive) return {};
  for (auto& e : entries) {
    zip_int64_t index;
    if (e.name.back() == '/') {
      index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // With freep 0 libzip neither copies nor frees the buffer. It must stay valid until
      // zip_close, which holds because entries outlives the loop.
      zip_source_t* source = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
      index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    EXPECT_GE(index, 0) << e.name;
    if (e.link)
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  // libzip writes the archive only at zip_close, so read_file must come after it.
  EXPECT_EQ(zip_close(archive), 0);
  return read_file(file);
}

const std::string exe = "MZ\x90\0 this program cannot be run in DOS mode";
// The length 8 is passed explicitly so the whole signature is kept; the case with only its first 7
// bytes expects no kind.
const std::string msi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "msi body";
const std::string deb = "!<arch>\ndebian-binary   1765000000  0     0     100644  4         `\n2.0\n";

TEST(UpdateFileKind, FromTheFirstBytes) {
  struct Case {
    std::string head;
    const char* os;
    std::optional<FileKind> kind;
  };
  // The operating system matters only for deb, which is accepted on linux alone; MZ gives nsis on
  // either system. PK followed by \x03\x04, \x05\x06 or \x07\x08 counts as zip, and so does "PK00"
  // followed by a local header. \x01\x02 alone, a bare "PK" and a lowercase "mz" give no kind.
  const Case cases[] = {
      {"MZ", "windows", FileKind::nsis},
      {exe, "linux", FileKind::nsis},
      {msi, "windows", FileKind::msi},
      {msi.substr(0, 7), "windows", std::nullopt},
      {std::string("PK\x03\x04", 4), "windows", FileKind::zip},
      {std::string("PK\x05\x06", 4), "windows", FileKind::zip},
      {std::string("PK\x07\x08", 4), "windows", FileKind::zip},
      {std::string("PK00PK\x03\x04", 8), "windows", FileKind::zip},
      {std::string("PK\x01\x02", 4), "windows", std::nullopt},
      {"PK", "windows", std::nullopt},
      {deb, "linux", FileKind::deb},
      {deb, "windows", std::nullopt},
      {"!<arch>\ndata.tar", "linux", std::nullopt},
      {"M", "windows", std::nullopt},
      {"", "windows", std::nullopt},
      {"\x7F" "ELF", "linux", std::nullopt},
      {"mz", "windows", std::nullopt},
  };
  for (const auto& c : cases) {
    // Only the first 8 bytes go into the trace, so long heads such as deb stay short.
    SCOPED_TRACE(c.head.substr(0, 8) + " on " + c.os);
    EXPECT_EQ(detect_file_kind(bytes(c.head), c.os), c.kind);
  }
}

TEST(UpdateNames, FolderAndFileNames) {
  EXPECT_EQ(temp_folder_name("Harrowlight", "0.1.5", "a1B2c3"), "Harrowlight-0.1.5-updater-a1B2c3");
  EXPECT_EQ(installer_file_name("Harrowlight", "0.1.5", FileKind::nsis), "Harrowlight-0.1.5-installer.exe");
  EXPECT_EQ(installer_file_name("Harrowlight", "0.1.5", FileKind::msi), "Harrowlight-0.1.5-installer.msi");
  EXPECT_EQ(installer_file_name("Harrowlight", "0.1.5", FileKind::deb), "Harrowlight-0.1.5-installer.deb");

  TempDir dir;
  // Two calls with the same product and version must still give different folders, so the suffix
  // has to vary between calls.
  auto a = create_temp_folder(dir.path(), "Harrowlight", "0.1.5");
  auto b = create_temp_folder(dir.path(), "Harrowlight", "0.1.5");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  const std::string name = a->filename().string();
  ASSERT_EQ(name.size(), std::string("Harrowlight-0.1.5-updater-").size() + 6);
  EXPECT_TRUE(name.starts_with("Harrowlight-0.1.5-updater-"));
  // The cast to unsigned char keeps isalnum defined for bytes above 127.
  for (char c : name.substr(name.size() - 6)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
  EXPECT_TRUE(fs::is_directory(*a));
}

TEST(UpdateZip, ExtractsAndFindsTheTopLevelInstaller) {
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    std::optional<FileKind> kind;  // nullopt: no installer found
    const char* file;
  };
  // Only an entry at the top level whose extension is exactly ".exe" or ".msi" is found.
  // "setup.EXE", "setup.exe.txt", a bare "msi" and an installer inside bin/ are all passed over.
  const Case cases[] = {
      {"exe at top", {{"README.txt", "r"}, {"Harrowlight-setup.exe", exe}}, FileKind::nsis, "Harrowlight-setup.exe"},
      {"msi at top", {{"Harrowlight.msi", msi}}, FileKind::msi, "Harrowlight.msi"},
      {"installer only in a sub-folder", {{"bin/", ""}, {"bin/Harrowlight-setup.exe", exe}}, std::nullopt, nullptr},
      {"extension must be exact", {{"setup.EXE", exe}, {"setup.exe.txt", "x"}, {"msi", msi}}, std::nullopt,
       nullptr},
      {"empty archive", {}, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Extraction succeeds even when no installer is in the archive; finding the installer is a
    // separate step.
    ASSERT_TRUE(extract_zip(bytes(make_zip(c.entries)), dir.path()));
    for (auto& e : c.entries)
      if (e.name.back() != '/') {
        EXPECT_EQ(read_file(dir.path() / e.name), e.content) << e.name;
      }
    auto found = find_installer(dir.path());
    // found is an (path, kind) pair, present only when a kind is expected.
    ASSERT_EQ(found.ok(), c.kind.has_value());
    if (c.kind) {
      EXPECT_EQ(found->second, *c.kind);
      EXPECT_EQ(found->first, dir.path() / c.file);
    }
  }
}

// Entries that would land outside the folder, or links that could lead out
// of it, refuse the whole archive before anything is written.
TEST(UpdateZip, RefusesEntriesLeavingTheFolder) {
  struct Case {
    const char* name;
    ZipEntry entry;
  };
  // Each archive also holds fine.txt before the bad entry. The folder staying empty shows the
  // check covers the whole archive before writing anything.
  const Case cases[] = {
      {"parent", {"../escaped.exe", exe}},
      {"nested parent", {"a/../../escaped.exe", exe}},
      {"backslash parent", {"..\\escaped.exe", exe}},
      {"absolute", {"/tmp/escaped.exe", exe}},
      {"absolute backslash", {"\\escaped.exe", exe}},
      {"drive letter", {"C:escaped.exe", exe}},
      // What Windows reads as the parent or as another file.
      {"parent with trailing blank", {".. /escaped.exe", exe}},
      {"parent with trailing dot", {"a/.../escaped.exe", exe}},
      {"dots and blanks", {". ./escaped.exe", exe}},
      {"drive in a later component", {"a/C:escaped.exe", exe}},
      {"data stream", {"setup.exe:escaped.exe", exe}},
      {"symbolic link", {"setup.exe", "/etc/passwd", true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir outer;
    // The folder is nested two deep, so "../" and "../../" escapes would land inside outer, where
    // the test can look for them and TempDir removes them.
    fs::path folder = outer.path() / "x" / "y";
    fs::create_directories(folder);
    auto zip = make_zip({{"fine.txt", "ok"}, c.entry});
    ASSERT_FALSE(zip.empty());
    EXPECT_FALSE(extract_zip(bytes(zip), folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_FALSE(fs::exists(outer.path() / "x" / "escaped.exe"));
    EXPECT_FALSE(fs::exists(outer.path() / "escaped.exe"));
  }
}

TEST(UpdateZip, RefusesDamagedArchives) {
  TempDir dir;
  auto zip = make_zip({{"setup.exe", exe}});
  // The first half of the archive lacks its central directory; the next line is a bare local
  // header with nothing after it.
  EXPECT_FALSE(extract_zip(bytes(zip.substr(0, zip.size() / 2)), dir.path()));
  EXPECT_FALSE(extract_zip(bytes(std::string("PK\x03\x04", 4)), dir.path()));
}

UpdateDescriptor descriptor_for(const ReleaseKey& key, const std::string& body, const std::string& comment) {
  // version is always "0.1.5", so a signature made with the comment "version:0.1.6" belongs to
  // another release.
  UpdateDescriptor d;
  d.version = "0.1.5";
  d.current_version = "0.1.4";
  d.product_name = "Harrowlight";
  d.pubkey = key.pubkey();
  d.signature = key.signature(bytes(body), comment);
  d.args = {"--hidden"};
  return d;
}

TEST(UpdatePlace, WritesVerifiedInstallers) {
  struct Case {
    const char* name;
    std::string body;
    const char* os;
    FileKind kind;
    const char* file;  // the installer's name in the new folder
  };
  const std::string zip = make_zip({{"Harrowlight-setup.exe", exe}});
  // For the zip case the file placed is the inner installer under its own name with kind nsis;
  // that is why the content check expects exe whenever the kind is nsis.
  const Case cases[] = {
      {"nsis", exe, "windows", FileKind::nsis, "Harrowlight-0.1.5-installer.exe"},
      {"msi", msi, "windows", FileKind::msi, "Harrowlight-0.1.5-installer.msi"},
      {"deb", deb, "linux", FileKind::deb, "Harrowlight-0.1.5-installer.deb"},
      {"zip", zip, "windows", FileKind::nsis, "Harrowlight-setup.exe"},
  };
  ReleaseKey key;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto placed = verify_and_place(bytes(c.body), descriptor_for(key, c.body, "version:0.1.5"), dir.path(), c.os);
    ASSERT_TRUE(placed) << placed.error().message;
    EXPECT_EQ(placed->kind, c.kind);
    EXPECT_EQ(placed->folder.parent_path(), dir.path());
    EXPECT_TRUE(placed->folder.filename().string().starts_with("Harrowlight-0.1.5-updater-"));
    EXPECT_EQ(placed->file, placed->folder / c.file);
    EXPECT_EQ(read_file(placed->file), c.kind == FileKind::nsis ? exe : c.body);
  }
}

TEST(UpdatePlace, FailuresLeaveNothingOnDisk) {
  ReleaseKey key, other;
  struct Case {
    const char* name;
    std::string body;
    UpdateDescriptor descriptor;
  };
  std::vector<Case> cases = {
      {"another key", exe, descriptor_for(other, exe, "version:0.1.5")},
      {"signed for another release", exe, descriptor_for(key, exe, "version:0.1.6")},
      {"invalid installer format", "#!/bin/sh\n", descriptor_for(key, "#!/bin/sh\n", "version:0.1.5")},
      {"one byte", "M", descriptor_for(key, "M", "")},
      {"deb on windows", deb, descriptor_for(key, deb, "")},
      {"zip without top-level installer", make_zip({{"sub/setup.exe", exe}}), {}},
      {"zip-slip", make_zip({{"../setup.exe", exe}}), {}},
  };
  // The cases left with an empty version get a descriptor signed over their own body with an empty
  // comment.
  for (auto& c : cases)
    if (c.descriptor.version.empty()) c.descriptor = descriptor_for(key, c.body, "");
  // Signed by another key than the one this build trusts.
  cases[0].descriptor.pubkey = key.pubkey();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    EXPECT_FALSE(verify_and_place(bytes(c.body), c.descriptor, dir.path(), "windows"));
    // Every refusal removes whatever it created, including its temporary folder.
    EXPECT_TRUE(dir.entries().empty());
  }
}

// The installer reaches its file piece by piece as it arrives, is verified
// from that file (a byte changed on disk after it arrived fails), and one
// piece over the limit refuses it.
TEST(UpdateReceive, WritesEachPieceAsItArrives) {
  ReleaseKey key;
  std::string body = exe;
  // 256 KiB in 16 KiB pieces gives exactly 16 calls, so after each call the file size must equal
  // at + piece.
  body.resize(256 * 1024, 'x');
  const std::size_t piece = 16 * 1024;
  auto d = descriptor_for(key, body, "version:0.1.5");

  TempDir dir;
  auto receiver = InstallerReceiver::start(d, dir.path(), "windows");
  ASSERT_TRUE(receiver) << receiver.error().message;
  fs::path file;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    ASSERT_TRUE(receiver->receive(bytes(body.substr(at, piece))));
    // The receiver's single folder appears under dir, and its file grows as each piece is written.
    auto entries = dir.entries();
    ASSERT_EQ(entries.size(), 1u);
    file = entries[0] / "Harrowlight-0.1.5-installer.exe";
    EXPECT_EQ(fs::file_size(file), at + piece);
  }
  auto placed = receiver->finish();
  ASSERT_TRUE(placed) << placed.error().message;
  EXPECT_EQ(placed->file, file);
  EXPECT_EQ(read_file(file), body);

  // exe is recognised as nsis on linux too, so this second receiver writes the same installer file
  // name in a new folder.
  auto changed = InstallerReceiver::start(d, dir.path(), "linux");
  ASSERT_TRUE(changed);
  ASSERT_TRUE(changed->receive(bytes(body)));
  for (auto& e : dir.entries())
    if (e != placed->folder) std::ofstream(e / "Harrowlight-0.1.5-installer.exe", std::ios::binary | std::ios::in) << "MZ!";
  EXPECT_FALSE(changed->finish());
  EXPECT_EQ(dir.entries(), std::vector<fs::path>{placed->folder});

  // Exactly limit bytes are accepted; the one extra byte is refused, and finish then fails too.
  auto limited = InstallerReceiver::start(d, dir.path(), "windows", body.size() - 1);
  ASSERT_TRUE(limited);
  EXPECT_TRUE(limited->receive(bytes(body.substr(0, body.size() - 1))));
  EXPECT_FALSE(limited->receive(bytes(body.substr(body.size() - 1))));
  EXPECT_FALSE(limited->finish());
  EXPECT_EQ(dir.entries(), std::vector<fs::path>{placed->folder});

  // Given up half way (the transfer broke): nothing stays.
  {
    auto abandoned = InstallerReceiver::start(d, dir.path(), "windows");
    ASSERT_TRUE(abandoned);
    ASSERT_TRUE(abandoned->receive(bytes(body.substr(0, piece))));
    EXPECT_EQ(dir.entries().size(), 2u);
  }
  EXPECT_EQ(dir.entries(), std::vector<fs::path>{placed->folder});
}

// What the signature text alone decides is decided before a byte is fetched.
TEST(UpdateReceive, RefusesAnotherKeyOrReleaseAtTheStart) {
  ReleaseKey key, other;
  auto another_key = descriptor_for(other, exe, "version:0.1.5");
  another_key.pubkey = key.pubkey();
  auto another_release = descriptor_for(key, exe, "version:0.1.6");
  auto damaged = descriptor_for(key, exe, "version:0.1.5");
  // Replaces the signature with a string that is not a signature made by key.
  damaged.signature = "bm90IGEgc2lnbmF0dXJl";
  TempDir dir;
  // start refuses each of these at once. Afterwards dir is empty, even after the accepted start,
  // whose receiver is dropped immediately.
  for (auto* d : {&another_key, &another_release, &damaged}) EXPECT_FALSE(InstallerReceiver::start(*d, dir.path(), "windows"));
  EXPECT_TRUE(InstallerReceiver::start(descriptor_for(key, exe, "version:0.1.5"), dir.path(), "windows"));
  EXPECT_TRUE(dir.entries().empty());
}

TEST(UpdateEscaping, NsisArguments) {
  struct Case {
    std::string in, out;
  };
  // Plain arguments pass unchanged. Empty arguments, arguments with a blank or tab, and those with
  // a slash are wrapped in quotes. A quote becomes \" and the backslashes before it are doubled,
  // so a\"b becomes a\\\"b. Trailing backslashes are doubled only when the argument gets quotes,
  // so "C:\my dir\" ends in \\".
  const Case cases[] = {
      {"--hidden", "--hidden"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"https://harrowlight.cloud/x", "\"https://harrowlight.cloud/x\""},
      {"/flag", "\"/flag\""},
      {"a\"b", "a\\\"b"},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "a\\\\\\\"b"},
      {"C:\\dir\\", "C:\\dir\\"},
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"C:\\my dir\\\\", "\"C:\\my dir\\\\\\\\\""},
      {"a\\b c", "\"a\\b c\""},
      {"-k=v", "-k=v"},
      {"-k=two words", "\"-k=two words\""},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_nsis_argument(c.in), c.out) << c.in;
}

TEST(UpdateEscaping, MsiArguments) {
  struct Case {
    std::string in, out;
  };
  // Quoting uses doubled quotes, since the result sits inside LAUNCHAPPARGS="...": "two words"
  // becomes ""two words"". A tab alone adds no quotes, and trailing backslashes stay as they are.
  // For -k=value only the value is wrapped, while k=... without a dash, or a dashed argument with
  // a blank, is wrapped whole.
  const Case cases[] = {
      {"--hidden", "--hidden"},
      {"", "\"\"\"\""},
      {"C:\\dir\\", "C:\\dir\\"},
      {"a/b", "a/b"},
      {"two words", "\"\"two words\"\""},
      {"tab\tstays", "tab\tstays"},
      {"a\"b", "\"\"a\"\"\"\"b\"\""},
      {"-k=v", "-k=v"},
      {"-k=two words", "-k=\"\"two words\"\""},
      {"-k=a=b c", "-k=\"\"a=b c\"\""},
      {"-k=\"q\"", "-k=\"\"\"\"\"\"q\"\"\"\"\"\""},
      {"k=two words", "\"\"k=two words\"\""},
      {"-flag with space", "\"\"-flag with space\"\""},
      {"C:\\my dir\\", "\"\"C:\\my dir\\\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_msi_argument(c.in), c.out) << c.in;
}

TEST(UpdateHandOff, InstallerParameters) {
  UpdateDescriptor d;
  d.args = {"--hidden", "two words"};
  // The default mode gives /P with NSIS and /passive with msiexec. The app's arguments follow
  // /ARGS, or go into LAUNCHAPPARGS escaped by the MSI rules.
  EXPECT_EQ(join_parameters(nsis_parameters(d)), "/P /UPDATE /R /ARGS --hidden \"two words\"");
  EXPECT_EQ(join_parameters(msi_parameters(d, "C:\\T\\H-0.1.5-installer.msi")),
            "/i \"C:\\T\\H-0.1.5-installer.msi\" /passive /promptrestart AUTOLAUNCHAPP=True "
            "LAUNCHAPPARGS=\"--hidden \"\"two words\"\"\"");

  d.args.clear();
  EXPECT_EQ(nsis_parameters(d), (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS"}));
  EXPECT_EQ(msi_parameters(d, "p").back(), "LAUNCHAPPARGS=\"\"");

  d.install_mode = InstallMode::quiet;
  d.installer_args = {"/D=C:\\x"};
  // In quiet mode installer_args come after /ARGS for NSIS but before AUTOLAUNCHAPP for msiexec.
  EXPECT_EQ(nsis_parameters(d), (std::vector<std::string>{"/S", "/UPDATE", "/R", "/ARGS", "/D=C:\\x"}));
  EXPECT_EQ(msi_parameters(d, "p"), (std::vector<std::string>{"/i", "\"p\"", "/quiet", "/promptrestart", "/D=C:\\x",
                                                              "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\""}));

  d.install_mode = InstallMode::basic_ui;
  d.installer_args.clear();
  d.args = {"--hidden"};
  // In basic_ui mode NSIS gets neither /P nor /R, and msiexec gets /qb+ as its third parameter.
  EXPECT_EQ(nsis_parameters(d), (std::vector<std::string>{"/UPDATE", "/ARGS", "--hidden"}));
  EXPECT_EQ(msi_parameters(d, "p")[2], "/qb+");

  d.relaunch = false;
  // Without relaunch, NSIS keeps only /UPDATE and msiexec drops AUTOLAUNCHAPP and LAUNCHAPPARGS.
  EXPECT_EQ(nsis_parameters(d), (std::vector<std::string>{"/UPDATE"}));
  EXPECT_EQ(msi_parameters(d, "p"), (std::vector<std::string>{"/i", "\"p\"", "/qb+", "/promptrestart"}));

  EXPECT_EQ(msiexec_file(std::string("C:\\Windows")), "C:\\Windows\\System32\\msiexec.exe");

  d = UpdateDescriptor{};
  d.args = {"--hidden"};
  // An NSIS installer runs itself. An MSI runs through msiexec, whose full path is built only when
  // a Windows folder is given. A deb gets no Windows hand-off.
  auto nsis = windows_hand_off({"T", "T/H-0.1.5-installer.exe", FileKind::nsis}, d, std::string("C:\\Windows"));
  ASSERT_TRUE(nsis);
  EXPECT_EQ(nsis->file, "T/H-0.1.5-installer.exe");
  EXPECT_EQ(nsis->parameters, "/P /UPDATE /R /ARGS --hidden");
  auto msi = windows_hand_off({"T", "T/H.msi", FileKind::msi}, d, std::nullopt);
  ASSERT_TRUE(msi);
  EXPECT_EQ(msi->file, "msiexec.exe");
  EXPECT_EQ(msi->parameters, "/i \"T/H.msi\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--hidden\"");
  EXPECT_FALSE(windows_hand_off({"T", "T/H.deb", FileKind::deb}, d, std::nullopt));
  EXPECT_EQ(msiexec_file(std::nullopt), "msiexec.exe");
}

}  // namespace
}  // namespace hl::update
