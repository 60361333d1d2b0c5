#include "util/files.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "util/utf16.h"

namespace hl::files {
namespace {

namespace fs = std::filesystem;

std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string message;
  if (length > 0 && text) message.assign(reinterpret_cast<const char16_t*>(text), length);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' || message.back() == u' '))
    message.pop_back();
  if (message.empty()) return "error " + std::to_string(code);
  return utf16::to_utf8(message);
}

Error system_error(std::string_view what, const fs::path& path, DWORD code = GetLastError()) {
  return make_error(std::string(what) + " " + utf8_of(path) + ": " + system_message(code));
}

Error handle_error(std::string_view what, DWORD code = GetLastError()) {
  return make_error(std::string(what) + ": " + system_message(code));
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

struct LocalDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

// The user this process runs as: its TOKEN_USER record.
Result<std::shared_ptr<const TOKEN_USER>> current_user() {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return handle_error("cannot open the process token");
  Handle token(raw_token);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::shared_ptr<std::uint8_t[]> buffer(new std::uint8_t[size ? size : 1]);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.get(), size, &size))
    return handle_error("cannot read the process token");
  return std::shared_ptr<const TOKEN_USER>(buffer, reinterpret_cast<const TOKEN_USER*>(buffer.get()));
}

// A security descriptor that lets the user alone at the file or folder, with
// nothing inherited from the folder above: the counterpart of mode 0600 and
// 0700.
class UserOnly {
 public:
  static Result<UserOnly> make() {
    auto user = current_user();
    if (!user) return user.error();
    wchar_t* sid_text = nullptr;
    if (!ConvertSidToStringSidW((*user)->User.Sid, &sid_text)) return handle_error("cannot spell the user's SID");
    std::unique_ptr<void, LocalDeleter> sid_owner(sid_text);
    // P: protected, nothing inherited; FA: full access; OICI: inherited by
    // what is made inside a folder.
    const std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sid_text + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
      return handle_error("cannot make a security descriptor");
    UserOnly made;
    made.user_ = std::move(*user);
    made.descriptor_.reset(descriptor);
    made.attributes_.nLength = sizeof(SECURITY_ATTRIBUTES);
    made.attributes_.lpSecurityDescriptor = descriptor;
    made.attributes_.bInheritHandle = FALSE;
    return made;
  }

  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
  PSID user() const { return user_->User.Sid; }
  PACL dacl() const {
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    GetSecurityDescriptorDacl(descriptor_.get(), &present, &acl, &defaulted);
    return acl;
  }

 private:
  UserOnly() = default;
  std::shared_ptr<const TOKEN_USER> user_;
  std::unique_ptr<void, LocalDeleter> descriptor_;
  SECURITY_ATTRIBUTES attributes_{};
};

bool is_plain_folder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

Result<std::string> read_file(const fs::path& path, std::size_t limit) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which the checks below
  // then refuse; a folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS.
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return system_error("cannot open", path);
  // Pipes and devices are not files on a disk.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return make_error("not a regular file: " + utf8_of(path));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return system_error("cannot inspect", path);
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
    return make_error("not a regular file: " + utf8_of(path));
  const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > limit) return make_error("larger than " + std::to_string(limit) + " bytes: " + utf8_of(path));
  // One byte more than the size the system gave tells a file that grew
  // meanwhile: its content is not to be trusted.
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(text.size() - got, 1u << 30));
    DWORD n = 0;
    if (!ReadFile(file.get(), text.data() + got, wanted, &n, nullptr)) return system_error("cannot read", path);
    if (n == 0) break;
    got += n;
  }
  if (got == text.size()) return make_error("grew while it was read: " + utf8_of(path));
  text.resize(got);
  return text;
}

NewFile::NewFile(NativeFile native) : native_(native) {}

NewFile::NewFile(NewFile&& other) noexcept : native_(std::exchange(other.native_, INVALID_HANDLE_VALUE)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    if (native_ != INVALID_HANDLE_VALUE) CloseHandle(native_);
    native_ = std::exchange(other.native_, INVALID_HANDLE_VALUE);
  }
  return *this;
}

NewFile::~NewFile() {
  if (native_ != INVALID_HANDLE_VALUE) CloseHandle(native_);
}

Result<NewFile> NewFile::create(const fs::path& path, FileAccess access) {
  std::optional<UserOnly> user_only;
  if (access == FileAccess::user_only) {
    auto made = UserOnly::make();
    if (!made) return made.error();
    user_only.emplace(std::move(*made));
  }
  // CREATE_NEW fails on anything at the name, a link that points nowhere
  // included; FILE_FLAG_OPEN_REPARSE_POINT keeps it from following one.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, user_only ? user_only->attributes() : nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return system_error("cannot create", path);
  return NewFile(handle);
}

Result<void> NewFile::write(std::span<const std::uint8_t> bytes) {
  if (native_ == INVALID_HANDLE_VALUE) return make_error("the file is closed");
  while (!bytes.empty()) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD n = 0;
    if (!WriteFile(native_, bytes.data(), wanted, &n, nullptr)) return handle_error("cannot write");
    if (n == 0) return make_error("cannot write: nothing was taken");
    bytes = bytes.subspan(n);
  }
  return {};
}

Result<void> NewFile::flush_to_disk() {
  if (native_ == INVALID_HANDLE_VALUE) return make_error("the file is closed");
  if (!FlushFileBuffers(native_)) return handle_error("cannot flush");
  return {};
}

Result<void> NewFile::close() {
  if (native_ == INVALID_HANDLE_VALUE) return {};
  HANDLE handle = std::exchange(native_, INVALID_HANDLE_VALUE);
  if (!CloseHandle(handle)) return handle_error("cannot close");
  return {};
}

Result<void> make_private_folder(const fs::path& path) {
  auto user_only = UserOnly::make();
  if (!user_only) return user_only.error();
  // From the root (a drive, or a share's root) down, making what is missing.
  fs::path partial = path.root_path();
  for (const auto& part : path.relative_path()) {
    if (part.empty()) continue;
    partial /= part;
    if (is_plain_folder(GetFileAttributesW(partial.c_str()))) continue;
    if (!CreateDirectoryW(partial.c_str(), user_only->attributes()) && GetLastError() != ERROR_ALREADY_EXISTS)
      return system_error("cannot create folder", partial);
  }
  if (!is_plain_folder(GetFileAttributesW(path.c_str()))) return make_error("not a folder: " + utf8_of(path));
  // A folder made by an earlier version, or by another program, is closed
  // too when it is the user's own.
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR current = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                            &current) != ERROR_SUCCESS)
    return system_error("cannot inspect folder", path);
  std::unique_ptr<void, LocalDeleter> current_owner(current);
  if (owner && EqualSid(owner, user_only->user())) {
    const DWORD set = SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                            nullptr, user_only->dacl(), nullptr);
    if (set != ERROR_SUCCESS) return system_error("cannot restrict folder", path, set);
  }
  return {};
}

Result<void> replace_file(const fs::path& path, std::string_view text) {
  // One fixed temporary name: only the single running instance writes here,
  // and an interrupted write's leftover is cleared by the next one.
  fs::path temporary = path;
  temporary += ".tmp";
  if (!DeleteFileW(temporary.c_str())) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) return system_error("cannot remove leftover temporary file", temporary, code);
  }
  // Created anew: never written through whatever else appears at the name meanwhile.
  auto file = NewFile::create(temporary, FileAccess::user_only);
  if (!file) return file.error();
  Result<void> result = file->write(text);
  if (result) result = file->flush_to_disk();
  if (auto closed = file->close(); result && !closed) result = closed;
  // MOVEFILE_WRITE_THROUGH returns once the rename is on the disk; a link at
  // `path` is replaced itself, not followed.
  if (result && !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    result = system_error("cannot replace", path);
  if (!result) {
    DeleteFileW(temporary.c_str());
    return result;
  }
  return {};
}

}  // namespace hl::files
