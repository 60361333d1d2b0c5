// Toasts under wine, where the Windows Runtime has no notification classes:
// the error path, which must report through `shown` on the UI thread and
// never hold anyone up.
#include "platform/windows/notifier.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_ui_thread.h"

namespace hl::platform::windows_backend {
namespace {

constexpr const char* kIdentifier = "cloud.harrowlight.desktop";

struct Outcome {
  bool on_ui_thread = false;
  std::optional<std::string> error;  // none: shown
};

TEST(ToastNotifier, WineReportsTheSystemsErrorOnTheUiThreadForEachNotificationInOrder) {
  testing::TestUiThread ui;
  ToastNotifier notifier(kIdentifier, ui);
  std::vector<std::pair<int, Outcome>> outcomes;
  const int count = 5;
  for (int i = 0; i < count; ++i) {
    Notification notification;
    notification.title = "Harrowlight";
    notification.body = "<알림> & \"새 메시지\" " + std::to_string(i) + " \xF0\x9F\x98\x80";
    notifier.notify(std::move(notification), [&, i](Result<void> shown) {
      Outcome outcome;
      outcome.on_ui_thread = ui.is_current();
      if (!shown) outcome.error = shown.error().message;
      outcomes.emplace_back(i, outcome);
    });
  }
  // notify() waited for nothing: every outcome comes through the loop.
  EXPECT_TRUE(outcomes.empty());
  ASSERT_TRUE(ui.pump_until([&] { return outcomes.size() == count; }));
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(outcomes[i].first, i);
    EXPECT_TRUE(outcomes[i].second.on_ui_thread);
    ASSERT_TRUE(outcomes[i].second.error) << "wine showed a toast";
    const std::string& text = *outcomes[i].second.error;
    // The system's text with the code, e.g. "Class not registered (0x80040154)".
    EXPECT_EQ(text.rfind("the notification cannot be shown: ", 0), 0u) << text;
    EXPECT_NE(text.find(" (0x8"), std::string::npos) << text;
    EXPECT_EQ(text.find("error 0x"), std::string::npos) << "no text for the code: " << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
}

TEST(ToastNotifier, AnEmptyShownIgnoresTheOutcomeAndLaterOnesStillArrive) {
  testing::TestUiThread ui;
  ToastNotifier notifier(kIdentifier, ui);
  notifier.notify({"Harrowlight", "ignored", {}}, {});
  bool reported = false;
  notifier.notify({"Harrowlight", "", {}}, [&](Result<void>) { reported = true; });
  ASSERT_TRUE(ui.pump_until([&] { return reported; }));
}

TEST(ToastNotifier, GoingAwayWithNotificationsWaitingDoesNotHang) {
  testing::TestUiThread ui;
  int reported = 0;
  {
    ToastNotifier notifier(kIdentifier, ui);
    for (int i = 0; i < 50; ++i) notifier.notify({"Harrowlight", std::to_string(i), {}}, [&](Result<void>) { ++reported; });
  }
  // What the worker finished before it stopped reaches the loop; the rest
  // was dropped with the notifier.
  ui.drain();
  // A notifier made right after works as the first did.
  ToastNotifier again(kIdentifier, ui);
  bool done = false;
  again.notify({"Harrowlight", "again", {}}, [&](Result<void> shown) { done = !shown; });
  ASSERT_TRUE(ui.pump_until([&] { return done; }));
}

}  // namespace
}  // namespace hl::platform::windows_backend
