#pragma once
// URL patterns of the capability, written in the URL Pattern standard's
// constructor-string syntax ("https://host/path?search#hash"). Components are
// literal text with "*" wildcards. A missing or empty search or hash becomes
// "*"; a missing or empty path, or "/", becomes "*". Credentials not written
// match anything; a port not written matches only the scheme's default port.
#include <string>
#include <string_view>

#include "config/url.h"
#include "util/result.h"

namespace hl::config {

class UrlPattern {
 public:
  static Result<UrlPattern> parse(std::string_view text);
  bool matches(const url::Url& url) const;
  bool matches(std::string_view url_text) const;
  const std::string& text() const { return text_; }

  std::string protocol, username = "*", password = "*", hostname, port, pathname, search, hash;

 private:
  std::string text_;
};

// Glob match where "*" stands for any run of characters, everything else literal.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace hl::config
