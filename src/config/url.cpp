#include "config/url.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace hl::url {
namespace {

constexpr std::array<std::string_view, 6> kSpecial{"ftp", "file", "http", "https", "ws", "wss"};

bool is_special(std::string_view scheme) {
  return std::find(kSpecial.begin(), kSpecial.end(), scheme) != kSpecial.end();
}

std::string_view trim_c0_and_space(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

std::string strip_tab_newline(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Domain to ASCII: lower case, internationalised labels through IDNA (UTS #46).
Result<std::string> domain_to_ascii(std::string_view raw) {
  std::string decoded = percent_decode(raw);
  bool ascii = std::all_of(decoded.begin(), decoded.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string host;
  if (ascii) {
    host = decoded;
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  } else {
    char* out = nullptr;
    int rc = idn2_to_ascii_8z(decoded.c_str(), &out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (rc != IDN2_OK) return make_error("invalid international domain name");
    host = out;
    idn2_free(out);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  if (host.empty()) return make_error("empty host");
  for (char c : host) {
    // Forbidden domain code points of the URL standard.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '#' || c == '%' || c == '/' ||
        c == ':' || c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' ||
        c == ']' || c == '^' || c == '|')
      return make_error("forbidden host code point");
  }
  return host;
}

}  // namespace

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

Result<Url> parse(std::string_view raw_input) {
  std::string input = strip_tab_newline(trim_c0_and_space(raw_input));
  std::string_view in = input;

  // Scheme.
  std::size_t colon = in.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(in[0])))
    return make_error("relative URL without a base");
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return make_error("invalid scheme");
  }
  Url url;
  url.scheme = std::string(in.substr(0, colon));
  std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  url.special = is_special(url.scheme);
  std::string_view rest = in.substr(colon + 1);

  // Fragment and query come off the end first.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  auto is_slash = [&](char c) { return c == '/' || (url.special && c == '\\'); };
  bool has_authority = false;
  if (url.special && url.scheme != "file") {
    // Special schemes ignore any number of slashes before the authority.
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    has_authority = true;
  } else if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    rest.remove_prefix(2);
    has_authority = true;
  }

  if (has_authority) {
    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end])) ++end;
    std::string_view authority = rest.substr(0, end);
    rest = rest.substr(end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      authority = authority.substr(at + 1);
      auto c = userinfo.find(':');
      url.username = std::string(userinfo.substr(0, c));
      if (c != std::string_view::npos) url.password = std::string(userinfo.substr(c + 1));
    }
    std::string_view host = authority;
    std::string_view port;
    if (!host.empty() && host.front() == '[') {
      auto close = host.find(']');
      if (close == std::string_view::npos) return make_error("unclosed IPv6 address");
      port = host.substr(close + 1);
      host = host.substr(0, close + 1);
      if (!port.empty()) {
        if (port.front() != ':') return make_error("invalid port");
        port.remove_prefix(1);
      }
    } else if (auto pc = host.rfind(':'); pc != std::string_view::npos) {
      port = host.substr(pc + 1);
      host = host.substr(0, pc);
    }
    if (!port.empty()) {
      unsigned long value = 0;
      for (char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return make_error("invalid port");
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) return make_error("port out of range");
      }
      if (default_port(url.scheme) != static_cast<std::uint16_t>(value))
        url.port = static_cast<std::uint16_t>(value);
    }
    if (host.empty()) {
      if (url.special && url.scheme != "file") return make_error("empty host");
    } else if (host.front() == '[') {
      url.host = std::string(host);
      std::transform(url.host.begin(), url.host.end(), url.host.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    } else if (url.special) {
      auto ascii = domain_to_ascii(host);
      if (!ascii) return ascii.error();
      url.host = std::move(ascii).value();
    } else {
      url.host = std::string(host);  // opaque host, kept as written
    }
  }

  url.path = std::string(rest);
  if (url.special) {
    std::replace(url.path.begin(), url.path.end(), '\\', '/');
    if (url.path.empty()) url.path = "/";
  }
  return url;
}

std::optional<std::string> Url::origin() const {
  if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss" && scheme != "ftp")
    return std::nullopt;
  std::string o = scheme + "://" + host;
  if (port) o += ":" + std::to_string(*port);
  return o;
}

std::string Url::href() const {
  std::string s = scheme + ":";
  if (!host.empty() || (special && scheme != "file")) {
    s += "//";
    if (!username.empty() || !password.empty()) {
      s += username;
      if (!password.empty()) s += ":" + password;
      s += "@";
    }
    s += host;
    if (port) s += ":" + std::to_string(*port);
  }
  s += path;
  if (query) s += "?" + *query;
  if (fragment) s += "#" + *fragment;
  return s;
}

}  // namespace hl::url
