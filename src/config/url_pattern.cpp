#include "config/url_pattern.h"

#include <algorithm>
#include <cctype>

namespace hl::config {

bool glob_match(std::string_view p, std::string_view t) {
  std::size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ti;
    } else if (pi < p.size() && p[pi] == t[ti]) {
      ++pi;
      ++ti;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

Result<UrlPattern> UrlPattern::parse(std::string_view text) {
  UrlPattern p;
  p.text_ = std::string(text);
  auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return make_error("URL pattern needs a scheme and a host: " + p.text_);
  p.protocol = std::string(text.substr(0, sep));
  for (char c : p.protocol)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.' && c != '*')
      return make_error("invalid scheme in URL pattern: " + p.text_);
  std::transform(p.protocol.begin(), p.protocol.end(), p.protocol.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string_view rest = text.substr(sep + 3);

  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    p.hash = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    p.search = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  p.pathname = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    auto userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    auto c = userinfo.find(':');
    p.username = std::string(userinfo.substr(0, c));
    p.password = c == std::string_view::npos ? "" : std::string(userinfo.substr(c + 1));
  }
  if (auto c = authority.rfind(':'); c != std::string_view::npos && authority.find(']', c) == std::string_view::npos) {
    p.port = std::string(authority.substr(c + 1));
    authority = authority.substr(0, c);
    for (char ch : p.port)
      if (!std::isdigit(static_cast<unsigned char>(ch)) && ch != '*') return make_error("invalid port in URL pattern: " + p.text_);
    if (auto def = url::default_port(p.protocol); def && p.port == std::to_string(*def)) p.port.clear();
  }
  if (authority.empty()) return make_error("URL pattern needs a host: " + p.text_);
  p.hostname = std::string(authority);
  std::transform(p.hostname.begin(), p.hostname.end(), p.hostname.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

  if (p.search.empty()) p.search = "*";
  if (p.hash.empty()) p.hash = "*";
  if (p.pathname.empty() || p.pathname == "/") p.pathname = "*";
  return p;
}

bool UrlPattern::matches(const url::Url& u) const {
  std::string port_text = u.port ? std::to_string(*u.port) : std::string();
  return glob_match(protocol, u.scheme) && glob_match(username, u.username) &&
         glob_match(password, u.password) && glob_match(hostname, u.host) &&
         glob_match(port, port_text) && glob_match(pathname, u.path) &&
         glob_match(search, u.query.value_or("")) && glob_match(hash, u.fragment.value_or(""));
}

bool UrlPattern::matches(std::string_view url_text) const {
  auto u = url::parse(url_text);
  return u && matches(*u);
}

}  // namespace hl::config
