// The autostart service against wine's registry, in the test prefix: the
// Run value under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, the approval
// record, values of another type, and the fallback when the machine's Run
// key refuses writes. Every test cleans up the values it made.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/windows/registry.h"
#include "platform/windows/wide_text.h"
#include "tray/autostart_registry.h"

namespace hl::platform::windows_backend {
namespace {

// The same relative path serves under both roots: the tests read, write and clean the Run value
// under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER alike, so a value left under the wrong root shows
// up as a failed read.
const wchar_t kRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// The tests create this key only in cases that model a system which keeps startup records, and
// clean() deletes it at the start and end of each test, so every test begins with no approval key
// under either root.
const wchar_t kApproval[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const wchar_t kName[] = L"Harrowlight";
// The path holds Korean text and a four-byte UTF-8 character, so the REG_SZ the service writes
// must survive the UTF-8 to UTF-16 conversion, including a surrogate pair, to compare equal to
// kCommand.
constexpr const char* kExe = "C:\\Program Files\\하로라이트 \xF0\x9F\x98\x80\\harrowlight.exe";

// A value as the registry hands it back: its type and its raw bytes, compared byte for byte in the
// tests.
struct Value {
  DWORD type = 0;
  std::vector<BYTE> data;
};

// Answers nullopt when the key cannot be opened, the value is missing, or either query fails. The
// first query only learns the size; the second fills the buffer and may report a smaller size, so
// the vector is trimmed again.
std::optional<Value> read_value(HKEY root, const wchar_t* key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return std::nullopt;
  Value value;
  DWORD size = 0;
  std::optional<Value> result;
  if (RegQueryValueExW(opened, kName, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
    value.data.resize(size);
    if (RegQueryValueExW(opened, kName, nullptr, &value.type, value.data.data(), &size) == ERROR_SUCCESS) {
      value.data.resize(size);
      result = value;
    }
  }
  RegCloseKey(opened);
  return result;
}

// Creates the key when it does not exist yet. The ASSERT returns from this void helper early on
// failure, so the caller goes on with nothing written, and gtest still marks the test failed.
void write_value(HKEY root, const wchar_t* key, DWORD type, const std::vector<BYTE>& data) {
  HKEY opened = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(opened, kName, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
  RegCloseKey(opened);
}

// Does nothing when the key is absent, so clean() can run before any test value exists. The result
// of the delete is not checked, so a missing value is not an error either.
void delete_value(HKEY root, const wchar_t* key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) return;
  RegDeleteValueW(opened, kName);
  RegCloseKey(opened);
}

// Reads the bytes as UTF-16 without looking for a terminator. A stored REG_SZ keeps its trailing
// zero, which is why the tests compare against kCommand + L'\0'. An odd byte count loses its last
// byte to the division.
std::wstring text_of(const Value& value) {
  std::wstring text(reinterpret_cast<const wchar_t*>(value.data.data()), value.data.size() / sizeof(wchar_t));
  return text;
}

// The record the service is expected to write when it approves an entry (kApproved), and a record
// the tests plant to mark an entry as switched off (kSwitchedOff). The tests use these only as
// opaque byte strings.
const std::vector<BYTE> kApproved = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::vector<BYTE> kSwitchedOff = {3, 0, 0, 0, 0x10, 0x2f, 0x7a, 0x55, 0x01, 0xd9, 0x2c, 0x01};

// Replaces a key's access list; answers the old one (SDDL) to put back.
std::wstring set_access(HKEY root, const wchar_t* key, const wchar_t* sddl) {
  HKEY opened = nullptr;
  EXPECT_EQ(RegOpenKeyExW(root, key, 0, READ_CONTROL | WRITE_DAC, &opened), ERROR_SUCCESS);
  DWORD size = 0;
  // With no buffer this call only reports the size the descriptor needs; its result is ignored,
  // and the next call does the real read.
  RegGetKeySecurity(opened, DACL_SECURITY_INFORMATION, nullptr, &size);
  std::vector<BYTE> old(size);
  std::wstring previous;
  if (RegGetKeySecurity(opened, DACL_SECURITY_INFORMATION, old.data(), &size) == ERROR_SUCCESS) {
    wchar_t* text = nullptr;
    // The old access list is turned into SDDL text so TearDown can put it back. When the read or
    // the conversion fails, `previous` stays empty, and the caller treats that as nothing to
    // restore.
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(old.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
      previous = text;
      LocalFree(text);
    }
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The new descriptor replaces only the DACL, because only DACL_SECURITY_INFORMATION is passed.
  // The owner and the other parts stay as they were.
  EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr));
  EXPECT_EQ(RegSetKeySecurity(opened, DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
  LocalFree(descriptor);
  RegCloseKey(opened);
  return previous;
}

// SetUp and TearDown both call clean(), so values left by an earlier, crashed run cannot decide a
// test, and a failing test leaves nothing for the next one.
class RunValue : public ::testing::Test {
 protected:
  void SetUp() override { clean(); }
  void TearDown() override {
    // The access list must be put back before clean(). Deleting the machine's Run value needs
    // KEY_SET_VALUE, and the read-only list set by the refusing-writes test would deny it.
    if (!restore_sddl_.empty()) set_access(HKEY_LOCAL_MACHINE, kRun, restore_sddl_.c_str());
    clean();
  }
  static void clean() {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      delete_value(root, kRun);
      delete_value(root, kApproval);
      // RegDeleteKeyW removes the approval key itself, not only its value, so the next test starts
      // like a system with no records. It fails quietly when the key is already gone.
      RegDeleteKeyW(root, kApproval);
    }
  }
  // Creates an empty approval key, which makes that root look like one where the system keeps
  // records. KEY_READ is enough because nothing is written through this handle.
  static void make_approval_key(HKEY root) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, kApproval, 0, nullptr, 0, KEY_READ, nullptr, &opened, nullptr), ERROR_SUCCESS);
    RegCloseKey(opened);
  }
  RegistryAutostartService service_{"Harrowlight", kExe};
  std::wstring restore_sddl_;
};

// The command the service is expected to store: the executable's path in quotes, because it
// contains spaces, followed by --hidden.
const std::wstring kCommand = L"\"" + wide_from_utf8(kExe) + L"\" --hidden";

TEST_F(RunValue, EnablingWritesTheMachinesRunValueAndApprovesWhereTheSystemKeepsRecords) {
  make_approval_key(HKEY_LOCAL_MACHINE);
  // A switched-off record is planted first, so the later check for kApproved proves that enable()
  // overwrote it.
  write_value(HKEY_LOCAL_MACHINE, kApproval, REG_BINARY, kSwitchedOff);
  ASSERT_TRUE(service_.enable());
  auto run = read_value(HKEY_LOCAL_MACHINE, kRun);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->type, DWORD(REG_SZ));
  // The text with its terminating zero, as REG_SZ data is.
  EXPECT_EQ(text_of(*run), kCommand + L'\0');
  // The machine's key accepted the write, so no entry is expected under the user's Run key as
  // well.
  EXPECT_FALSE(read_value(HKEY_CURRENT_USER, kRun));
  auto approval = read_value(HKEY_LOCAL_MACHINE, kApproval);
  ASSERT_TRUE(approval);
  EXPECT_EQ(approval->type, DWORD(REG_BINARY));
  EXPECT_EQ(approval->data, kApproved);
  // The program never makes the approval key where the system has none.
  HKEY none = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kApproval, 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
  auto enabled = service_.is_enabled();
  ASSERT_TRUE(enabled);
  EXPECT_TRUE(*enabled);

  ASSERT_TRUE(service_.disable());
  EXPECT_FALSE(read_value(HKEY_LOCAL_MACHINE, kRun));
  EXPECT_TRUE(read_value(HKEY_LOCAL_MACHINE, kApproval));  // approval records stay
  enabled = service_.is_enabled();
  ASSERT_TRUE(enabled);
  EXPECT_FALSE(*enabled);
}

// Each case starts from clean() and writes only the Run value, plus an optional record under
// HKEY_CURRENT_USER. Only the record and the value's type differ between cases, so each
// expectation pins down one rule of is_enabled().
TEST_F(RunValue, TheStartupAppsRecordAndTheValuesTypeDecide) {
  struct Case {
    const char* name;
    HKEY run_root;
    DWORD run_type;
    std::optional<std::vector<BYTE>> user_record;
    bool enabled;
  } cases[] = {
      {"the user's entry, no records", HKEY_CURRENT_USER, REG_SZ, std::nullopt, true},
      {"switched off in the user's startup apps", HKEY_CURRENT_USER, REG_SZ, kSwitchedOff, false},
      {"switched off with the machine's entry", HKEY_LOCAL_MACHINE, REG_SZ, kSwitchedOff, false},
      {"a record shorter than 8 bytes", HKEY_CURRENT_USER, REG_SZ, std::vector<BYTE>{3, 0, 0, 0, 1, 1, 1}, true},
      {"approved", HKEY_CURRENT_USER, REG_SZ, kApproved, true},
      {"a number under the value's name", HKEY_CURRENT_USER, REG_DWORD, std::nullopt, false},
      {"an expandable text under the value's name", HKEY_CURRENT_USER, REG_EXPAND_SZ, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clean();
    const std::wstring text = kCommand;
    // The byte range ends one wchar_t past size(), so the terminating zero is stored, as in a real
    // REG_SZ.
    std::vector<BYTE> data(reinterpret_cast<const BYTE*>(text.c_str()),
                           reinterpret_cast<const BYTE*>(text.c_str() + text.size() + 1));
    // For the number case the text is replaced by four bytes, the little-endian DWORD 1.
    if (c.run_type == REG_DWORD) data = {1, 0, 0, 0};
    write_value(c.run_root, kRun, c.run_type, data);
    if (c.user_record) write_value(HKEY_CURRENT_USER, kApproval, REG_BINARY, *c.user_record);
    auto enabled = service_.is_enabled();
    // Even a value of the wrong type must give a result, not an error. The message is printed when
    // it does not.
    ASSERT_TRUE(enabled) << enabled.error().message;
    EXPECT_EQ(*enabled, c.enabled);
  }
  // Enabling a switched-off entry approves it again, where it registers
  // (the machine, which wine lets this process write).
  clean();
  make_approval_key(HKEY_LOCAL_MACHINE);
  write_value(HKEY_LOCAL_MACHINE, kApproval, REG_BINARY, kSwitchedOff);
  // The bytes are the UTF-16 text "x" with its terminator, so the entry exists, and the planted
  // record alone makes it count as switched off.
  write_value(HKEY_LOCAL_MACHINE, kRun, REG_SZ, {'x', 0, 0, 0});
  auto enabled = service_.is_enabled();
  ASSERT_TRUE(enabled);
  EXPECT_FALSE(*enabled);
  ASSERT_TRUE(service_.enable());
  enabled = service_.is_enabled();
  ASSERT_TRUE(enabled);
  EXPECT_TRUE(*enabled);
  // enable() rewrote the machine's record from kSwitchedOff to kApproved.
  EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, kApproval)->data, kApproved);
}

TEST_F(RunValue, AMachineKeyThatRefusesWritesLeavesTheRegistrationToTheUser) {
  // Everyone may read the machine's Run key, nobody may write it, as for an
  // ordinary user on Windows.
  restore_sddl_ = set_access(HKEY_LOCAL_MACHINE, kRun, L"D:P(A;;KR;;;WD)");
  // An empty answer means the old list could not be read. TearDown would then restore nothing and
  // leave the key locked, so the test stops here.
  ASSERT_FALSE(restore_sddl_.empty());
  ASSERT_TRUE(service_.enable());
  // The refused write must leave no machine value behind. The registration must appear under the
  // user's key instead.
  EXPECT_FALSE(read_value(HKEY_LOCAL_MACHINE, kRun));
  auto run = read_value(HKEY_CURRENT_USER, kRun);
  ASSERT_TRUE(run);
  EXPECT_EQ(text_of(*run), kCommand + L'\0');
  auto enabled = service_.is_enabled();
  ASSERT_TRUE(enabled);
  EXPECT_TRUE(*enabled);
  ASSERT_TRUE(service_.disable());
  EXPECT_FALSE(read_value(HKEY_CURRENT_USER, kRun));
}

TEST(RegistryErrors, CarryTheSystemsCode) {
  Win32Registry registry;
  // The key path is one no test creates, so the open fails with the system's not-found code, which
  // must come through unchanged in the error.
  auto missing = registry.open(tray::RegistryRoot::current_user, "Software\\no such key of harrowlight", tray::kKeyRead);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, tray::kErrorFileNotFound);
  // The code 5 must appear in parentheses at the end of the text, after the "registry: " prefix.
  const std::string text = registry_error_text({5});
  EXPECT_EQ(text.rfind("registry: ", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with("(5)")) << text;
}

}  // namespace
}  // namespace hl::platform::windows_backend
