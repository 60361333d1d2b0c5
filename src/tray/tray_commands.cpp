#include "tray/tray_commands.h"

#include "util/utf16.h"

namespace hl::tray {

unsigned menu_command(std::size_t index) { return kFirstMenuCommand + 1 + static_cast<unsigned>(index); }

std::optional<std::size_t> menu_entry_index(const std::vector<platform::TrayEntry>& entries, unsigned command) {
  if (command <= kFirstMenuCommand || command - kFirstMenuCommand > entries.size()) return std::nullopt;
  const std::size_t index = command - kFirstMenuCommand - 1;
  if (entries[index].kind == platform::TrayEntry::Kind::separator) return std::nullopt;
  return index;
}

std::string literal_menu_label(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    if (c == '&') out += '&';
    out += c;
  }
  return out;
}

std::u16string fitted_tooltip(std::string_view text, std::size_t capacity) {
  std::u16string wide = utf16::from_utf8(text);
  if (capacity == 0) return {};
  const std::size_t limit = capacity - 1;
  if (wide.size() <= limit) return wide;
  std::size_t cut = limit;
  // A high surrogate as the last unit kept would lose its low half.
  if (cut > 0 && wide[cut - 1] >= 0xD800 && wide[cut - 1] <= 0xDBFF) --cut;
  wide.resize(cut);
  return wide;
}

}  // namespace hl::tray
