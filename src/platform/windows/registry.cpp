/*
 * Backs the autostart service with the Win32 registry. Win32Registry opens or creates keys under
 * the current user or the local machine and wraps each HKEY in a Win32RegistryKey, which closes it
 * on destruction. The rules_ object drives those keys through registry_. Status codes travel as
 * RegistryError and become text through system_message only where the service returns them.
 * running_executable reads the path of the running program, for the Run value.
 */
#include "platform/windows/registry.h"

#include <windows.h>

#include <vector>

#include "platform/windows/system_message.h"
#include "platform/windows/wide_text.h"

namespace hl::platform::windows_backend {
namespace {

using tray::RegistryError;
using tray::RegistryResult;

HKEY root_key(tray::RegistryRoot root) {
  // Any root other than local_machine maps to HKEY_CURRENT_USER.
  return root == tray::RegistryRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Each right adds its access flags independently; no rights give an access of zero.
REGSAM access_of(unsigned rights) {
  REGSAM access = 0;
  if (rights & tray::kKeyRead) access |= KEY_READ;
  if (rights & tray::kKeyWrite) access |= KEY_WRITE;
  if (rights & tray::kKeyCreateSubKey) access |= KEY_CREATE_SUB_KEY;
  if (rights & tray::kKeySetValue) access |= KEY_SET_VALUE;
  return access;
}

// The LSTATUS is kept unchanged so registry_error_text can look up the system's message for it.
RegistryError error_of(LSTATUS status) { return RegistryError{static_cast<std::uint32_t>(status)}; }

RegistryResult<void> status_result(LSTATUS status) {
  if (status == ERROR_SUCCESS) return {};
  return error_of(status);
}

class Win32RegistryKey final : public tray::RegistryKey {
 public:
  explicit Win32RegistryKey(HKEY key) : key_(key) {}
  ~Win32RegistryKey() override { RegCloseKey(key_); }
  Win32RegistryKey(const Win32RegistryKey&) = delete;
  Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

  RegistryResult<tray::RegistryValue> read(std::string_view name) override {
    const std::wstring wide_name = wide_from_utf8(name);
    tray::RegistryValue value;
    DWORD size = 0;
    // The value may grow between the two calls: ask again while it does.
    for (;;) {
      DWORD type = 0;
      DWORD capacity = size;
      value.data.resize(capacity);
      LSTATUS status = RegQueryValueExW(key_, wide_name.c_str(), nullptr, &type,
                                        capacity ? value.data.data() : nullptr, &size);
      if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && capacity == 0 && size > 0)) continue;
      if (status != ERROR_SUCCESS) return error_of(status);
      value.type = type;
      // size now holds the bytes actually written, which can be fewer than the capacity.
      value.data.resize(size);
      return value;
    }
  }

  RegistryResult<void> set_string(std::string_view name, std::string_view text) override {
    const std::wstring wide_text = wide_from_utf8(text);
    // REG_SZ data is the text with its terminating zero, in bytes.
    const DWORD bytes = static_cast<DWORD>((wide_text.size() + 1) * sizeof(wchar_t));
    return status_result(RegSetValueExW(key_, wide_from_utf8(name).c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(wide_text.c_str()), bytes));
  }

  RegistryResult<void> set_binary(std::string_view name, const std::vector<std::uint8_t>& bytes) override {
    return status_result(RegSetValueExW(key_, wide_from_utf8(name).c_str(), 0, REG_BINARY, bytes.data(),
                                        static_cast<DWORD>(bytes.size())));
  }

  RegistryResult<void> delete_value(std::string_view name) override {
    return status_result(RegDeleteValueW(key_, wide_from_utf8(name).c_str()));
  }

 private:
  HKEY key_;
};

RegistryResult<std::unique_ptr<tray::RegistryKey>> key_result(LSTATUS status, HKEY key) {
  // key is wrapped only on success, so RegCloseKey runs only on a key that was opened.
  if (status != ERROR_SUCCESS) return error_of(status);
  return std::unique_ptr<tray::RegistryKey>(std::make_unique<Win32RegistryKey>(key));
}

Error service_error(RegistryError error) { return make_error(registry_error_text(error)); }

}  // namespace

RegistryResult<std::unique_ptr<tray::RegistryKey>> Win32Registry::open(tray::RegistryRoot root, std::string_view path,
                                                                       unsigned rights) {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(root_key(root), wide_from_utf8(path).c_str(), 0, access_of(rights), &key);
  return key_result(status, key);
}

RegistryResult<std::unique_ptr<tray::RegistryKey>> Win32Registry::create(tray::RegistryRoot root,
                                                                         std::string_view path, unsigned rights) {
  HKEY key = nullptr;
  // An existing key is opened as it stands; a non-volatile key survives a restart.
  LSTATUS status = RegCreateKeyExW(root_key(root), wide_from_utf8(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   access_of(rights), nullptr, &key, nullptr);
  return key_result(status, key);
}

std::string registry_error_text(RegistryError error) { return "registry: " + system_message(error.code); }

Result<std::string> running_executable() {
  // The path may be longer than MAX_PATH; the call cuts it to the buffer and
  // says so only by filling the buffer entirely.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return make_error("the program's own path cannot be read (error " + std::to_string(GetLastError()) + ")");
    // A length equal to the buffer size means the path was cut. Trace: 260, 520, 1040 and on up to
    // 33280 are doubled to 66560; if that is still full, it is at least 0x10000 and the call
    // fails.
    if (length < buffer.size()) {
      buffer.resize(length);
      return utf8_from_wide(buffer);
    }
    if (buffer.size() >= 0x10000) return make_error("the program's own path is too long");
    buffer.resize(buffer.size() * 2);
  }
}

RegistryAutostartService::RegistryAutostartService(std::string value_name, std::string executable)
    : rules_(registry_, std::move(value_name), std::move(executable)) {}

// The rules' RegistryError is turned into an Error carrying the system message text.
Result<bool> RegistryAutostartService::is_enabled() {
  auto enabled = rules_.is_enabled();
  if (!enabled) return service_error(enabled.error());
  return *enabled;
}

Result<void> RegistryAutostartService::enable() {
  if (auto done = rules_.enable(); !done) return service_error(done.error());
  return {};
}

Result<void> RegistryAutostartService::disable() {
  if (auto done = rules_.disable(); !done) return service_error(done.error());
  return {};
}

}  // namespace hl::platform::windows_backend
