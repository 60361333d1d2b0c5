#include "update/manifest.h"

#include "config/url.h"

namespace hl::update {
namespace {

bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// A member that may be absent or null; anything but a string is an error.
Result<std::optional<std::string>> optional_string(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return make_error(std::string("\"") + key + "\" is not a string");
  return std::optional<std::string>{it->get<std::string>()};
}

Result<PlatformEntry> read_entry(const nlohmann::json& object, const std::string& where) {
  if (!object.is_object()) return make_error(where + " is not an object");
  auto url = optional_string(object, "url");
  if (!url) return url.error();
  auto signature = optional_string(object, "signature");
  if (!signature) return signature.error();
  if (!*url) return make_error(where + " has no \"url\"");
  if (!*signature) return make_error(where + " has no \"signature\"");
  auto parsed = url::parse(**url);
  if (!parsed) return make_error(where + " has an invalid \"url\": " + parsed.error().message);
  return PlatformEntry{std::move(**url), std::move(**signature)};
}

}  // namespace

std::string_view strip_v(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

bool is_rfc3339(std::string_view s) {
  // full-date "T" partial-time time-offset
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day))
    return false;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return false;
  if (!digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second))
    return false;
  if (hour > 23 || minute > 59 || second > 60) return false;
  std::size_t pos = 19;
  if (s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  if (pos >= s.size()) return false;
  if (s[pos] == 'Z' || s[pos] == 'z') return pos + 1 == s.size();
  if (s[pos] != '+' && s[pos] != '-') return false;
  int off_hour, off_minute;
  if (!digits(s, pos + 1, 2, off_hour) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
      !digits(s, pos + 4, 2, off_minute))
    return false;
  return off_hour <= 23 && off_minute <= 59 && pos + 6 == s.size();
}

Result<Manifest> read_manifest(const nlohmann::json& json) {
  if (!json.is_object()) return make_error("the manifest is not a JSON object");
  Manifest m;

  // "name" stands in for a missing "version".
  auto version = optional_string(json, "version");
  if (!version) return version.error();
  if (!*version) {
    auto name = optional_string(json, "name");
    if (!name) return name.error();
    version = std::move(name);
  }
  if (!*version) return make_error("the manifest has no \"version\"");
  auto parsed = config::SemVer::parse(strip_v(**version));
  if (!parsed) return make_error("invalid version: " + parsed.error().message);
  m.version = std::move(*parsed);

  auto notes = optional_string(json, "notes");
  if (!notes) return notes.error();
  m.notes = std::move(*notes);

  auto pub_date = optional_string(json, "pub_date");
  if (!pub_date) return pub_date.error();
  if (*pub_date && !is_rfc3339(**pub_date)) return make_error("invalid \"pub_date\"");
  m.pub_date = std::move(*pub_date);

  auto platforms = json.find("platforms");
  if (platforms != json.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return make_error("\"platforms\" is not an object");
    // Every entry is read, also those for other platforms.
    std::map<std::string, PlatformEntry> entries;
    for (auto& [key, value] : platforms->items()) {
      auto entry = read_entry(value, "platform entry \"" + key + "\"");
      if (!entry) return entry.error();
      entries.emplace(key, std::move(*entry));
    }
    m.platforms = std::move(entries);
  } else {
    auto entry = read_entry(json, "the manifest");
    if (!entry) return entry.error();
    m.top_level = std::move(*entry);
  }
  return m;
}

}  // namespace hl::update
