#include <gtest/gtest.h>

#include "bridge/access.h"
#include "bridge_fakes.h"
#include "config/url_pattern.h"

namespace hl::bridge {
namespace {

struct PatternCase {
  const char* pattern;
  const char* url;
  bool matches;
};

// The capability's four patterns and what they must (not) cover.
const PatternCase kPatternCases[] = {
    {"https://harrowlight.cloud", "https://harrowlight.cloud", true},
    {"https://harrowlight.cloud", "https://harrowlight.cloud/services/deep?tab=1#top", true},
    {"https://harrowlight.cloud", "https://harrowlight.cloud:443/", true},
    {"https://harrowlight.cloud", "https://harrowlight.cloud:8443/", false},
    {"https://harrowlight.cloud", "http://harrowlight.cloud/", false},
    {"https://harrowlight.cloud", "https://HARROWLIGHT.Cloud/services", true},
    {"https://harrowlight.cloud", "https://user:secret@harrowlight.cloud/", true},
    {"https://harrowlight.cloud", "https://harrowlight.cloud.evil.example/", false},
    {"https://harrowlight.cloud/*", "https://harrowlight.cloud/", true},
    {"https://harrowlight.cloud/*", "https://harrowlight.cloud/a/b?q=1#frag", true},
    {"https://harrowlight.cloud/*", "https://www.harrowlight.cloud/", false},
    {"https://www.harrowlight.cloud/*", "https://www.harrowlight.cloud/services", true},
    {"https://www.harrowlight.cloud/*", "https://www.harrowlight.cloud:8443/services", false},
    {"https://www.harrowlight.cloud/*", "https://a.www.harrowlight.cloud/", false},
    {"https://admin.harrowlight.cloud/*", "https://admin.harrowlight.cloud/x?y#z", true},
    {"https://admin.harrowlight.cloud/*", "https://admin.harrowlight.cloud:444/", false},
    {"https://admin.harrowlight.cloud/*", "https://other.harrowlight.cloud/", false},
    // A path written in the pattern is matched, and "/" means any path.
    {"https://harrowlight.cloud/services", "https://harrowlight.cloud/services", true},
    {"https://harrowlight.cloud/services", "https://harrowlight.cloud/other", false},
    {"https://harrowlight.cloud/", "https://harrowlight.cloud/other", true},
    // An explicit search or hash is matched; empty ones mean any.
    {"https://harrowlight.cloud/*?a=1", "https://harrowlight.cloud/x?a=1", true},
    {"https://harrowlight.cloud/*?a=1", "https://harrowlight.cloud/x?a=2", false},
    {"https://harrowlight.cloud/*?#", "https://harrowlight.cloud/x?a=2#b", true},
    {"https://harrowlight.cloud:8443/*", "https://harrowlight.cloud:8443/x", true},
    {"https://harrowlight.cloud:8443/*", "https://harrowlight.cloud/x", false},
};

TEST(UrlPattern, MatchesTheCapabilityTable) {
  for (const auto& c : kPatternCases) {
    auto pattern = config::UrlPattern::parse(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(pattern->matches(std::string_view(c.url)), c.matches) << c.pattern << " vs " << c.url;
  }
}

struct OriginCase {
  const char* url;
  bool local;
};

TEST(Origin, LocalOnlyForTheBridgeSchemeAndItsHost) {
  const OriginCase cases[] = {
      {"ipc://localhost/", true},
      {"ipc://localhost/desktop_notify", true},
      {"http://ipc.localhost/", true},
      {"https://ipc.localhost/x", true},
      {"ipc://elsewhere/", false},
      {"asset://localhost/", false},
      {"https://ipc.localhost.evil.example/", false},
      {"https://localhost/", false},
      {"https://harrowlight.cloud/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_origin(c.url, "ipc").local, c.local) << c.url;
}

struct AccessCase {
  const char* command;
  const char* page_url;
  const char* window;
  bool permitted;
};

const AccessCase kAccessCases[] = {
    {"desktop_notify", "https://harrowlight.cloud/services", "main", true},
    {"desktop_set_badge", "https://harrowlight.cloud/services?x#y", "main", true},
    {"desktop_window_focused", "https://www.harrowlight.cloud/a", "main", true},
    {"desktop_clipboard_image", "https://admin.harrowlight.cloud/a", "main", true},
    {"plugin:event|listen", "https://harrowlight.cloud/", "main", true},
    {"plugin:event|unlisten", "https://harrowlight.cloud/", "main", true},
    {"desktop_notify", "ipc://localhost/", "main", true},
    {"desktop_notify", "http://ipc.localhost/", "main", true},
    // Names are compared whole and case-sensitively.
    {"desktop_Notify", "https://harrowlight.cloud/", "main", false},
    {"desktop_notify ", "https://harrowlight.cloud/", "main", false},
    {"desktop_notif", "https://harrowlight.cloud/", "main", false},
    // Commands the capability never grants.
    {"plugin:event|emit", "https://harrowlight.cloud/", "main", false},
    {"plugin:event|emit_to", "https://harrowlight.cloud/", "main", false},
    {"plugin:window|show", "https://harrowlight.cloud/", "main", false},
    {"plugin:notification|notify", "https://harrowlight.cloud/", "main", false},
    {"plugin:opener|open_url", "https://harrowlight.cloud/", "main", false},
    {"plugin:nosuch|x", "https://harrowlight.cloud/", "main", false},
    {"plugin:__HARROWLIGHT_CHANNEL__|fetch", "https://harrowlight.cloud/", "main", false},
    // Pages outside the four patterns.
    {"desktop_notify", "https://www.harrowlight.cloud:8443/", "main", false},
    {"desktop_notify", "https://harrowlight.cloud:444/", "main", false},
    {"desktop_notify", "https://evil.harrowlight.cloud/", "main", false},
    {"desktop_notify", "http://harrowlight.cloud/", "main", false},
    {"desktop_notify", "https://example.com/", "main", false},
    {"desktop_notify", "not a url", "main", false},
    // Pop-up windows are not covered, whatever their page.
    {"desktop_notify", "https://harrowlight.cloud/", "popup-0", false},
    {"plugin:event|listen", "https://harrowlight.cloud/", "popup-0", false},
    {"desktop_notify", "ipc://localhost/", "popup-3", false},
    {"desktop_notify", "https://harrowlight.cloud/", "Main", false},
};

TEST(AccessTable, GrantsTheCapabilityExactly) {
  auto config = testing::test_config();
  auto table = AccessTable::build(config.capability, config.permission_set);
  ASSERT_TRUE(table) << table.error().message;
  for (const auto& c : kAccessCases) {
    auto origin = classify_origin(c.page_url, "ipc");
    EXPECT_EQ(table->permits(c.command, origin, {c.window, c.window}), c.permitted)
        << c.command << " from " << c.page_url << " in " << c.window;
  }
}

TEST(AccessTable, HasSixKeysOfFiveEntriesAndNoRefusals) {
  auto config = testing::test_config();
  auto table = AccessTable::build(config.capability, config.permission_set);
  ASSERT_TRUE(table);
  std::vector<std::string> keys;
  for (const auto& [key, entries] : table->allowed()) {
    keys.push_back(key);
    ASSERT_EQ(entries.size(), 5u) << key;
    EXPECT_TRUE(entries[0].local);
    for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_FALSE(entries[i].local);
    for (const auto& e : entries) {
      EXPECT_EQ(e.windows, std::vector<std::string>{"main"});
      EXPECT_TRUE(e.webviews.empty());
    }
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"desktop_clipboard_image", "desktop_notify", "desktop_set_badge",
                                            "desktop_window_focused", "plugin:event|listen", "plugin:event|unlisten"}));
  EXPECT_TRUE(table->denied().empty());
}

TEST(AccessTable, RefusalWinsOverGrantInEveryWindow) {
  auto config = testing::test_config();
  config.capability.permissions.push_back("deny-desktop-set-badge");
  auto table = AccessTable::build(config.capability, config.permission_set);
  ASSERT_TRUE(table);
  auto origin = classify_origin("https://harrowlight.cloud/", "ipc");
  EXPECT_FALSE(table->permits("desktop_set_badge", origin, {"main", "main"}));
  EXPECT_TRUE(table->permits("desktop_notify", origin, {"main", "main"}));
}

TEST(AccessTable, WebviewPatternAloneIsEnough) {
  AccessTable table;
  table.add_grant("desktop_notify", GrantEntry{true, std::nullopt, {}, {"view-*"}});
  auto local = classify_origin("ipc://localhost/", "ipc");
  EXPECT_TRUE(table.permits("desktop_notify", local, {"any", "view-1"}));
  EXPECT_FALSE(table.permits("desktop_notify", local, {"view-1", "other"}));
}

struct PermissionCase {
  const char* permission;
  std::optional<PermissionEffect> effect;  // nullopt: unknown
};

TEST(Permissions, NameExactlyOneCommand) {
  const PermissionCase cases[] = {
      {"allow-desktop-notify", PermissionEffect{true, "desktop_notify"}},
      {"deny-desktop-clipboard-image", PermissionEffect{false, "desktop_clipboard_image"}},
      {"allow-desktop-window-focused", PermissionEffect{true, "desktop_window_focused"}},
      {"event:allow-listen", PermissionEffect{true, "plugin:event|listen"}},
      {"event:deny-emit-to", PermissionEffect{false, "plugin:event|emit_to"}},
      {"allow-desktop-reboot", std::nullopt},
      {"desktop-notify", std::nullopt},
      {"event:allow-nothing", std::nullopt},
      {"window:allow-show", std::nullopt},
      {"allow-", std::nullopt},
  };
  auto config = testing::test_config();
  ASSERT_EQ(config.permission_set.size(), 8u);
  for (const auto& c : cases) {
    auto effect = permission_effect(c.permission, config.permission_set);
    ASSERT_EQ(effect.ok(), c.effect.has_value()) << c.permission;
    if (!effect) {
      EXPECT_EQ(effect.error().message, std::string("unknown permission ") + c.permission);
      continue;
    }
    EXPECT_EQ(effect->allow, c.effect->allow) << c.permission;
    EXPECT_EQ(effect->command, c.effect->command) << c.permission;
  }
}

TEST(AccessTable, UnknownPermissionFailsTheBuild) {
  auto config = testing::test_config();
  config.capability.permissions.push_back("allow-desktop-everything");
  auto table = AccessTable::build(config.capability, config.permission_set);
  ASSERT_FALSE(table);
  EXPECT_EQ(table.error().message, "unknown permission allow-desktop-everything");
}

}  // namespace
}  // namespace hl::bridge
