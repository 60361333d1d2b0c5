#pragma once
// Where a download is saved: a free name in the download folder, never one
// that is already taken.
#include <functional>
#include <string>
#include <string_view>

namespace hl::shell {

// The file name a download may use, from the name the page or server
// suggests: its last path component, without control characters; "download"
// when nothing usable is left.
std::string safe_download_name(std::string_view suggested);

// The first of "name.ext", "name (1).ext", "name (2).ext", ... for which
// `taken` answers false.
std::string free_download_name(std::string_view name, const std::function<bool(const std::string&)>& taken);

}  // namespace hl::shell
