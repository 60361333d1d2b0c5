// The URL parser on arbitrary input: whatever it accepts, it must read back
// from its own href() as the same URL, component by component.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <tuple>

#include "config/url.h"

namespace {

auto components(const hl::url::Url& u) {
  return std::tie(u.scheme, u.username, u.password, u.host, u.port, u.path, u.query, u.fragment, u.special,
                  u.has_host, u.opaque_path);
}

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto first = hl::url::parse(input);
  if (!first) return 0;
  const std::string href = first->href();
  auto second = hl::url::parse(href);
  require(second.ok());
  require(components(*first) == components(*second));
  require(second->href() == href);
  (void)first->origin();
  return 0;
}
