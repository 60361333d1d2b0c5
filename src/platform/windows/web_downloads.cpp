/*
 * Takes over WebView2's downloads so that each one lands in the user's Downloads folder under a
 * name no existing file has. The DownloadStarting handler reserves the target by creating an empty
 * file, points the engine at it, and registers a StateChanged handler on the operation. That
 * handler shares a Download record holding the path and the site from
 * rules::foreign_download_site. When the download ends it sends a toast and removes a reservation
 * that is still empty. When no place can be reserved, the download is cancelled and a failure
 * toast names the sanitized suggestion.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/windows/com.h"
#include "platform/windows/web_features.h"
#include "platform/windows/webview2/all.h"
#include "platform/windows/wide_text.h"
#include "rules/downloads.h"

namespace hl::platform::windows_backend {
namespace {

using namespace webview2;

// The user's Downloads folder, made when missing.
std::optional<std::wstring> downloads_folder() {
  PWSTR path = nullptr;
  // KF_FLAG_CREATE makes the folder when it is missing. The string is freed with CoTaskMemFree
  // even on failure, when it may be null.
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &path);
  std::optional<std::wstring> folder;
  if (SUCCEEDED(hr) && path != nullptr) folder = std::wstring(path);
  CoTaskMemFree(path);
  return folder;
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Creates an empty file under a free name for `suggested` in `folder`: the
// engine writes its download there and no other file is ever touched. A
// name taken between the look and the creation is looked for again.
std::optional<std::wstring> reserve(const std::wstring& folder, const std::string& suggested) {
  const std::string name = rules::safe_download_name(suggested);
  const std::wstring prefix = folder + L"\\";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // free_download_name gets a test that reports whether a candidate already exists in the
    // folder.
    const std::wstring path = prefix + wide_from_utf8(rules::free_download_name(name, [&](const std::string& candidate) {
                                return exists(prefix + wide_from_utf8(candidate));
                              }));
    // CREATE_NEW fails when the file exists, so two downloads cannot reserve one name. A name lost
    // to a race is looked for again, up to 1000 times.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return path;
    }
    // Any other creation failure gives up at once.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

std::string file_name_of(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return utf8_from_wide(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

// Removes the reservation of a download that ended without writing to it.
void remove_if_empty(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // Only a zero-length file is deleted, so a partly written download stays.
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeHigh == 0 &&
      data.nFileSizeLow == 0)
    DeleteFileW(path.c_str());
}

struct Download {
  std::wstring path;
  std::optional<std::string> site;
};

// The toast for a download that ended; the toast is only told (clicking it
// starts the program again, which hands over to this one).
void tell(Notifier* notifier, const char* title, std::string body) {
  if (notifier == nullptr) return;
  notifier->notify({title, std::move(body), {}}, {});
}

}  // namespace

Result<void> handle_downloads(EngineView& view, std::function<Notifier*()> notifier, config::NavigationRule rule) {
  ICoreWebView2* core = view.core();
  if (core == nullptr) return make_error("the view has no engine objects");
  ComPtr<ICoreWebView2_4> core4;
  if (FAILED(core->QueryInterface(iid<ICoreWebView2_4>, reinterpret_cast<void**>(core4.put()))) || !core4)
    return make_error("the engine has no DownloadStarting");
  auto handler = make_handler<ICoreWebView2DownloadStartingEventHandler>(
      [notifier = std::move(notifier), rule = std::move(rule)](ICoreWebView2*,
                                                               ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
        if (args == nullptr) return E_POINTER;
        LPWSTR suggested_path = nullptr;
        args->get_ResultFilePath(&suggested_path);
        const std::string suggested = take_text(suggested_path);
        const auto folder = downloads_folder();
        const auto path = folder ? reserve(*folder, suggested) : std::nullopt;
        if (!path) {
          // Nowhere to put it without overwriting: the download does not start.
          args->put_Cancel(TRUE);
          tell(notifier(), rules::kDownloadFailedTitle, rules::safe_download_name(suggested));
          return S_OK;
        }
        // If the engine refuses the path, the reserved empty file is deleted and the download
        // cancelled, with no toast.
        if (FAILED(args->put_ResultFilePath(path->c_str()))) {
          DeleteFileW(path->c_str());
          args->put_Cancel(TRUE);
          return S_OK;
        }
        ComPtr<ICoreWebView2DownloadOperation> operation;
        // Without the operation no end toast can follow, but the download itself is not cancelled.
        if (FAILED(args->get_DownloadOperation(operation.put())) || !operation) return S_OK;
        auto download = std::make_shared<Download>();
        download->path = *path;
        LPWSTR uri = nullptr;
        operation->get_Uri(&uri);
        download->site = rules::foreign_download_site("", take_text(uri), rule);
        auto ended = make_handler<ICoreWebView2StateChangedEventHandler>(
            [notifier, download](ICoreWebView2DownloadOperation* sender, IUnknown*) -> HRESULT {
              if (sender == nullptr) return S_OK;
              COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
              // An unreadable state or one still in progress returns here, so the toast waits for
              // a later event.
              if (FAILED(sender->get_State(&state)) || state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return S_OK;
              const std::string name = file_name_of(download->path);
              if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
                tell(notifier(), rules::kDownloadFinishedTitle, rules::download_finished_body(name, download->site));
              } else {
                // For any end other than completion, the reservation goes only when nothing was
                // written to it.
                remove_if_empty(download->path);
                tell(notifier(), rules::kDownloadFailedTitle, name);
              }
              return S_OK;
            });
        EventRegistrationToken ended_token{};
        operation->add_StateChanged(ended.get(), &ended_token);
        return S_OK;
      });
  EventRegistrationToken token{};
  if (FAILED(core4->add_DownloadStarting(handler.get(), &token))) return make_error("DownloadStarting cannot be handled");
  return {};
}

}  // namespace hl::platform::windows_backend
