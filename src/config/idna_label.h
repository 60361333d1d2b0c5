#pragma once
// What each system's IDNA implementation provides to the shared domain
// processing of idna.cpp: one label at a time.
#include <string>
#include <string_view>

#include "util/result.h"

namespace hl::idna {

// One label (UTF-8) through UTS #46 ToASCII with the URL standard's options,
// lower-cased; an empty label stays empty.
Result<std::string> label_to_ascii(std::string label);

// Whether the label holds one of the four characters that UTS #46
// transitional processing maps and nontransitional processing keeps: ß,
// final sigma, ZWNJ and ZWJ.
inline bool has_deviation_character(std::string_view label) {
  for (std::string_view d : {"\xC3\x9F", "\xCF\x82", "\xE2\x80\x8C", "\xE2\x80\x8D"})
    if (label.find(d) != std::string_view::npos) return true;
  return false;
}

// Whether the UTF-8 text has a code point in the blocks of the right-to-left
// scripts (Hebrew, Arabic, Syriac, Thaana, N'Ko and their presentation forms
// and supplementary blocks).
bool has_right_to_left_block(std::string_view s);

}  // namespace hl::idna
