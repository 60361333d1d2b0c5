// The IDNA interface over libidn2, which implements IDNA2008 and UTS #46 but
// not quite with the URL standard's options: the workarounds below make up
// the difference.
#include <idn2.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/ascii.h"
#include "config/idna.h"
#include "config/idna_label.h"

namespace hl::idna {
namespace {

using ascii::has_alabel_prefix;
using ascii::is_ascii;
using ascii::is_digit;
using ascii::to_lower;


int idn2_label(const std::string& label, int flags, std::string& out) {
  char* result = nullptr;
  int rc = idn2_to_ascii_8z(label.c_str(), &result, flags);
  std::unique_ptr<char, void (*)(void*)> owner(result, idn2_free);
  if (rc == IDN2_OK) out = result;
  return rc;
}


// libidn2 always applies the IDNA2008 hyphen rules to labels with non-ASCII
// characters. Punycode places the ASCII characters of a label, in order,
// before its encoded part, and "+" occupies the same positions as "-" and
// shares its bidirectional class; so the label is encoded with its hyphens as
// "+" and they are put back afterwards. libidn2 checks the bidirectional
// rules only while verifying an A-label, which "+" rules out, so labels of
// right-to-left scripts are not encoded this way and stay refused.
int idn2_label_with_hyphens(const std::string& label, int mode, std::string& out) {
  // Other ASCII characters would make an A-label that libidn2 cannot read back.
  bool plain_ascii = std::all_of(label.begin(), label.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 || is_digit(c) || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
  });
  if (!plain_ascii || has_right_to_left_block(label)) return IDN2_HYPHEN_STARTEND;
  std::string swapped = label;
  std::replace(swapped.begin(), swapped.end(), '-', '+');
  int rc = idn2_label(swapped, IDN2_NFC_INPUT | mode | IDN2_NO_ALABEL_ROUNDTRIP, out);
  if (rc != IDN2_OK) return rc;
  // A "+" that the mapping made from another character cannot be told apart.
  if (std::count(out.begin(), out.end(), '+') != std::count(label.begin(), label.end(), '-'))
    return IDN2_HYPHEN_STARTEND;
  std::replace(out.begin(), out.end(), '+', '-');
  return IDN2_OK;
}

}  // namespace

// One label through UTS #46 with the URL standard's options: nontransitional
// processing, CheckBidi and CheckJoiners on; CheckHyphens, UseSTD3ASCIIRules
// and VerifyDnsLength off.
//
// libidn2 does not offer those options as such. Its nontransitional mode also
// applies IDNA2008's stricter repertoire (it refuses "☃", which UTS #46
// allows), while its transitional mode validates against UTS #46 and differs
// from nontransitional processing only on the four deviation characters; so
// labels without them go through the transitional mode. Its hyphen rules are
// worked around above. Empty labels never reach it.
//
// A known gap: that mode does not apply the bidirectional rule to U-labels,
// so a label that mixes left-to-right letters with right-to-left ones (such
// as "a" followed by Hebrew alef) is encoded where CheckBidi would refuse it.
Result<std::string> label_to_ascii(std::string label) {
  if (label.empty()) return label;
  std::transform(label.begin(), label.end(), label.begin(), to_lower);
  // UTS #46 leaves ASCII labels as they are, except that an A-label must
  // decode to a valid one.
  if (is_ascii(label) && !has_alabel_prefix(label)) return label;
  const int mode = has_deviation_character(label) ? IDN2_NONTRANSITIONAL : IDN2_TRANSITIONAL;
  std::string out;
  int rc = idn2_label(label, IDN2_NFC_INPUT | mode, out);
  if (rc != IDN2_OK && is_ascii(label))
    // An A-label may carry a deviation character in its encoded form.
    rc = idn2_label(label, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL, out);
  if ((rc == IDN2_HYPHEN_STARTEND || rc == IDN2_2HYPHEN) && !is_ascii(label)) {
    rc = idn2_label_with_hyphens(label, mode, out);
  } else if (rc != IDN2_OK && is_ascii(label)) {
    // libidn2 holds A-labels to IDNA2008 (letters, digits and hyphens, the
    // hyphen rules); UTS #46 only asks that the decoded label be valid. So
    // an A-label stands when its decoded form is valid and encodes back to it.
    char* decoded = nullptr;
    int decode_rc = idn2_to_unicode_8z8z(label.c_str(), &decoded, 0);
    std::unique_ptr<char, void (*)(void*)> owner(decoded, idn2_free);
    if (decode_rc == IDN2_OK && !is_ascii(decoded)) {
      auto again = label_to_ascii(decoded);
      if (again && *again == label) return label;
    }
  }
  if (rc != IDN2_OK) return make_error("invalid international domain name");
  return out;
}

}  // namespace hl::idna
