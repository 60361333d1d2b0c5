#include <gtest/gtest.h>

#include <map>

#include "config/semver.h"
#include "update/check.h"
#include "update/manifest.h"

namespace hl::update {
namespace {

using config::SemVer;

SemVer v(const char* text) { return *SemVer::parse(text); }

TEST(UpdateVersionOrder, RanksByPrecedenceThenBuild) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  const Case cases[] = {
      {"0.1.4", "0.1.5-beta.1"},
      {"0.1.4-rc.1", "0.1.4"},
      {"0.1.4", "0.1.5"},
      {"0.1.9", "0.1.10"},
      {"0.9.9", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"1.0.0-rc.1", "1.0.0"},
      {"1.0.0-RC", "1.0.0-rc"},  // ASCII order: upper case first
      {"1.0.0", "1.0.0+build"},
      {"1.0.0+build.2", "1.0.0+build.11"},
      {"1.0.0+1", "1.0.0+a"},
      {"1.0.0-rc.1+zzz", "1.0.0"},  // build metadata only breaks ties
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
    EXPECT_TRUE(config::compare_with_build(v(c.lower), v(c.higher)) < 0);
    EXPECT_TRUE(config::compare_with_build(v(c.higher), v(c.lower)) > 0);
  }
  EXPECT_TRUE(config::compare_with_build(v("1.0.0+b"), v("1.0.0+b")) == 0);
  EXPECT_TRUE(config::identical(v("1.0.0-rc.1+b"), v("1.0.0-rc.1+b")));
  EXPECT_FALSE(config::identical(v("1.0.0+b"), v("1.0.0+c")));
}

TEST(UpdateManifest, RFC3339Dates) {
  for (const char* good : {"2026-12-01T09:30:00Z", "2026-12-01t09:30:00z", "2026-12-01 09:30:00+09:00",
                           "2024-02-29T23:59:60.123456-05:30"}) {
    EXPECT_TRUE(is_rfc3339(good)) << good;
  }
  for (const char* bad : {"", "2026-12-01", "2026-12-01T09:30:00", "2026-13-01T00:00:00Z", "2025-02-29T00:00:00Z",
                          "2026-12-01T24:00:00Z", "2026-12-01T09:30:00.Z", "2026-12-01T09:30:00+0900",
                          "2026-12-01T09:30:00Z ", "26-12-01T09:30:00Z", "Mon, 01 Dec 2026 09:30:00 GMT"}) {
    EXPECT_FALSE(is_rfc3339(bad)) << bad;
  }
}

TEST(UpdateManifest, ValidatesLikeTheTable) {
  const char* entry = R"({"url":"https://r.example/a.exe","signature":"c2ln"})";
  struct Case {
    std::string json;
    bool valid;
    const char* version;  // canonical version when valid
  };
  const Case cases[] = {
      {R"({"version":"0.1.5","url":"https://r.example/a","signature":"s"})", true, "0.1.5"},
      {R"({"version":"v0.1.5","url":"https://r.example/a","signature":"s"})", true, "0.1.5"},
      {R"({"version":"vv0.1.5-rc.1+b7","url":"https://r.example/a","signature":"s"})", true, "0.1.5-rc.1+b7"},
      {R"({"name":"0.2.0","url":"https://r.example/a","signature":"s"})", true, "0.2.0"},
      {R"({"version":"0.2.0","name":"junk","url":"https://r.example/a","signature":"s"})", true, "0.2.0"},
      {R"({"version":"0.1.5","platforms":{"linux-x86_64":)" + std::string(entry) + "}}", true, "0.1.5"},
      // With "platforms", the top level needs neither "url" nor "signature".
      {R"({"version":"0.1.5","url":7,"platforms":{}})", true, "0.1.5"},
      {R"({"version":"0.1.5","pub_date":"2026-12-01T09:30:00+09:00","notes":"n","url":"https://r.example/a","signature":"s"})",
       true, "0.1.5"},
      {R"({"url":"https://r.example/a","signature":"s"})", false, nullptr},
      {R"({"version":5,"url":"https://r.example/a","signature":"s"})", false, nullptr},
      {R"({"version":"0.1","url":"https://r.example/a","signature":"s"})", false, nullptr},
      {R"({"version":"x0.1.5","url":"https://r.example/a","signature":"s"})", false, nullptr},
      {R"({"version":"0.1.5","pub_date":"yesterday","url":"https://r.example/a","signature":"s"})", false, nullptr},
      {R"({"version":"0.1.5","url":"https://r.example/a"})", false, nullptr},
      {R"({"version":"0.1.5","signature":"s"})", false, nullptr},
      {R"({"version":"0.1.5","url":"/relative/a","signature":"s"})", false, nullptr},
      {R"({"version":"0.1.5","platforms":[]})", false, nullptr},
      // An entry for another platform without its signature rejects the whole manifest.
      {R"({"version":"0.1.5","platforms":{"linux-x86_64":)" + std::string(entry) +
           R"(,"darwin-aarch64":{"url":"https://r.example/b"}}})",
       false, nullptr},
      {R"({"version":"0.1.5","platforms":{"linux-x86_64":"https://r.example/a"}})", false, nullptr},
      {R"(["0.1.5"])", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto json = nlohmann::json::parse(c.json);
    auto m = read_manifest(json);
    ASSERT_EQ(m.ok(), c.valid) << (m ? "" : m.error().message);
    if (c.valid) {
      EXPECT_EQ(m->version.to_string(), c.version);
    }
  }
}

RunningContext linux_context(std::string kind = "deb") {
  return RunningContext{v("0.1.4"), "linux", "x86_64", std::move(kind), "Harrowlight", {"--hidden"}};
}

TEST(UpdatePlatformKeys, InstallerKeyFirstThenPlain) {
  EXPECT_EQ(platform_keys(linux_context("deb")), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
  EXPECT_EQ(platform_keys(RunningContext{v("0.1.4"), "windows", "x86_64", "nsis", "Harrowlight", {}}),
            (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_EQ(platform_keys(linux_context("unknown")), (std::vector<std::string>{"linux-x86_64"}));
  EXPECT_EQ(platform_keys(linux_context("")), (std::vector<std::string>{"linux-x86_64"}));
}

TEST(UpdatePlatformKeys, ThisBuildsContext) {
  auto config = config::build_default();
  ASSERT_TRUE(config);
  // The system this test was built for, and a package kind of that system.
  const std::string os = HL_BUILD_OS, kind = HL_BUILD_PACKAGE_KIND;
  auto ctx = running_context(*config, kind, {"--hidden"});
  EXPECT_EQ(ctx.current_version.to_string(), "0.1.4");
  EXPECT_EQ(ctx.product_name, "Harrowlight");
  EXPECT_EQ(ctx.os, os);
  EXPECT_EQ(ctx.arch, "x86_64");
  EXPECT_EQ(platform_keys(ctx), (std::vector<std::string>{os + "-x86_64-" + kind, os + "-x86_64"}));
  // The built-in endpoint and key make a checker.
  auto checker = make_checker(config->updater, ctx);
  ASSERT_TRUE(checker) << checker.error().message;
  EXPECT_EQ(checker->endpoints, config->updater.endpoints);
}

TEST(UpdatePlaceholders, BothFormsReplaced) {
  auto ctx = linux_context("appimage");
  EXPECT_EQ(replace_placeholders("https://r.example/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/latest.json"
                                 "?v={{current_version}}&b={{bundle_type}}&again={{target}}",
                                 ctx),
            "https://r.example/linux/x86_64/latest.json?v=0.1.4&b=appimage&again=linux");
  EXPECT_EQ(replace_placeholders("https://r.example/{{bundle_type}}", linux_context("unknown")),
            "https://r.example/unknown");
  ctx.current_version = v("1.0.0-rc.1+build.5");
  EXPECT_EQ(replace_placeholders("https://r.example/%7B%7Bcurrent_version%7D%7D", ctx),
            "https://r.example/1.0.0-rc.1%2Bbuild.5");
  EXPECT_EQ(encode_version_for_address("a\x01+\xC3\xA9"), "a%01%2B%C3%A9");
  EXPECT_EQ(replace_placeholders("https://r.example/desktop/latest.json", ctx), "https://r.example/desktop/latest.json");
}

// A release server of answers by address; every request is recorded.
struct FakeServer {
  std::map<std::string, Result<HttpAnswer>> answers;
  std::vector<std::pair<std::string, std::string>> requests;
  Fetcher fetcher() {
    return [this](const std::string& address, const std::string& accept) -> Result<HttpAnswer> {
      requests.emplace_back(address, accept);
      auto it = answers.find(address);
      if (it == answers.end()) return HttpAnswer{404, "not found"};
      return it->second;
    };
  }
};

Checker make(std::vector<std::string> endpoints, RunningContext ctx = linux_context()) {
  config::UpdaterSettings settings{std::move(endpoints), "cHVia2V5", "passive"};
  auto checker = make_checker(settings, std::move(ctx));
  EXPECT_TRUE(checker.ok());
  return *checker;
}

std::string manifest(const std::string& version, const std::string& platforms) {
  return R"({"version":")" + version + R"(","notes":"n","pub_date":"2026-12-01T09:30:00Z","platforms":{)" +
         platforms + "}}";
}
const std::string deb_entry = R"("linux-x86_64-deb":{"url":"https://r.example/h.deb","signature":"c2lnLWRlYg=="})";
const std::string plain_entry = R"("linux-x86_64":{"url":"https://r.example/h.tgz","signature":"c2lnLXBsYWlu"})";

TEST(UpdateCheckSetup, RefusesWhatCannotWork) {
  RunningContext ctx = linux_context();
  EXPECT_FALSE(make_checker(config::UpdaterSettings{{}, "k", "passive"}, ctx));
  EXPECT_FALSE(make_checker(config::UpdaterSettings{{"http://r.example/latest.json"}, "k", "passive"}, ctx));
  EXPECT_FALSE(make_checker(config::UpdaterSettings{{"not an address"}, "k", "passive"}, ctx));
  EXPECT_FALSE(make_checker(config::UpdaterSettings{{"https://r.example/l.json"}, "k", "loud"}, ctx));
  EXPECT_TRUE(make_checker(config::UpdaterSettings{{"https://r.example/l.json"}, "k", "basicUi"}, ctx));
}

TEST(UpdateCheck, NewerReleaseGivesDescriptor) {
  FakeServer server;
  server.answers.emplace("https://r.example/latest.json",
                         HttpAnswer{200, manifest("v0.1.5", deb_entry + "," + plain_entry)});
  auto result = check(make({"https://r.example/latest.json"}), server.fetcher());
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(result->has_value());
  const UpdateDescriptor& d = **result;
  EXPECT_EQ(d.version, "0.1.5");
  EXPECT_EQ(d.current_version, "0.1.4");
  EXPECT_EQ(d.url, "https://r.example/h.deb");  // the installer key wins
  EXPECT_EQ(d.signature, "c2lnLWRlYg==");
  EXPECT_EQ(d.notes, "n");
  EXPECT_EQ(d.pub_date, "2026-12-01T09:30:00Z");
  EXPECT_EQ(d.product_name, "Harrowlight");
  EXPECT_EQ(d.pubkey, "cHVia2V5");
  EXPECT_EQ(d.install_mode, InstallMode::passive);
  EXPECT_EQ(d.args, (std::vector<std::string>{"--hidden"}));
  EXPECT_TRUE(d.relaunch);
  EXPECT_TRUE(d.headers.empty());
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(server.requests[0].second, "application/json");
}

TEST(UpdateCheck, DecisionAndEntryChoice) {
  struct Case {
    std::string name;
    std::string body;
    enum { newer, not_newer, error } outcome;
    std::string url;
  };
  const std::string top = R"("url":"https://r.example/top","signature":"c2ln")";
  const Case cases[] = {
      {"plain key only", manifest("0.1.5", plain_entry), Case::newer, "https://r.example/h.tgz"},
      {"both keys", manifest("0.1.5", plain_entry + "," + deb_entry), Case::newer, "https://r.example/h.deb"},
      {"pre-release of next patch", manifest("0.1.5-beta.1", deb_entry), Case::newer, "https://r.example/h.deb"},
      {"same version", manifest("0.1.4", deb_entry), Case::not_newer, ""},
      {"lower version", manifest("0.1.3", deb_entry), Case::not_newer, ""},
      {"pre-release of running", manifest("0.1.4-rc.1", deb_entry), Case::not_newer, ""},
      {"build metadata breaks the tie", manifest("0.1.4+hotfix", deb_entry), Case::newer, "https://r.example/h.deb"},
      {"no entry, newer", manifest("0.1.5", R"("windows-x86_64":{"url":"https://r.example/w","signature":"s"})"),
       Case::error, ""},
      {"no entry, not newer", manifest("0.1.4", R"("windows-x86_64":{"url":"https://r.example/w","signature":"s"})"),
       Case::not_newer, ""},
      {"top level serves every platform", R"({"version":"0.2.0",)" + top + "}", Case::newer, "https://r.example/top"},
      {"platforms win over top level", R"({"version":"0.2.0",)" + top + R"(,"platforms":{)" + plain_entry + "}}",
       Case::newer, "https://r.example/h.tgz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    server.answers.emplace("https://r.example/l.json", HttpAnswer{200, c.body});
    auto result = check(make({"https://r.example/l.json"}), server.fetcher());
    switch (c.outcome) {
      case Case::newer:
        ASSERT_TRUE(result && result->has_value()) << (result ? "no newer release" : result.error().message);
        EXPECT_EQ((*result)->url, c.url);
        break;
      case Case::not_newer:
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_FALSE(result->has_value());
        break;
      case Case::error: EXPECT_FALSE(result); break;
    }
  }
}

TEST(UpdateCheck, EndpointList) {
  const std::string good = manifest("0.1.5", deb_entry);
  const std::string invalid = R"({"version":"0.1.5"})";
  struct Case {
    std::string name;
    std::vector<Result<HttpAnswer>> answers;  // for endpoints e0, e1, e2
    enum { newer, not_newer, error } outcome;
    std::size_t requests;
  };
  auto no_answer = [] { return Result<HttpAnswer>(make_error("connection refused")); };
  const Case cases[] = {
      {"204 ends at once", {HttpAnswer{204, ""}, HttpAnswer{200, good}}, Case::not_newer, 1},
      {"404 only", {HttpAnswer{404, ""}}, Case::error, 1},
      {"404 then good", {HttpAnswer{404, ""}, HttpAnswer{200, good}}, Case::newer, 2},
      {"500 then 204", {HttpAnswer{500, ""}, HttpAnswer{204, ""}}, Case::not_newer, 2},
      {"transport failure then good", {no_answer(), HttpAnswer{200, good}}, Case::newer, 2},
      {"transport failure only", {no_answer()}, Case::error, 1},
      {"not JSON stops the check", {HttpAnswer{200, "<html>"}, HttpAnswer{200, good}}, Case::error, 1},
      {"invalid manifest then good", {HttpAnswer{200, invalid}, HttpAnswer{200, good}}, Case::newer, 2},
      {"invalid manifest then 404", {HttpAnswer{200, invalid}, HttpAnswer{404, ""}}, Case::error, 2},
      {"good stops trying", {HttpAnswer{299, good}, HttpAnswer{200, invalid}, HttpAnswer{200, invalid}}, Case::newer,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    std::vector<std::string> endpoints;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      endpoints.push_back("https://r" + std::to_string(i) + ".example/l.json");
      server.answers.emplace(endpoints.back(), c.answers[i]);
    }
    auto result = check(make(endpoints), server.fetcher());
    EXPECT_EQ(server.requests.size(), c.requests);
    switch (c.outcome) {
      case Case::newer: EXPECT_TRUE(result && result->has_value()); break;
      case Case::not_newer: EXPECT_TRUE(result && !result->has_value()); break;
      case Case::error: EXPECT_FALSE(result); break;
    }
  }
}

TEST(UpdateCheck, RemembersTheLastErrorOrReportsNoRelease) {
  FakeServer server;
  server.answers.emplace("https://a.example/l.json", Result<HttpAnswer>(make_error("connection refused")));
  auto result = check(make({"https://a.example/l.json", "https://b.example/l.json"}), server.fetcher());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "connection refused");

  FakeServer empty;
  result = check(make({"https://b.example/l.json"}), empty.fetcher());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "no release found");
}

TEST(UpdateCheck, RequestsTheAddressWithPlaceholdersFilledIn) {
  FakeServer server;
  auto checker = make({"https://r.example/{{target}}/latest.json?v={{current_version}}&k={{bundle_type}}"});
  (void)check(checker, server.fetcher());
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(server.requests[0].first, "https://r.example/linux/latest.json?v=0.1.4&k=deb");
}

}  // namespace
}  // namespace hl::update
