#include "config/semver.h"

#include <cctype>
#include <vector>

namespace hl::config {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

Result<std::uint64_t> numeric(std::string_view s, const char* what) {
  if (!all_digits(s)) return make_error(std::string("invalid ") + what + " version number");
  if (s.size() > 1 && s[0] == '0') return make_error(std::string("leading zero in ") + what + " version number");
  std::uint64_t v = 0;
  for (char c : s) {
    std::uint64_t next = v * 10 + static_cast<unsigned>(c - '0');
    if (next / 10 != v) return make_error(std::string(what) + " version number too large");
    v = next;
  }
  return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto pos = s.find(sep, start);
    parts.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) return parts;
    start = pos + 1;
  }
}

bool valid_identifiers(std::string_view s, bool numeric_rule) {
  for (auto id : split(s, '.')) {
    if (id.empty()) return false;
    for (char c : id)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (!valid_identifiers(v.build, false)) return make_error("invalid build metadata");
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (!valid_identifiers(v.pre, true)) return make_error("invalid pre-release");
  }
  auto parts = split(core, '.');
  if (parts.size() != 3) return make_error("expected major.minor.patch");
  auto major = numeric(parts[0], "major");
  if (!major) return major.error();
  auto minor = numeric(parts[1], "minor");
  if (!minor) return minor.error();
  auto patch = numeric(parts[2], "patch");
  if (!patch) return patch.error();
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

namespace {

// Dot-separated identifiers left to right: numeric ones as numbers and below
// alphanumeric ones, alphanumeric ones in ASCII order, a shorter list below a
// longer one that begins with it.
std::strong_ordering compare_identifiers(std::string_view x, std::string_view y) {
  auto a = split(x, '.'), b = split(y, '.');
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool an = all_digits(a[i]), bn = all_digits(b[i]);
    if (an && bn) {
      if (auto c = a[i].size() <=> b[i].size(); c != 0) return c;
      if (auto c = a[i].compare(b[i]) <=> 0; c != 0) return c;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i].compare(b[i]) <=> 0; c != 0) {
      return c;
    }
  }
  return a.size() <=> b.size();
}

}  // namespace

std::strong_ordering SemVer::operator<=>(const SemVer& o) const {
  if (auto c = major <=> o.major; c != 0) return c;
  if (auto c = minor <=> o.minor; c != 0) return c;
  if (auto c = patch <=> o.patch; c != 0) return c;
  // A version with a pre-release ranks below the same version without one.
  if (pre.empty() || o.pre.empty()) return pre.empty() <=> o.pre.empty();
  return compare_identifiers(pre, o.pre);
}

std::strong_ordering compare_with_build(const SemVer& a, const SemVer& b) {
  if (auto c = a <=> b; c != 0) return c;
  if (a.build.empty() || b.build.empty()) return b.build.empty() <=> a.build.empty();
  return compare_identifiers(a.build, b.build);
}

bool identical(const SemVer& a, const SemVer& b) {
  return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.pre == b.pre && a.build == b.build;
}

}  // namespace hl::config
