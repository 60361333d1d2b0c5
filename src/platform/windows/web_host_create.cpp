// The host with the WebView2 engine. Apart from web_host.cpp, so that a
// host made with another engine (tests) needs no WebView2 code.
#include "platform/windows/web_host.h"

namespace hl::platform::windows_backend {

Result<std::unique_ptr<Win32WebHost>> Win32WebHost::create(const std::string& identifier, std::wstring web_data_dir) {
  return create_with_engine(identifier, std::move(web_data_dir), &Engine::create);
}

}  // namespace hl::platform::windows_backend
