#pragma once
// The rules a tray with a native menu applies: which command number stands
// for which entry, how a label is written so that no letter turns into an
// access key, and how the tooltip is fitted into the notification area's
// fixed buffer.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace hl::tray {

// Menu commands are numbered from 1000 + the entry's position counted from 1,
// separators included: "open" is 1001 and "quit" 1007.
inline constexpr unsigned kFirstMenuCommand = 1000;

// The command number of the entry at `index` (0 for the top entry).
unsigned menu_command(std::size_t index);

// The index of the entry that `command` stands for: none when the number
// lies outside the menu or names a separator, which cannot be chosen.
std::optional<std::size_t> menu_entry_index(const std::vector<platform::TrayEntry>& entries, unsigned command);

// A label as a native menu shows it literally: "&" marks the next letter as
// the access key there, and no entry has one, so each "&" is doubled.
std::string literal_menu_label(std::string_view label);

// The notification area keeps a tooltip in a buffer of 128 UTF-16 units,
// the terminating zero included.
inline constexpr std::size_t kTooltipUnits = 128;

// The tooltip in UTF-16, cut to at most `capacity` - 1 units where it is
// longer: the cut never falls between the two halves of a surrogate pair.
std::u16string fitted_tooltip(std::string_view text, std::size_t capacity = kTooltipUnits);

}  // namespace hl::tray
