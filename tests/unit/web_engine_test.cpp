#include "rules/web_engine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"

namespace hl::rules {
namespace {

TEST(ContextMenu, KeepsEditingCopyingSpellingAndHistoryItemsOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"cut", true},
      {"copy", true},
      {"paste", true},
      {"pasteAndMatchStyle", true},
      {"selectAll", true},
      {"undo", true},
      {"redo", true},
      {"copyLinkLocation", true},
      {"copyImage", true},
      {"spellCheck", true},
      {"emoji", true},
      {"back", true},
      {"forward", true},
      {"reload", true},
      // What leaves the console, shows its inside or opens another window.
      {"saveAs", false},
      {"print", false},
      {"createQrCode", false},
      {"inspectElement", false},
      {"openLinkInNewWindow", false},
      {"saveLinkAs", false},
      {"saveImageAs", false},
      {"copyImageLocation", false},
      {"openImageInNewWindow", false},
      {"saveMediaAs", false},
      {"pictureInPicture", false},
      {"extension", false},
      {"custom", false},
      {"other", false},
      // Names are matched exactly.
      {"Copy", false},
      {"copy ", false},
      {"spellcheck", false},
      {"", false},
  };
  for (const auto& [name, kept] : cases) EXPECT_EQ(keep_context_menu_item(name), kept) << '"' << name << '"';
}

// A menu level written as words: "|" a separator, "name" an item,
// "name/" a submenu that still holds entries, "name/0" an emptied one.
// Gives what stays, written the same way.
std::string tidy(const std::string& menu) {
  std::vector<std::string> words;
  std::istringstream in(menu);
  for (std::string word; in >> word;) words.push_back(word);
  std::vector<ContextMenuEntry> entries;
  for (const std::string& word : words) {
    ContextMenuEntry entry;
    if (word == "|") {
      entry.kind = ContextMenuEntry::Kind::separator;
    } else if (auto slash = word.find('/'); slash != std::string::npos) {
      entry.kind = ContextMenuEntry::Kind::submenu;
      entry.name = std::string_view(word).substr(0, slash);
      entry.has_entries = word.substr(slash) == "/";
    } else {
      entry.name = word;
    }
    entries.push_back(entry);
  }
  const std::vector<bool> kept = kept_context_menu_entries(entries);
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i)
    if (kept.at(i)) out += (out.empty() ? "" : " ") + words[i];
  return out;
}

TEST(ContextMenu, DropsWhatIsNotKeptAndTidiesTheSeparators) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"back forward reload | saveAs print | inspectElement", "back forward reload"},
      {"| cut copy paste | | selectAll |", "cut copy paste | selectAll"},
      {"cut | saveAs | copy", "cut | copy"},
      {"saveAs | print", ""},
      {"| |", ""},
      {"openLinkInNewWindow | copyLinkLocation | saveLinkAs", "copyLinkLocation"},
      // A submenu stays by its own name and only while it holds something.
      {"spellCheck/ | copy", "spellCheck/ | copy"},
      {"spellCheck/0 | copy", "copy"},
      {"other/ | copy", "copy"},
      {"copy | extension/ | custom | paste", "copy | paste"},
      {"emoji | | | undo redo", "emoji | undo redo"},
  };
  for (const auto& [menu, left] : cases) EXPECT_EQ(tidy(menu), left) << '"' << menu << '"';
}

class Permissions : public ::testing::Test {
 protected:
  config::Config config = config::build("harrowlight.cloud", "https://r.test/desktop/latest.json", "key").value();
  config::NavigationRule rule{url::parse(config.start_url).value(), config.service_hosts};
};

TEST_F(Permissions, OnlyServicePagesReadTheClipboardAndNothingElseIsEverGranted) {
  constexpr int clipboard = static_cast<int>(PermissionKind::clipboard_read);
  EXPECT_EQ(clipboard, 6);
  struct Case {
    int kind;
    const char* origin;
    PermissionAnswer answer;
  } cases[] = {
      {clipboard, "https://harrowlight.cloud/", PermissionAnswer::allow},
      {clipboard, "https://admin.harrowlight.cloud", PermissionAnswer::allow},
      {clipboard, "https://harrowlight.cloud/inbox?tab=1", PermissionAnswer::allow},
      {clipboard, "http://harrowlight.cloud/", PermissionAnswer::deny},
      {clipboard, "https://sub.harrowlight.cloud/", PermissionAnswer::deny},
      {clipboard, "https://harrowlight.cloud.other.test/", PermissionAnswer::deny},
      {clipboard, "https://other.test/", PermissionAnswer::deny},
      {clipboard, "about:blank", PermissionAnswer::deny},
      {clipboard, "data:text/html,x", PermissionAnswer::deny},
      {clipboard, "blob:https://harrowlight.cloud/0f1e", PermissionAnswer::deny},
      {clipboard, "", PermissionAnswer::deny},
      {static_cast<int>(PermissionKind::unknown_permission), "https://harrowlight.cloud/", PermissionAnswer::deny},
      {static_cast<int>(PermissionKind::microphone), "https://harrowlight.cloud/", PermissionAnswer::deny},
      {static_cast<int>(PermissionKind::camera), "https://harrowlight.cloud/", PermissionAnswer::deny},
      {static_cast<int>(PermissionKind::geolocation), "https://harrowlight.cloud/", PermissionAnswer::deny},
      {static_cast<int>(PermissionKind::notifications), "https://harrowlight.cloud/", PermissionAnswer::deny},
      {static_cast<int>(PermissionKind::other_sensors), "https://harrowlight.cloud/", PermissionAnswer::deny},
      {static_cast<int>(PermissionKind::multiple_automatic_downloads), "https://harrowlight.cloud/",
       PermissionAnswer::deny},
      {static_cast<int>(PermissionKind::file_read_write), "https://harrowlight.cloud/", PermissionAnswer::deny},
      {static_cast<int>(PermissionKind::autoplay), "https://harrowlight.cloud/", PermissionAnswer::deny},
      {static_cast<int>(PermissionKind::local_fonts), "https://harrowlight.cloud/", PermissionAnswer::deny},
      {static_cast<int>(PermissionKind::midi_system_exclusive_messages), "https://harrowlight.cloud/",
       PermissionAnswer::deny},
      {static_cast<int>(PermissionKind::window_management), "https://harrowlight.cloud/", PermissionAnswer::deny},
      // Kinds the engine may add later.
      {13, "https://harrowlight.cloud/", PermissionAnswer::deny},
      {-1, "https://harrowlight.cloud/", PermissionAnswer::deny},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_permission(c.kind, c.origin, rule), c.answer) << c.kind << ' ' << c.origin;
}

TEST(FailedLoads, TheEnginesErrorsMapToTheOfflinePageTheUntrustedPageOrNothing) {
  const std::optional<LoadTrouble> unreachable = LoadTrouble::unreachable, untrusted = LoadTrouble::untrusted,
                                   nothing = std::nullopt;
  // (the engine's value, the page shown)
  const std::pair<int, std::optional<LoadTrouble>> cases[] = {
      {0, nothing},       // unknown
      {1, untrusted},     // certificate common name is incorrect
      {2, untrusted},     // certificate expired
      {3, untrusted},     // client certificate contains errors
      {4, untrusted},     // certificate revoked
      {5, untrusted},     // certificate is invalid
      {6, unreachable},   // server unreachable
      {7, unreachable},   // timeout
      {8, nothing},       // invalid server response: the server answered
      {9, unreachable},   // connection aborted
      {10, unreachable},  // connection reset
      {11, unreachable},  // disconnected
      {12, unreachable},  // cannot connect
      {13, unreachable},  // host name not resolved
      {14, nothing},      // operation canceled
      {15, nothing},      // redirect failed
      {16, nothing},      // unexpected error
      {17, nothing},      // valid authentication credentials required
      {18, nothing},      // valid proxy authentication required
      {19, nothing},      // added later
      {-1, nothing},
  };
  for (const auto& [status, trouble] : cases) EXPECT_EQ(load_trouble_for_web_error(status), trouble) << status;
  EXPECT_EQ(load_trouble_for_web_error(static_cast<int>(WebErrorStatus::host_name_not_resolved)), unreachable);
  EXPECT_EQ(load_trouble_for_web_error(static_cast<int>(WebErrorStatus::certificate_revoked)), untrusted);
}

}  // namespace
}  // namespace hl::rules
