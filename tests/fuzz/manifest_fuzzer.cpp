// The release server's answer: arbitrary bytes as the manifest body of a
// 200 answer, run through the whole check for a running 0.1.4 .deb copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/url.h"
#include "update/check.h"

using namespace hl;
using namespace hl::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Checker checker = [] {
    RunningContext context{*config::SemVer::parse("0.1.4"), "linux", "x86_64", "deb", "Harrowlight", {"--hidden"}};
    return *make_checker(config::UpdaterSettings{{"https://r.example/desktop/latest.json"}, "key", "passive"},
                         context);
  }();
  std::string body(reinterpret_cast<const char*>(data), size);
  auto result = check(checker, [&](const std::string&, const std::string&) -> Result<HttpAnswer> {
    return HttpAnswer{200, body};
  });
  // A release that is offered is newer than the running one and has a
  // download address that parses.
  if (result && result->has_value()) {
    const UpdateDescriptor& d = **result;
    auto version = config::SemVer::parse(d.version);
    if (!version || config::compare_with_build(*version, checker.context.current_version) <= 0) std::abort();
    if (!url::parse(d.url)) std::abort();
  }
  return 0;
}
