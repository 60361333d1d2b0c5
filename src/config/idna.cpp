// Domain processing shared by every system: the full stops that UTS #46 maps
// to "." separate labels before a label is encoded, and the labels go one at
// a time through the system's implementation (idna_label.h).
#include <string>

#include "config/ascii.h"
#include "config/idna.h"
#include "config/idna_label.h"

namespace hl::idna {

Result<std::string> domain_to_ascii(std::string_view input) {
  // Ideographic, fullwidth and halfwidth ideographic full stops.
  constexpr std::string_view kStops[] = {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"};
  std::string domain;
  domain.reserve(input.size());
  for (std::size_t at = 0; at < input.size();) {
    bool stop = false;
    for (std::string_view s : kStops) {
      if (input.substr(at, s.size()) == s) {
        domain.push_back('.');
        at += s.size();
        stop = true;
        break;
      }
    }
    if (!stop) domain.push_back(input[at++]);
  }
  std::string result;
  bool first = true;
  for (auto label : ascii::split(domain, '.')) {
    if (!first) result.push_back('.');
    first = false;
    auto ascii = label_to_ascii(std::string(label));
    if (!ascii) return ascii;
    result += *ascii;
  }
  return result;
}

}  // namespace hl::idna
