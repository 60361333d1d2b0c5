// The IDNA interface over Windows' IdnToAscii (normaliz), which maps and
// checks labels by IDNA2008 and the UTS #46 mapping, but with IDNA2008's own
// hyphen rules; and, in some implementations (wine's), with transitional
// processing, which maps the four deviation characters away. The workarounds
// below bring it to the URL standard's options; Punycode is done here, so
// that A-labels and deviation characters do not depend on the system's
// choice.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// Code points of well-formed UTF-8, and back.
std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t length = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    char32_t cp = length == 1 ? b : length == 2 ? b & 0x1f : length == 3 ? b & 0x0f : b & 0x07;
    for (std::size_t k = 1; k < length && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    out.push_back(cp);
    i += length;
  }
  return out;
}

std::string utf8(std::u32string_view text) {
  std::string out;
  for (char32_t cp : text) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
  }
  return out;
}

// Punycode (RFC 3492).
namespace punycode {

constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700, initial_bias = 72, initial_n = 128;
constexpr std::uint32_t max = 0x7fffffff;

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / damp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((base - tmin) * tmax) / 2) {
    delta /= base - tmin;
    k += base;
  }
  return k + (base - tmin + 1) * delta / (delta + skew);
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  return k <= bias ? tmin : k >= bias + tmax ? tmax : k - bias;
}

char digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::optional<std::string> encode(std::u32string_view input) {
  std::string out;
  for (char32_t c : input)
    if (c < 0x80) out.push_back(static_cast<char>(c));
  const std::uint32_t basic = static_cast<std::uint32_t>(out.size());
  std::uint32_t handled = basic;
  if (basic > 0) out.push_back('-');
  std::uint32_t n = initial_n, delta = 0, bias = initial_bias;
  while (handled < input.size()) {
    std::uint32_t m = max;
    for (char32_t c : input)
      if (c >= n && c < m) m = c;
    if ((m - n) > (max - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n && ++delta == 0) return std::nullopt;
      if (c != n) continue;
      std::uint32_t q = delta;
      for (std::uint32_t k = base;; k += base) {
        const std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        out.push_back(digit(t + (q - t) % (base - t)));
        q = (q - t) / (base - t);
      }
      out.push_back(digit(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

std::optional<std::u32string> decode(std::string_view input) {
  std::u32string out;
  const auto last_hyphen = input.rfind('-');
  std::size_t in = 0;
  if (last_hyphen != std::string_view::npos) {
    for (char c : input.substr(0, last_hyphen)) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
      out.push_back(static_cast<unsigned char>(c));
    }
    in = last_hyphen + 1;
  }
  std::uint32_t n = initial_n, i = 0, bias = initial_bias;
  while (in < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = base;; k += base) {
      if (in >= input.size()) return std::nullopt;
      const char c = input[in++];
      std::uint32_t d;
      if (c >= 'a' && c <= 'z') d = static_cast<std::uint32_t>(c - 'a');
      else if (c >= 'A' && c <= 'Z') d = static_cast<std::uint32_t>(c - 'A');
      else if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0') + 26;
      else return std::nullopt;
      if (d > (max - i) / w) return std::nullopt;
      i += d * w;
      const std::uint32_t t = threshold(k, bias);
      if (d < t) break;
      if (w > max / (base - t)) return std::nullopt;
      w *= base - t;
    }
    const auto points = static_cast<std::uint32_t>(out.size() + 1);
    bias = adapt(i - old_i, points, old_i == 0);
    if (i / points > max - n) return std::nullopt;
    n += i / points;
    i %= points;
    if (n > 0x10ffff || (n >= 0xd800 && n <= 0xdfff)) return std::nullopt;
    out.insert(out.begin() + i, n);
    ++i;
  }
  return out;
}

}  // namespace punycode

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

constexpr char32_t kSharpS = 0x00df, kFinalSigma = 0x03c2, kZwnj = 0x200c, kZwj = 0x200d;

// Whether the system keeps the deviation characters (nontransitional
// processing), as IDNA2008 does; wine's maps them away.
bool system_keeps_deviation_characters() {
  static const bool keeps = [] {
    std::string out;
    return to_ascii("\xC3\x9F", out) == Outcome::ok && out == "xn--zca";
  }();
  return keeps;
}

Outcome system_to_ascii(const std::string& label, std::string& out) {
  Outcome outcome = to_ascii(label, out);
  if (outcome != Outcome::ok && has_hyphen_issue(label)) outcome = to_ascii_with_hyphens(label, out);
  std::transform(out.begin(), out.end(), out.begin(), to_lower);
  return outcome;
}

// Nontransitional processing over a system that maps ß and ς away: each is
// replaced by a stand-in that the mapping keeps as it is (a lower-case
// letter with no case pair, no decomposition and nothing it composes with,
// left-to-right as they are), the label goes through the system, and the
// characters are put back before Punycode is done here. The joiners' rules
// (CheckJoiners) cannot be carried over this way: labels with them are
// refused on such a system.
Outcome deviations_to_ascii(const std::string& label, std::string& out) {
  std::u32string points = code_points(label);
  if (std::find(points.begin(), points.end(), kZwnj) != points.end() ||
      std::find(points.begin(), points.end(), kZwj) != points.end())
    return Outcome::refused;
  std::vector<char32_t> stand_ins;
  for (char32_t candidate : {U'\u0138', U'\u018d', U'\u01aa', U'\u01ab'})
    if (std::find(points.begin(), points.end(), candidate) == points.end()) stand_ins.push_back(candidate);
  if (stand_ins.size() < 2) return Outcome::refused;
  for (char32_t& c : points) {
    if (c == kSharpS) c = stand_ins[0];
    else if (c == kFinalSigma) c = stand_ins[1];
  }
  std::string mapped_ascii;
  if (system_to_ascii(utf8(points), mapped_ascii) != Outcome::ok || !has_alabel_prefix(mapped_ascii))
    return Outcome::refused;
  auto mapped = punycode::decode(std::string_view(mapped_ascii).substr(4));
  if (!mapped) return Outcome::refused;
  for (char32_t& c : *mapped) {
    if (c == stand_ins[0]) c = kSharpS;
    else if (c == stand_ins[1]) c = kFinalSigma;
  }
  auto encoded = punycode::encode(*mapped);
  if (!encoded) return Outcome::refused;
  out = "xn--" + *encoded;
  return Outcome::ok;
}

bool has_deviation_character(const std::string& label) {
  for (std::string_view d : {"\xC3\x9F", "\xCF\x82", "\xE2\x80\x8C", "\xE2\x80\x8D"})
    if (label.find(d) != std::string::npos) return true;
  return false;
}

Result<std::string> label_to_ascii(std::string label) {
  if (label.empty()) return label;
  std::transform(label.begin(), label.end(), label.begin(), to_lower);
  // UTS #46 leaves ASCII labels as they are, except that an A-label must
  // decode to a valid one: one that encodes back to it.
  if (is_ascii(label) && !has_alabel_prefix(label)) return label;
  if (is_ascii(label)) {
    auto decoded = punycode::decode(std::string_view(label).substr(4));
    if (decoded && !decoded->empty() &&
        std::any_of(decoded->begin(), decoded->end(), [](char32_t c) { return c >= 0x80; })) {
      auto again = label_to_ascii(utf8(*decoded));
      if (again && *again == label) return label;
    }
    return make_error("invalid international domain name");
  }
  std::string out;
  const Outcome outcome = has_deviation_character(label) && !system_keeps_deviation_characters()
                              ? deviations_to_ascii(label, out)
                              : system_to_ascii(label, out);
  if (outcome != Outcome::ok) return make_error("invalid international domain name");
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
