#pragma once
// The release manifest: a small JSON object published beside the installers.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/semver.h"
#include "util/result.h"

namespace hl::update {

struct PlatformEntry {
  std::string url;
  std::string signature;
  bool operator==(const PlatformEntry&) const = default;
};

struct Manifest {
  config::SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Present when the manifest has "platforms"; the top-level entry is then unused.
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<PlatformEntry> top_level;  // "url" and "signature" without "platforms"
};

// Reads a manifest from parsed JSON; fails when it is not a valid manifest.
Result<Manifest> read_manifest(const nlohmann::json& json);

// True for an RFC 3339 date-time ("2026-12-01T09:30:00Z", "...+09:00").
bool is_rfc3339(std::string_view text);

// Removes every leading "v".
std::string_view strip_v(std::string_view text);

}  // namespace hl::update
