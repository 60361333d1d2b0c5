// The WebView2 engine: WebView2Loader.dll beside the executable, loaded at
// run time, and the engine's objects behind Engine and EngineView.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/windows/com.h"
#include "platform/windows/engine.h"
#include "platform/windows/engine_internal.h"
#include "platform/windows/webview2/all.h"
#include "platform/windows/wide_text.h"

namespace hl::platform::windows_backend {
namespace {

using namespace webview2;

// The engine answers creation within a few seconds at worst (its first start
// on a new profile); past this the program gives up with a time-out error.
constexpr DWORD kCreationLimitMs = 60'000;
// Adding a script is answered at once by a running engine.
constexpr DWORD kScriptLimitMs = 30'000;


Error hresult_error(const char* what, HRESULT result) {
  return make_error(std::string(what) + " (HRESULT " + hresult_hex(result) + ")");
}

// The program's executable folder, with the trailing backslash.
std::wstring executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

class WebView2View final : public EngineView {
 public:
  WebView2View(ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> webview)
      : controller_(std::move(controller)), webview_(std::move(webview)) {}
  ~WebView2View() override { close(); }

  void set_bounds(const RECT& bounds) override {
    if (controller_) controller_->put_Bounds(bounds);
  }
  void set_visible(bool visible) override {
    if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
  }

  Result<void> add_script(std::string_view script) override {
    if (!webview_) return closed();
    struct Answer {
      bool arrived = false;
      HRESULT result = E_PENDING;
    };
    // Shared with the handler, which may still be called after a time-out.
    auto answer = std::make_shared<Answer>();
    auto handler = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [answer](HRESULT result, LPCWSTR) {
          answer->arrived = true;
          answer->result = result;
          return S_OK;
        });
    const HRESULT called = webview_->AddScriptToExecuteOnDocumentCreated(wide_from_utf8(script).c_str(), handler.get());
    if (FAILED(called)) return hresult_error("the script could not be added", called);
    if (!run_messages_until([&] { return answer->arrived; }, kScriptLimitMs)) {
      return hresult_error("the script could not be added", HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    }
    if (FAILED(answer->result)) return hresult_error("the script could not be added", answer->result);
    return {};
  }

  Result<void> navigate(std::string_view url) override {
    if (!webview_) return closed();
    const HRESULT result = webview_->Navigate(wide_from_utf8(url).c_str());
    if (FAILED(result)) return hresult_error("the address could not be opened", result);
    return {};
  }

  Result<void> execute_script(std::string_view script) override {
    if (!webview_) return closed();
    // The result is not wanted, but the engine is given a handler all the
    // same: the documentation does not promise that it takes none.
    auto handler = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>({});
    const HRESULT result = webview_->ExecuteScript(wide_from_utf8(script).c_str(), handler.get());
    if (FAILED(result)) return hresult_error("the script could not be run", result);
    return {};
  }

  std::string source() override {
    if (!webview_) return {};
    LPWSTR uri = nullptr;
    if (FAILED(webview_->get_Source(&uri))) return {};
    const std::string text = take_text(uri);
    // The engine names a view that has shown nothing yet "about:blank".
    return text == "about:blank" ? std::string() : text;
  }

  void focus() override {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  ICoreWebView2* core() override { return webview_.get(); }
  ICoreWebView2Controller* controller() override { return controller_.get(); }

  void close() override {
    webview_.reset();
    if (controller_) {
      controller_->Close();
      controller_.reset();
    }
  }

 private:
  static Error closed() { return make_error("the web view is closed"); }

  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
};

class WebView2Engine final : public Engine {
 public:
  explicit WebView2Engine(ComPtr<ICoreWebView2Environment> environment) : environment_(std::move(environment)) {}

  ICoreWebView2Environment* environment() override { return environment_.get(); }

  Result<std::unique_ptr<EngineView>> create_view(HWND parent) override {
    constexpr const char* kFailure = "the WebView2 controller could not be created";
    struct Answer {
      bool arrived = false;
      HRESULT result = E_PENDING;
      ComPtr<ICoreWebView2Controller> controller;
    };
    auto answer = std::make_shared<Answer>();
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [answer](HRESULT result, ICoreWebView2Controller* controller) {
          answer->arrived = true;
          answer->result = result;
          answer->controller = ComPtr<ICoreWebView2Controller>::share(controller);
          return S_OK;
        });
    const HRESULT called = environment_->CreateCoreWebView2Controller(parent, handler.get());
    if (FAILED(called)) return hresult_error(kFailure, called);
    if (!run_messages_until([&] { return answer->arrived; }, kCreationLimitMs)) {
      return hresult_error(kFailure, HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    }
    if (FAILED(answer->result)) return hresult_error(kFailure, answer->result);
    ComPtr<ICoreWebView2Controller> controller = std::move(answer->controller);
    if (!controller) return hresult_error(kFailure, E_POINTER);

    ComPtr<ICoreWebView2> webview;
    if (const HRESULT got = controller->get_CoreWebView2(webview.put()); FAILED(got) || !webview) {
      controller->Close();
      return hresult_error(kFailure, FAILED(got) ? got : E_POINTER);
    }
    // The page gets no developer tools; the engine's own context menu stays.
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(webview->get_Settings(settings.put())) && settings) settings->put_AreDevToolsEnabled(FALSE);

    return std::unique_ptr<EngineView>(new WebView2View(std::move(controller), std::move(webview)));
  }

 private:
  ComPtr<ICoreWebView2Environment> environment_;
};

}  // namespace

bool run_messages_until(const std::function<bool()>& done, DWORD limit_ms) {
  const ULONGLONG deadline = GetTickCount64() + limit_ms;
  while (!done()) {
    MSG message;
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        return false;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
      continue;
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  return true;
}

Result<std::unique_ptr<Engine>> create_engine(const std::wstring& loader_path, const std::wstring& user_data_folder) {
  constexpr const char* kFailure = "the WebView2 environment could not be created";
  // The loader stays for the rest of the process: the engine's objects may
  // live in it, and nothing would be gained by unloading it at the end.
  const HMODULE loader = LoadLibraryExW(loader_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (loader == nullptr) {
    const DWORD error = GetLastError();
    return make_error("WebView2Loader.dll could not be loaded (error " + std::to_string(error) + ")");
  }
  const auto create_environment = reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFunction>(
      reinterpret_cast<void*>(GetProcAddress(loader, kCreateEnvironmentExport)));
  if (create_environment == nullptr) {
    FreeLibrary(loader);
    return make_error("WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions");
  }

  // The engine wants the UI thread in a single-threaded apartment. The shell
  // normally joined one already (S_FALSE: that reference is given back at
  // once); otherwise the thread stays in the one made here for its life.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return hresult_error(kFailure, com);
  if (com == S_FALSE) CoUninitialize();
  struct Answer {
    bool arrived = false;
    HRESULT result = E_PENDING;
    ComPtr<ICoreWebView2Environment> environment;
  };
  auto answer = std::make_shared<Answer>();
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [answer](HRESULT result, ICoreWebView2Environment* environment) {
        answer->arrived = true;
        answer->result = result;
        answer->environment = ComPtr<ICoreWebView2Environment>::share(environment);
        return S_OK;
      });
  const HRESULT called = create_environment(nullptr, user_data_folder.c_str(), nullptr, handler.get());
  if (FAILED(called)) return hresult_error(kFailure, called);
  if (!run_messages_until([&] { return answer->arrived; }, kCreationLimitMs)) {
    return hresult_error(kFailure, HRESULT_FROM_WIN32(ERROR_TIMEOUT));
  }
  if (FAILED(answer->result)) return hresult_error(kFailure, answer->result);
  if (!answer->environment) return hresult_error(kFailure, E_POINTER);
  return std::unique_ptr<Engine>(new WebView2Engine(std::move(answer->environment)));
}

Result<std::unique_ptr<Engine>> Engine::create(const std::wstring& user_data_folder) {
  return create_engine(executable_folder() + L"WebView2Loader.dll", user_data_folder);
}

}  // namespace hl::platform::windows_backend
