#include "config/url.h"

#include <gtest/gtest.h>

namespace hl::url {
namespace {

TEST(UrlParse, ReadsTheParts) {
  struct Case {
    const char* input;
    const char* scheme;
    const char* host;
    std::optional<std::uint16_t> port;
    const char* path;
    std::optional<std::string> query, fragment;
  } cases[] = {
      {"https://harrowlight.cloud/services", "https", "harrowlight.cloud", {}, "/services", {}, {}},
      {"HTTPS://Admin.HarrowLight.CLOUD:443/a?b=1#c", "https", "admin.harrowlight.cloud", {}, "/a", "b=1", "c"},
      {"https://harrowlight.cloud:8443", "https", "harrowlight.cloud", 8443, "/", {}, {}},
      {"http://harrowlight.cloud:80/", "http", "harrowlight.cloud", {}, "/", {}, {}},
      {"https://user:pw@www.harrowlight.cloud/x", "https", "www.harrowlight.cloud", {}, "/x", {}, {}},
      {"https://harrowlight.cloud./", "https", "harrowlight.cloud.", {}, "/", {}, {}},
      {"https://bücher.example/", "https", "xn--bcher-kva.example", {}, "/", {}, {}},
      {"https://xn--bcher-kva.example/", "https", "xn--bcher-kva.example", {}, "/", {}, {}},
      {"https://%61dmin.harrowlight.cloud/", "https", "admin.harrowlight.cloud", {}, "/", {}, {}},
      {"  https://harrowlight.cloud/\t ", "https", "harrowlight.cloud", {}, "/", {}, {}},
      {"https:\\\\harrowlight.cloud\\a", "https", "harrowlight.cloud", {}, "/a", {}, {}},
      {"mailto:someone@harrowlight.cloud", "mailto", "", {}, "someone@harrowlight.cloud", {}, {}},
      {"about:blank", "about", "", {}, "blank", {}, {}},
      {"data:text/html,<p>hi", "data", "", {}, "text/html,<p>hi", {}, {}},
      {"blob:https://harrowlight.cloud/1234", "blob", "", {}, "https://harrowlight.cloud/1234", {}, {}},
  };
  for (const auto& c : cases) {
    auto u = parse(c.input);
    ASSERT_TRUE(u) << c.input << ": " << u.error().message;
    EXPECT_EQ(u->scheme, c.scheme) << c.input;
    EXPECT_EQ(u->host, c.host) << c.input;
    EXPECT_EQ(u->port, c.port) << c.input;
    EXPECT_EQ(u->path, c.path) << c.input;
    EXPECT_EQ(u->query, c.query) << c.input;
    EXPECT_EQ(u->fragment, c.fragment) << c.input;
  }
}

TEST(UrlParse, KeepsCredentials) {
  auto u = parse("https://user:pw@www.harrowlight.cloud/x");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->username, "user");
  EXPECT_EQ(u->password, "pw");
}

TEST(UrlParse, RefusesWhatIsNotAnAbsoluteUrl) {
  for (const char* bad : {"", "/services", "harrowlight.cloud", "1http://x/", "https://", "https://a:99999/",
                          "https://a:8x/", "https://exa mple.com/", "https://[::1/"})
    EXPECT_FALSE(parse(bad)) << bad;
}

TEST(UrlOrigin, TupleForWebSchemesOpaqueOtherwise) {
  EXPECT_EQ(parse("https://Harrowlight.cloud:443/x")->origin(), "https://harrowlight.cloud");
  EXPECT_EQ(parse("https://harrowlight.cloud:8443/x")->origin(), "https://harrowlight.cloud:8443");
  EXPECT_EQ(parse("http://harrowlight.cloud/x")->origin(), "http://harrowlight.cloud");
  EXPECT_FALSE(parse("mailto:a@b")->origin());
  EXPECT_FALSE(parse("about:blank")->origin());
  EXPECT_FALSE(parse("ipc://localhost/x")->origin());
}

TEST(UrlHref, RoundTripsTheStartAddress) {
  EXPECT_EQ(parse("https://harrowlight.cloud/services")->href(), "https://harrowlight.cloud/services");
  EXPECT_EQ(parse("HTTPS://harrowlight.cloud:443")->href(), "https://harrowlight.cloud/");
}

}  // namespace
}  // namespace hl::url
