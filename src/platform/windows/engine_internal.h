#pragma once
// The parts of the WebView2 engine that tests reach directly.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/windows/com.h"
#include "platform/windows/engine.h"

namespace hl::platform::windows_backend {

// Engine::create with the loader's full path given.
Result<std::unique_ptr<Engine>> create_engine(const std::wstring& loader_path, const std::wstring& user_data_folder);

// Runs the calling thread's messages until `done()` holds (true) or
// `limit_ms` has passed (false). A WM_QUIT met on the way is put back for the
// thread's own loop and ends the wait (false).
bool run_messages_until(const std::function<bool()>& done, DWORD limit_ms);

}  // namespace hl::platform::windows_backend
