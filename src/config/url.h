#pragma once
// A URL parser for the addresses the shell judges: navigation targets, page
// origins and the capability's patterns. It follows the WHATWG URL standard
// for what those decisions read (scheme, credentials, host, port, path, query,
// fragment, origin); hosts come out lower case with internationalised names in
// their ASCII form, and a special scheme's default port is dropped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace hl::url {

struct Url {
  std::string scheme;  // lower case, without the ':'
  std::string username;
  std::string password;
  std::string host;  // empty when the URL has no host
  std::optional<std::uint16_t> port;  // absent when not written or the scheme's default
  std::string path;
  std::optional<std::string> query;     // without the '?'
  std::optional<std::string> fragment;  // without the '#'
  bool special = false;  // http, https, ws, wss, ftp or file

  // "scheme://host[:port]" for http(s), ws(s) and ftp; nullopt for an opaque origin.
  std::optional<std::string> origin() const;
  std::string href() const;
};

Result<Url> parse(std::string_view input);

// Decodes %XX escapes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// Default port of a special scheme, if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace hl::url
