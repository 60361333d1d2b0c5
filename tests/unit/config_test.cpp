#include "config/config.h"

#include <gtest/gtest.h>

#include "config/build_settings.h"

namespace hl::config {
namespace {

TEST(Config, DerivedFromTheApexDomain) {
  struct Case {
    const char* apex;
    const char* identifier;
    const char* start;
  } cases[] = {
      {"harrowlight.cloud", "cloud.harrowlight.desktop", "https://harrowlight.cloud/services"},
      {"console.example.co.kr", "kr.co.example.console.desktop", "https://console.example.co.kr/services"},
      {"localhost", "localhost.desktop", "https://localhost/services"},
  };
  for (const auto& c : cases) {
    auto config = build(c.apex, "https://r.test/desktop/latest.json", "key");
    ASSERT_TRUE(config) << c.apex;
    EXPECT_EQ(config->identifier, c.identifier);
    EXPECT_EQ(config->start_url, c.start);
    EXPECT_EQ(config->service_hosts[0], c.apex);
    EXPECT_EQ(config->service_hosts[1], std::string("www.") + c.apex);
    EXPECT_EQ(config->service_hosts[2], std::string("admin.") + c.apex);
  }
}

TEST(Config, ShippedRecord) {
  auto config = build_default();
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->product_name, "Harrowlight");
  EXPECT_EQ(config->version, (SemVer{0, 1, 4, "", ""}));
  EXPECT_EQ(config->version.to_string(), "0.1.4");
  EXPECT_EQ(config->package_name, "harrowlight-desktop");
  EXPECT_EQ(config->package_description, "Harrowlight 데스크톱 앱 (콘솔을 띄우고 트레이에서 알림을 받는다)");
  EXPECT_EQ(config->identifier, identifier_for(HARROWLIGHT_APEX_DOMAIN));
  EXPECT_EQ(config->main_window.label, "main");
  EXPECT_EQ(config->main_window.width, 1280);
  EXPECT_EQ(config->main_window.height, 840);
  EXPECT_EQ(config->main_window.min_width, 880);
  EXPECT_EQ(config->main_window.min_height, 560);
  EXPECT_FALSE(config->main_window.visible);
  EXPECT_EQ(config->window_state_file, ".window-state.json");
  EXPECT_EQ(config->autostart_args, std::vector<std::string>{"--hidden"});
  EXPECT_EQ(config->permission_set.size(), 8u);
}

TEST(Config, DefaultDeploymentSettingsHaveTheirForms) {
  // Only meaningful for a build with the shipped defaults.
  if (std::string(HARROWLIGHT_APEX_DOMAIN) != "harrowlight.cloud") GTEST_SKIP();
  auto config = build_default().value();
  EXPECT_EQ(config.identifier, "cloud.harrowlight.desktop");
  EXPECT_EQ(config.identifier.size(), 25u);
  ASSERT_EQ(config.updater.endpoints.size(), 1u);
  const std::string& endpoint = config.updater.endpoints[0];
  EXPECT_EQ(endpoint.size(), 115u);
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
  EXPECT_TRUE(endpoint.ends_with("/desktop/latest.json"));
  EXPECT_EQ(endpoint.find('{'), std::string::npos);
  EXPECT_EQ(config.updater.pubkey.size(), 152u);
}

TEST(Config, CapabilityCoversTheServiceHostsOnly) {
  auto config = build("harrowlight.cloud", "https://r.test/desktop/latest.json", "key").value();
  EXPECT_EQ(config.capability.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(config.capability.local);
  EXPECT_EQ(config.capability.remote_urls,
            (std::vector<std::string>{"https://harrowlight.cloud", "https://harrowlight.cloud/*",
                                      "https://www.harrowlight.cloud/*", "https://admin.harrowlight.cloud/*"}));
}

TEST(Config, PluginSettingsCarryOnlyTheUpdater) {
  auto config = build("harrowlight.cloud", "https://r.test/desktop/latest.json", "a2V5").value();
  EXPECT_EQ(config.plugin_settings(), nlohmann::json::parse(R"({"updater":{"endpoints":["https://r.test/desktop/latest.json"],
            "pubkey":"a2V5","windows":{"installMode":"passive"}}})"));
}

TEST(SemVer, ParsesAndOrders) {
  EXPECT_FALSE(SemVer::parse("0.1"));
  EXPECT_FALSE(SemVer::parse("01.1.4"));
  EXPECT_FALSE(SemVer::parse("0.1.4-"));
  EXPECT_FALSE(SemVer::parse("v0.1.4"));
  EXPECT_FALSE(SemVer::parse("0.1.4-01"));
  struct Case {
    const char* lower;
    const char* higher;
  } order[] = {{"0.1.4", "0.1.5"},         {"0.1.4", "0.2.0"},          {"0.9.9", "1.0.0"},
               {"1.0.0-alpha", "1.0.0"},   {"1.0.0-alpha", "1.0.0-alpha.1"}, {"1.0.0-alpha.1", "1.0.0-beta"},
               {"1.0.0-2", "1.0.0-10"},    {"1.0.0-10", "1.0.0-a"},     {"0.1.4", "0.1.10"}};
  for (const auto& c : order) {
    auto a = SemVer::parse(c.lower), b = SemVer::parse(c.higher);
    ASSERT_TRUE(a && b) << c.lower << " " << c.higher;
    EXPECT_LT(*a, *b) << c.lower << " < " << c.higher;
  }
  EXPECT_EQ(*SemVer::parse("1.0.0+build.1"), *SemVer::parse("1.0.0+build.2"));
}

}  // namespace
}  // namespace hl::config
