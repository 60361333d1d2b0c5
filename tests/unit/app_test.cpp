#include "shell/app.h"

#include <gtest/gtest.h>

#include <map>

namespace hl::shell {
namespace {

struct FakeWindow final : platform::Window {
  explicit FakeWindow(std::string l) : label_(std::move(l)) {}
  const std::string& label() const override { return label_; }
  Result<void> show() override { return {}; }
  Result<void> hide() override { return {}; }
  Result<void> unminimize() override { return {}; }
  Result<void> set_focus() override { return {}; }
  Result<bool> is_visible() override { return visible; }
  Result<bool> is_minimized() override {
    if (minimized_fails) return make_error("no answer");
    return minimized;
  }
  Result<bool> is_focused() override { return focused; }
  Result<void> eval(std::string_view script) override {
    evals.emplace_back(script);
    return {};
  }
  Result<void> load_url(std::string_view) override { return {}; }
  Result<void> set_title(std::string_view) override { return {}; }
  std::string current_url() override { return "https://harrowlight.cloud/services"; }

  std::string label_;
  bool visible = true, minimized = false, minimized_fails = false, focused = true;
  std::vector<std::string> evals;
};

struct FakeHost final : platform::WebHost {
  void set_bridge(platform::BridgeEndpoint* b) override { bridge = b; }
  Result<platform::Window*> create_main_window(const platform::MainWindowOptions& o) override {
    main = std::make_unique<FakeWindow>(o.label);
    return static_cast<platform::Window*>(main.get());
  }
  platform::Window* find_window(std::string_view label) override {
    return main && main->label() == label ? main.get() : nullptr;
  }
  void post(std::function<void()> fn) override { fn(); }
  bool on_ui_thread() const override { return true; }
  int run() override { return 0; }
  void quit(int) override {}

  platform::BridgeEndpoint* bridge = nullptr;
  std::unique_ptr<FakeWindow> main;
};

struct NullOpener final : platform::Opener {
  Result<void> open(const std::string&) override { return {}; }
};
struct NullNotifier final : platform::Notifier {
  Result<void> notify(const std::string&, const std::string&) override { return {}; }
};
struct NullBadge final : platform::Badge {
  void set_count(std::uint32_t) override {}
};
struct NullPaths final : platform::Paths {
  std::optional<std::string> app_data_dir() override { return std::nullopt; }
  std::optional<std::string> web_data_dir() override { return std::nullopt; }
};

class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    auto owned = std::make_unique<FakeHost>();
    host = owned.get();
    platform.host = std::move(owned);
    platform.opener = std::make_unique<NullOpener>();
    platform.notifier = std::make_unique<NullNotifier>();
    platform.badge = std::make_unique<NullBadge>();
    platform.paths = std::make_unique<NullPaths>();
    app = std::make_unique<App>(config, platform);
    std::vector<std::string> args{"--hidden"};
    EXPECT_TRUE(app->setup(args).ok());
  }

  // Asks desktop_window_focused over the message channel; gives the script
  // that delivers the answer.
  std::string ask_focused() {
    host->main->evals.clear();
    nlohmann::json message{{"cmd", "desktop_window_focused"}, {"callback", 1}, {"error", 2}, {"payload", nlohmann::json::object()},
                           {"options", {{"customProtocolIpcBlocked", true}}},
                           {"__HARROWLIGHT_INVOKE_KEY__", app->bridge().invoke_key()}};
    host->bridge->on_message({"main", "main"}, "https://harrowlight.cloud/services", message.dump());
    return host->main->evals.empty() ? "" : host->main->evals.back();
  }

  config::Config config = config::build("harrowlight.cloud", "https://r.test/desktop/latest.json", "key").value();
  platform::Platform platform;
  FakeHost* host = nullptr;
  std::unique_ptr<App> app;
};

TEST_F(AppTest, WindowFocusedOnlyWhenVisibleNotMinimisedAndFocused) {
  const std::string yes = "window.__HARROWLIGHT_INTERNALS__.runCallback(1, true)";
  const std::string no = "window.__HARROWLIGHT_INTERNALS__.runCallback(1, false)";
  struct Case {
    const char* name;
    bool visible, minimized, minimized_fails, focused;
    bool answer;
  } cases[] = {
      {"visible and focused", true, false, false, true, true},
      {"hidden", false, false, false, true, false},
      {"minimised, still reported focused", true, true, false, true, false},
      {"another application has the focus", true, false, false, false, false},
      {"minimised state unknown counts as not minimised", true, false, true, true, true},
  };
  for (const auto& c : cases) {
    FakeWindow& w = *host->main;
    w.visible = c.visible;
    w.minimized = c.minimized;
    w.minimized_fails = c.minimized_fails;
    w.focused = c.focused;
    EXPECT_EQ(ask_focused(), c.answer ? yes : no) << c.name;
  }
}

TEST_F(AppTest, StartedHiddenRecordsTheHidingTime) {
  EXPECT_TRUE(app->shared().hidden_since.get());
  // Showing takes the hiding time.
  app->show_main_window(false);
  EXPECT_FALSE(app->shared().hidden_since.get());
}

TEST_F(AppTest, TheTraysShowLeavesALinkPendingAndTheHandOffTakesIt) {
  app->shared().pending_navigation.put({"/inbox/7", MonoTime::now()});
  app->show_main_window(false);
  EXPECT_TRUE(app->shared().pending_navigation.get());
  app->show_main_window(true);
  EXPECT_FALSE(app->shared().pending_navigation.get());
}

TEST_F(AppTest, ASecondStartShowsWithTheLinkUnlessItWasGivenHidden) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool shown;
  } cases[] = {
      {"program path only", {"/usr/bin/harrowlight"}, true},
      {"no arguments at all", {}, true},
      {"--hidden", {"/usr/bin/harrowlight", "--hidden"}, false},
      {"--hidden anywhere", {"/usr/bin/harrowlight", "a", "--hidden", "b"}, false},
      {"another spelling", {"/usr/bin/harrowlight", "--Hidden", "-hidden", "--hidden=1"}, true},
  };
  for (const auto& c : cases) {
    app->shared().hidden_since.take();
    app->shared().hidden_since.put(MonoTime::now());
    app->shared().pending_navigation.put({"/inbox/7", MonoTime::now()});
    app->on_second_start(c.args, "/home/u");
    // Showing takes the hiding time and, from a second start, the link.
    EXPECT_EQ(!app->shared().hidden_since.get(), c.shown) << c.name;
    EXPECT_EQ(!app->shared().pending_navigation.get(), c.shown) << c.name;
  }
}

TEST_F(AppTest, ShowingAfterLongHidingReloadsOrGoesToTheLink) {
  auto ago = [](std::int64_t seconds) {
    MonoTime now = MonoTime::now();
    return MonoTime{now.seconds - seconds, now.nanos};
  };
  struct Case {
    const char* name;
    std::optional<std::int64_t> hidden_for;
    std::optional<std::int64_t> link_age;
    std::vector<std::string> evals;
  } cases[] = {
      {"hidden 21600 s", 21600, {}, {"location.reload()"}},
      {"hidden 21599 s", 21599, {}, {}},
      {"never hidden", {}, {}, {}},
      {"long hidden with a fresh link", 21600, 599, {"location.assign(\"/inbox/7?a=\\\"b\\\"\")"}},
      {"long hidden with a stale link", 21600, 601, {"location.reload()"}},
  };
  for (const auto& c : cases) {
    host->main->evals.clear();
    app->shared().hidden_since.take();
    if (c.hidden_for) app->shared().hidden_since.put(ago(*c.hidden_for));
    if (c.link_age) app->shared().pending_navigation.put({"/inbox/7?a=\"b\"", ago(*c.link_age)});
    app->show_main_window(true);
    EXPECT_EQ(host->main->evals, c.evals) << c.name;
    EXPECT_FALSE(app->shared().hidden_since.get()) << c.name;
  }
}

}  // namespace
}  // namespace hl::shell
