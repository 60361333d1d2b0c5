#pragma once
// Semantic versions (semver.org 2.0.0): parsing and precedence.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace hl::config {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // without the '-'
  std::string build;  // without the '+'; plays no part in precedence

  static Result<SemVer> parse(std::string_view text);
  std::string to_string() const;
  // Precedence order; build metadata is ignored.
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

// Precedence with the build metadata as the last tie-break, the order in
// which the updater ranks a release against the running version: a version
// without build metadata ranks below the same one with it, and build
// identifiers compare like pre-release identifiers.
std::strong_ordering compare_with_build(const SemVer& a, const SemVer& b);

// True when every part, build metadata included, is the same.
bool identical(const SemVer& a, const SemVer& b);

}  // namespace hl::config
