#include "bridge/access.h"

#include <algorithm>
#include <array>

namespace hl::bridge {
namespace {

// The permissions of the shell services that have any; only the event
// service's subscription commands are ever granted.
struct ServicePermissions {
  std::string_view service;
  std::array<std::string_view, 4> commands;
};
constexpr std::array<ServicePermissions, 1> kServicePermissions{{
    {"event", {"listen", "unlisten", "emit", "emit-to"}},
}};

std::string hyphens_to_underscores(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

bool any_glob(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return config::glob_match(p, label); });
}

}  // namespace

Origin classify_origin(std::string_view page_url, std::string_view scheme_name) {
  Origin origin;
  auto parsed = url::parse(page_url);
  if (!parsed) return origin;
  const std::string local_host = std::string(scheme_name) + ".localhost";
  origin.local = (parsed->scheme == scheme_name && parsed->host == "localhost") || parsed->host == local_host;
  if (!origin.local) origin.url = std::move(*parsed);
  return origin;
}

bool GrantEntry::origin_satisfied(const Origin& origin) const {
  if (local) return origin.local;
  return !origin.local && origin.url && pattern && pattern->matches(*origin.url);
}

Result<PermissionEffect> permission_effect(std::string_view permission,
                                           const std::vector<std::string>& permission_set) {
  auto split_effect = [](std::string_view p) -> std::optional<PermissionEffect> {
    for (auto [prefix, allow] : {std::pair{std::string_view("allow-"), true}, std::pair{std::string_view("deny-"), false}})
      if (p.starts_with(prefix) && p.size() > prefix.size()) return PermissionEffect{allow, std::string(p.substr(prefix.size()))};
    return std::nullopt;
  };

  if (auto colon = permission.find(':'); colon != std::string_view::npos) {
    auto service = permission.substr(0, colon);
    auto effect = split_effect(permission.substr(colon + 1));
    for (const auto& known : kServicePermissions) {
      if (!effect || known.service != service) continue;
      if (std::find(known.commands.begin(), known.commands.end(), effect->command) == known.commands.end()) break;
      effect->command = "plugin:" + std::string(service) + "|" + hyphens_to_underscores(effect->command);
      return *effect;
    }
    return make_error("unknown permission " + std::string(permission));
  }
  auto effect = split_effect(permission);
  if (!effect || std::find(permission_set.begin(), permission_set.end(), permission) == permission_set.end())
    return make_error("unknown permission " + std::string(permission));
  effect->command = hyphens_to_underscores(effect->command);
  return *effect;
}

Result<AccessTable> AccessTable::build(const config::Capability& capability,
                                       const std::vector<std::string>& permission_set) {
  std::vector<GrantEntry> entries;
  if (capability.local) entries.push_back(GrantEntry{true, std::nullopt, capability.windows, {}});
  for (const auto& text : capability.remote_urls) {
    auto pattern = config::UrlPattern::parse(text);
    if (!pattern) return pattern.error();
    entries.push_back(GrantEntry{false, std::move(*pattern), capability.windows, {}});
  }

  AccessTable table;
  for (const auto& permission : capability.permissions) {
    auto effect = permission_effect(permission, permission_set);
    if (!effect) return effect.error();
    for (const auto& entry : entries) {
      if (effect->allow) table.add_grant(effect->command, entry);
      else table.add_refusal(effect->command, entry);
    }
  }
  return table;
}

bool AccessTable::permits(std::string_view command, const Origin& origin, const platform::ViewId& view) const {
  // Windows are not consulted for refusals: a refused origin is refused everywhere.
  if (auto denied = denied_.find(command); denied != denied_.end())
    for (const auto& entry : denied->second)
      if (entry.origin_satisfied(origin)) return false;
  auto allowed = allowed_.find(command);
  if (allowed == allowed_.end()) return false;
  return std::any_of(allowed->second.begin(), allowed->second.end(), [&](const GrantEntry& entry) {
    return entry.origin_satisfied(origin) &&
           (any_glob(entry.webviews, view.webview_label) || any_glob(entry.windows, view.window_label));
  });
}

}  // namespace hl::bridge
