// Domain processing shared by every system: the full stops that UTS #46 maps
// to "." separate labels before a label is encoded, and the labels go one at
// a time through the system's implementation (idna_label.h).
#include <string>

#include "config/ascii.h"
#include "config/idna.h"
#include "config/idna_label.h"

namespace hl::idna {

// Whether the UTF-8 text has a code point in the blocks of the right-to-left
// scripts (Hebrew, Arabic, Syriac, Thaana, N'Ko and their presentation forms
// and supplementary blocks).
bool has_right_to_left_block(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t length = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    char32_t cp = length == 1 ? b : length == 2 ? b & 0x1f : length == 3 ? b & 0x0f : b & 0x07;
    for (std::size_t k = 1; k < length && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    if ((cp >= 0x0590 && cp <= 0x08ff) || (cp >= 0xfb1d && cp <= 0xfdff) || (cp >= 0xfe70 && cp <= 0xfeff) ||
        (cp >= 0x10800 && cp <= 0x10fff) || (cp >= 0x1e800 && cp <= 0x1efff))
      return true;
    i += length;
  }
  return false;
}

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
