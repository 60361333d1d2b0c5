// The IDNA interface over Windows' IdnToAscii and IdnToUnicode (normaliz),
// which implement IDNA2008 with the UTS #46 mapping, nontransitional, but
// with IDNA2008's own checks: the workarounds below bring them to the URL
// standard's options.
#include <windows.h>

#include <algorithm>
#include <string>

#include "config/ascii.h"
#include "config/idna.h"
#include "util/utf16.h"

namespace hl::idna {
namespace {

using ascii::has_alabel_prefix;
using ascii::is_ascii;
using ascii::is_digit;
using ascii::split;
using ascii::to_lower;

// No IDN_USE_STD3_ASCII_RULES (UseSTD3ASCIIRules off), no
// IDN_ALLOW_UNASSIGNED (UTS #46 refuses unassigned code points).
constexpr DWORD kFlags = 0;

enum class Outcome { ok, refused };

Outcome call(int (*function)(DWORD, LPCWSTR, int, LPWSTR, int), const std::string& label, std::string& out) {
  const std::u16string wide = utf16::from_utf8(label);
  const auto* input = reinterpret_cast<LPCWSTR>(wide.c_str());
  const int length = static_cast<int>(wide.size());
  const int needed = function(kFlags, input, length, nullptr, 0);
  if (needed <= 0) return Outcome::refused;
  std::u16string result(static_cast<std::size_t>(needed), u'\0');
  const int written = function(kFlags, input, length, reinterpret_cast<LPWSTR>(result.data()), needed);
  if (written <= 0) return Outcome::refused;
  result.resize(static_cast<std::size_t>(written));
  out = utf16::to_utf8(result);
  return Outcome::ok;
}

Outcome to_ascii(const std::string& label, std::string& out) { return call(&IdnToAscii, label, out); }
Outcome to_unicode(const std::string& label, std::string& out) { return call(&IdnToUnicode, label, out); }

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

// IdnToAscii applies IDNA2008's hyphen rules (no hyphen at either end, none
// in the third and fourth place), which CheckHyphens off does not ask for.
// Punycode places the ASCII characters of a label, in order, before its
// encoded part, and "+" occupies the same positions as "-" and shares its
// bidirectional class; so the label is encoded with its hyphens as "+" and
// they are put back afterwards. Right-to-left labels are left refused: the
// bidirectional rule would see the "+" where the "-" was.
Outcome to_ascii_with_hyphens(const std::string& label, std::string& out) {
  bool plain_ascii = std::all_of(label.begin(), label.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 || is_digit(c) || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
  });
  if (!plain_ascii || has_right_to_left_block(label)) return Outcome::refused;
  std::string swapped = label;
  std::replace(swapped.begin(), swapped.end(), '-', '+');
  if (to_ascii(swapped, out) != Outcome::ok) return Outcome::refused;
  // A "+" that the mapping made from another character cannot be told apart.
  if (std::count(out.begin(), out.end(), '+') != std::count(label.begin(), label.end(), '-')) return Outcome::refused;
  std::replace(out.begin(), out.end(), '+', '-');
  return Outcome::ok;
}

bool has_hyphen_issue(const std::string& label) {
  return label.front() == '-' || label.back() == '-' || (label.size() >= 4 && label[2] == '-' && label[3] == '-');
}

Result<std::string> label_to_ascii(std::string label) {
  if (label.empty()) return label;
  std::transform(label.begin(), label.end(), label.begin(), to_lower);
  // UTS #46 leaves ASCII labels as they are, except that an A-label must
  // decode to a valid one.
  if (is_ascii(label) && !has_alabel_prefix(label)) return label;
  std::string out;
  if (is_ascii(label)) {
    // An A-label stands when it decodes to a valid label that encodes back
    // to it.
    std::string decoded;
    if (to_unicode(label, decoded) == Outcome::ok && !is_ascii(decoded)) {
      auto again = label_to_ascii(decoded);
      if (again && *again == label) return label;
    }
    return make_error("invalid international domain name");
  }
  Outcome outcome = to_ascii(label, out);
  if (outcome != Outcome::ok && has_hyphen_issue(label)) outcome = to_ascii_with_hyphens(label, out);
  if (outcome != Outcome::ok) return make_error("invalid international domain name");
  std::transform(out.begin(), out.end(), out.begin(), to_lower);
  return out;
}

}  // namespace

// Label by label, as on Linux: the full stops that UTS #46 maps to "." must
// separate labels before a label is encoded.
Result<std::string> domain_to_ascii(std::string_view input) {
  std::string domain(input);
  for (std::string_view stop : {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"})
    for (auto at = domain.find(stop); at != std::string::npos; at = domain.find(stop, at))
      domain.replace(at, stop.size(), ".");
  std::string result;
  bool first = true;
  for (auto label : split(domain, '.')) {
    if (!first) result.push_back('.');
    first = false;
    auto ascii = label_to_ascii(std::string(label));
    if (!ascii) return ascii;
    result += *ascii;
  }
  return result;
}

}  // namespace hl::idna
