#include "shell/app.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <unistd.h>

#include "fake_ui_thread.h"
#include "tray/tray_menu.h"

namespace hl::shell {
namespace {

struct FakeWindow final : platform::Window {
  explicit FakeWindow(std::string l) : label_(std::move(l)) {}
  const std::string& label() const override { return label_; }
  Result<void> show() override {
    visible = true;
    return {};
  }
  Result<void> hide() override {
    visible = false;
    return {};
  }
  Result<void> minimize() override {
    minimized = true;
    return {};
  }
  Result<void> unminimize() override {
    minimized = false;
    return {};
  }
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
  void set_unread(const std::vector<std::uint8_t>* rgba, std::uint32_t count) override {
    unread.emplace_back(rgba ? std::optional(*rgba) : std::nullopt, count);
  }
  void set_activation(const platform::Activation& a) override {
    // The activation must be in place before the window is shown.
    activations.emplace_back(a.startup_id + "|" + a.token + (visible ? " (after showing)" : ""));
  }

  std::string label_;
  std::vector<std::string> activations;
  bool visible = true, minimized = false, minimized_fails = false, focused = true;
  std::vector<std::string> evals;
  std::vector<std::pair<std::optional<std::vector<std::uint8_t>>, std::uint32_t>> unread;
};

struct FakeHost final : platform::WebHost {
  void set_bridge(platform::BridgeEndpoint* b) override { bridge = b; }
  void set_window_state(persist::WindowStateService*) override {}
  Result<platform::Window*> create_main_window(const platform::MainWindowOptions& o) override {
    main = std::make_unique<FakeWindow>(o.label);
    return static_cast<platform::Window*>(main.get());
  }
  platform::Window* find_window(std::string_view label) override {
    return main && main->label() == label ? main.get() : nullptr;
  }
  UiThread& ui_thread() override { return ui; }
  int run() override {
    ++runs;
    return 0;
  }
  void quit(int) override { ++quits; }
  void end_startup(const platform::Activation& a) override { ended.emplace_back(a.startup_id + "|" + a.token); }

  platform::BridgeEndpoint* bridge = nullptr;
  int runs = 0;
  std::atomic<int> quits = 0;
  hl::testing::FakeUiThread ui;
  std::vector<std::string> ended;
  std::unique_ptr<FakeWindow> main;
};

struct NullOpener final : platform::Opener {
  Result<void> open(const std::string&) override { return {}; }
};
struct RecordingNotifier final : platform::Notifier {
  void notify(platform::Notification n, Shown outcome) override {
    shown.emplace_back(n.title, n.body);
    activate.push_back(std::move(n.on_activated));
    if (outcome) outcome(failure ? Result<void>(make_error(*failure)) : Result<void>());
  }

  std::vector<std::pair<std::string, std::string>> shown;
  std::optional<std::string> failure;
  // Each notification's click, in the order shown.
  std::vector<std::function<void(const platform::Activation&)>> activate;
};
struct FakeAutostart final : platform::Autostart {
  Result<bool> is_enabled() override { return enabled; }
  Result<void> enable() override {
    ++enables;
    if (fails) return make_error("permission denied");
    enabled = true;
    return {};
  }
  Result<void> disable() override {
    enabled = false;
    return {};
  }
  bool enabled = false, fails = false;
  int enables = 0;
};
struct FakeItem final : platform::MenuItem {
  void set_label(const std::string&) override {}
  void set_enabled(bool) override {}
  void set_checked(bool) override {}
};
struct FakeTray final : platform::Tray {
  Result<void> create(const platform::TrayOptions& o) override {
    options = o;
    return {};
  }
  platform::MenuItem* item(const std::string&) override { return &any_item; }
  void set_tooltip(const std::string& text) override { tooltips.push_back(text); }
  bool has_host() const override { return host; }
  platform::TrayOptions options;
  bool host = true;
  FakeItem any_item;
  std::vector<std::string> tooltips;
};
struct NullPaths final : platform::Paths {
  std::optional<std::string> app_data_dir() override { return dir; }
  std::optional<std::string> dir;
  std::optional<std::string> web_data_dir() override { return std::nullopt; }
};

class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    auto owned = std::make_unique<FakeHost>();
    host = owned.get();
    platform.host = std::move(owned);
    platform.opener = std::make_unique<NullOpener>();
    auto notifier_owned = std::make_unique<RecordingNotifier>();
    notifier = notifier_owned.get();
    platform.notifier = std::move(notifier_owned);
    auto tray_owned = std::make_unique<FakeTray>();
    tray = tray_owned.get();
    platform.tray = std::move(tray_owned);
    auto paths_owned = std::make_unique<NullPaths>();
    paths = paths_owned.get();
    platform.paths = std::move(paths_owned);
    app = std::make_unique<App>(config, platform);
    std::vector<std::string> args{"--hidden"};
    EXPECT_TRUE(app->setup(args).ok());
  }

  // Calls a command over the message channel as the console does; gives the
  // script that delivers the answer.
  std::string call(const std::string& command, nlohmann::json payload = nlohmann::json::object()) {
    host->main->evals.clear();
    nlohmann::json message{{"cmd", command}, {"callback", 1}, {"error", 2}, {"payload", std::move(payload)},
                           {"options", {{"customProtocolIpcBlocked", true}}},
                           {"__HARROWLIGHT_INVOKE_KEY__", app->bridge().invoke_key()}};
    host->bridge->on_message({"main", "main"}, "https://harrowlight.cloud/services", message.dump());
    return host->main->evals.empty() ? "" : host->main->evals.back();
  }
  std::string ask_focused() { return call("desktop_window_focused"); }
  std::optional<std::string> pending_link() {
    auto pending = app->shared().pending_navigation.get();
    return pending ? std::optional(pending->link) : std::nullopt;
  }

  config::Config config = config::build("harrowlight.cloud", "https://r.test/desktop/latest.json", "key").value();
  platform::Platform platform;
  FakeHost* host = nullptr;
  FakeTray* tray = nullptr;
  RecordingNotifier* notifier = nullptr;
  NullPaths* paths = nullptr;
  std::unique_ptr<App> app;
};

const std::string kAnsweredNull = "window.__HARROWLIGHT_INTERNALS__.runCallback(1, null)";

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

TEST_F(AppTest, TheDesktopsActivationReachesTheWindowBeforeItShows) {
  // A later start, the tray and a notification each bring the window
  // forward with what the desktop gave them; a start with --hidden shows
  // nothing but still ends its startup sequence.
  struct Case {
    const char* name;
    std::function<void(App&, FakeTray&, RecordingNotifier&)> act;
    std::vector<std::string> activations, ended;
  } cases[] = {
      {"a later start with a startup id",
       [](App& a, FakeTray&, RecordingNotifier&) { a.on_second_start({"/usr/bin/harrowlight"}, "/", {"id_TIME7", ""}); },
       {"id_TIME7|"}, {}},
      {"a later start with a token",
       [](App& a, FakeTray&, RecordingNotifier&) { a.on_second_start({"/usr/bin/harrowlight"}, "/", {"", "tok"}); },
       {"|tok"}, {}},
      {"a later start with neither", [](App& a, FakeTray&, RecordingNotifier&) { a.on_second_start({"x"}, "/", {}); },
       {}, {}},
      {"a later start with --hidden",
       [](App& a, FakeTray&, RecordingNotifier&) { a.on_second_start({"x", "--hidden"}, "/", {"id_TIME7", "tok"}); },
       {}, {"id_TIME7|tok"}},
      {"the tray", [](App&, FakeTray& t, RecordingNotifier&) { t.options.on_activate({"", "tray-token"}); },
       {"|tray-token"}, {}},
      {"a notification",
       [](App& a, FakeTray&, RecordingNotifier& n) {
         a.show_notification("T", "B");
         n.activate.back()({"n", "n"});
       },
       {"n|n"}, {}},
  };
  for (const auto& c : cases) {
    host->main->activations.clear();
    host->ended.clear();
    host->main->visible = false;
    c.act(*app, *tray, *notifier);
    EXPECT_EQ(host->main->activations, c.activations) << c.name;
    EXPECT_EQ(host->ended, c.ended) << c.name;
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

TEST_F(AppTest, TheTrayHasTheSevenEntriesAndItsHandlersShowOrQuit) {
  using K = platform::TrayEntry::Kind;
  struct Expected {
    K kind;
    const char* id;
    const char* label;
    bool enabled;
  } expected[] = {
      {K::item, "open", "Harrowlight 열기", true},         {K::separator, "", "", true},
      {K::check, "autostart", "컴퓨터를 켜면 자동 실행", true}, {K::item, "update", "업데이트 확인", true},
      {K::item, "version", "버전 0.1.4", false},            {K::separator, "", "", true},
      {K::item, "quit", "종료 (알림을 받지 않음)", true},
  };
  const auto& entries = tray->options.entries;
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].kind, expected[i].kind) << i;
    EXPECT_EQ(entries[i].id, expected[i].id) << i;
    EXPECT_EQ(entries[i].label, expected[i].label) << i;
    EXPECT_EQ(entries[i].enabled, expected[i].enabled) << i;
  }
  EXPECT_EQ(tray->options.id, "tray");
  EXPECT_EQ(tray->options.tooltip, "Harrowlight");
  host->main->visible = false;
  tray->options.on_activate({});
  EXPECT_TRUE(host->main->visible);
}

TEST_F(AppTest, SetBadgeSetsTheTooltipAndTheMainWindowsMarkEachTime) {
  auto set_badge = [&](std::uint32_t count) {
    nlohmann::json message{{"cmd", "desktop_set_badge"}, {"callback", 1}, {"error", 2}, {"payload", {{"count", count}}},
                           {"__HARROWLIGHT_INVOKE_KEY__", app->bridge().invoke_key()}};
    host->bridge->on_message({"main", "main"}, "https://harrowlight.cloud/services", message.dump());
  };
  for (std::uint32_t count : {0u, 1u, 1500u, 4294967295u, 1500u, 0u}) set_badge(count);
  EXPECT_EQ(tray->tooltips, (std::vector<std::string>{"Harrowlight", "Harrowlight (알림 1개)", "Harrowlight (알림 1500개)",
                                                       "Harrowlight (알림 4294967295개)", "Harrowlight (알림 1500개)",
                                                       "Harrowlight"}));
  const auto mark = tray::badge_rgba();
  EXPECT_EQ(host->main->unread, (std::vector<std::pair<std::optional<std::vector<std::uint8_t>>, std::uint32_t>>{
                                    {std::nullopt, 0},
                                    {mark, 1},
                                    {mark, 1500},
                                    {mark, 4294967295u},
                                    {mark, 1500},
                                    {std::nullopt, 0}}));
  // Without the main window the tooltip still changes.
  host->main.reset();
  set_badge(3);
  EXPECT_EQ(tray->tooltips.back(), "Harrowlight (알림 3개)");
}

TEST(BadgeImage, IsARedDiscWithAWhiteRimAndNoAntiAliasing) {
  const auto rgba = tray::badge_rgba();
  ASSERT_EQ(rgba.size(), 32u * 32u * 4u);
  auto pixel = [&](int x, int y) {
    const auto* p = &rgba[(y * 32 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  const std::array<int, 4> red{217, 48, 37, 255}, white{255, 255, 255, 255}, clear{0, 0, 0, 0};
  // (x, y, colour): d² at the centre 0.5, at the rim's inner edge 172 < d² <= 240.
  EXPECT_EQ(pixel(15, 15), red);
  EXPECT_EQ(pixel(0, 0), clear);
  EXPECT_EQ(pixel(31, 31), clear);
  EXPECT_EQ(pixel(15, 2), white);  // d² = 0.25 + 182.25
  int reds = 0, whites = 0, clears = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const double d2 = (x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5);
      const auto p = pixel(x, y);
      const auto& want = d2 > 240 ? clear : d2 > 172 ? white : red;
      EXPECT_EQ(p, want) << x << "," << y;
      reds += p == red, whites += p == white, clears += p == clear;
    }
  EXPECT_EQ(reds + whites + clears, 1024);
  EXPECT_GT(whites, 0);
}

TEST_F(AppTest, ClosingHidesAndShowsTheTrayNoteOnce) {
  const auto dir = std::filesystem::temp_directory_path() / ("hl-app-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  paths->dir = dir.string();
  app->show_main_window(false);
  for (int i = 0; i < 3; ++i) {
    app->on_main_close_requested();
    EXPECT_FALSE(host->main->visible);
    EXPECT_TRUE(app->shared().hidden_since.get());
    app->show_main_window(false);
  }
  EXPECT_EQ(notifier->shown, (std::vector<std::pair<std::string, std::string>>{{kTrayNoteTitle, kTrayNoteBody}}));
  // An earlier hiding time stays.
  app->on_main_close_requested();
  auto first = app->shared().hidden_since.get();
  app->on_main_close_requested();
  EXPECT_EQ(app->shared().hidden_since.get()->seconds, first->seconds);
  EXPECT_EQ(app->shared().hidden_since.get()->nanos, first->nanos);
  std::filesystem::remove_all(dir);
  // A marker path that is a folder: the note never shows.
  std::filesystem::create_directories(dir / "tray-note-shown");
  notifier->shown.clear();
  app->on_main_close_requested();
  EXPECT_TRUE(notifier->shown.empty());
  std::filesystem::remove_all(dir);
}

TEST_F(AppTest, WithoutATrayHostClosingMinimisesAndTheNoteWaitsForAHost) {
  const auto dir = std::filesystem::temp_directory_path() / ("hl-app-host-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  paths->dir = dir.string();
  const auto marker = dir / "tray-note-shown";
  // (tray host present, then: visible, minimised, hiding time set, notes shown, marker exists)
  struct Step {
    bool host;
    bool visible, minimized, hidden_since;
    std::size_t notes;
    bool marker;
  } steps[] = {
      {false, true, true, false, 0, false},
      {false, true, true, false, 0, false},
      {true, false, false, true, 1, true},
      {false, true, true, false, 1, true},
      {true, false, false, true, 1, true},
  };
  int n = 0;
  for (const auto& s : steps) {
    app->show_main_window(false);
    tray->host = s.host;
    app->on_main_close_requested();
    EXPECT_EQ(host->main->visible, s.visible) << n;
    EXPECT_EQ(host->main->minimized, s.minimized) << n;
    EXPECT_EQ(app->shared().hidden_since.get().has_value(), s.hidden_since) << n;
    EXPECT_EQ(notifier->shown.size(), s.notes) << n;
    EXPECT_EQ(std::filesystem::exists(marker), s.marker) << n;
    ++n;
  }
  std::filesystem::remove_all(dir);
}

TEST_F(AppTest, NotificationsKeepOnlyConsoleLinksAndTheLatest) {
  // (href sent, the link pending afterwards)
  struct Case {
    std::optional<std::string> href;
    std::optional<std::string> pending;
  } steps[] = {
      {{}, {}},
      {"/inbox/42?tab=unread#m5", "/inbox/42?tab=unread#m5"},
      {"//x/y", "/inbox/42?tab=unread#m5"},
      {"inbox/42", "/inbox/42?tab=unread#m5"},
      {"/a\\b", "/inbox/42?tab=unread#m5"},
      {"https://x", "/inbox/42?tab=unread#m5"},
      {"", "/inbox/42?tab=unread#m5"},
      {{}, "/inbox/42?tab=unread#m5"},
      {"/", "/"},
      {"/later", "/later"},
  };
  for (const auto& step : steps) {
    nlohmann::json payload{{"title", "T"}, {"body", "B"}};
    if (step.href) payload["href"] = *step.href;
    EXPECT_EQ(call("desktop_notify", payload), kAnsweredNull) << payload.dump();
    EXPECT_EQ(pending_link(), step.pending) << payload.dump();
  }
  // Every call was shown, whatever its link.
  EXPECT_EQ(notifier->shown.size(), std::size(steps));
}

TEST_F(AppTest, NotificationTextsAreShortenedOnlyForThePage) {
  std::string title(121, 't'), body(401, 'b');
  EXPECT_EQ(call("desktop_notify", {{"title", title}, {"body", body}}), kAnsweredNull);
  app->show_notification(title, body);
  ASSERT_EQ(notifier->shown.size(), 2u);
  EXPECT_EQ(notifier->shown[0].first, std::string(119, 't') + "\u2026");
  EXPECT_EQ(notifier->shown[0].second, std::string(399, 'b') + "\u2026");
  EXPECT_EQ(notifier->shown[1], std::pair(title, body));
}

TEST_F(AppTest, TheNotificationServicesFailureIsTheAnswerAndTheLinkStays) {
  notifier->failure = "no notification server";
  EXPECT_EQ(call("desktop_notify", {{"title", "T"}, {"body", "B"}, {"href", "/inbox/1"}}),
            "window.__HARROWLIGHT_INTERNALS__.runCallback(2, \"no notification server\")");
  EXPECT_EQ(pending_link(), "/inbox/1");
  // The shell's own notifications go on without a word.
  app->show_notification("T", "B");
  EXPECT_EQ(notifier->shown.size(), 2u);
}

TEST_F(AppTest, ActivatingANotificationShowsTheWindowWithTheLastLink) {
  // The link is the last one recorded, whichever notification is clicked:
  // here the first, with no link of its own, after one with a link.
  EXPECT_EQ(call("desktop_notify", {{"title", "T"}, {"body", "B"}}), kAnsweredNull);
  EXPECT_EQ(call("desktop_notify", {{"title", "T"}, {"body", "B"}, {"href", "/inbox/9"}}), kAnsweredNull);
  ASSERT_EQ(notifier->activate.size(), 2u);
  ASSERT_TRUE(notifier->activate[0]);
  // Hidden long enough that the show goes to the link by script.
  MonoTime now = MonoTime::now();
  app->shared().hidden_since.put({now.seconds - kLongHiddenSeconds, now.nanos});
  host->main->evals.clear();
  notifier->activate[0]({});
  EXPECT_FALSE(app->shared().pending_navigation.get());
  EXPECT_EQ(host->main->evals, std::vector<std::string>{"location.assign(\"/inbox/9\")"});
  // A click that arrives once the shell is gone does nothing.
  app.reset();
  host->main->visible = false;
  notifier->activate[1]({});
  EXPECT_FALSE(host->main->visible);
}

// What the instance lock and the installer's start went through, in order.
struct FakeLock final : platform::InstanceLock {
  explicit FakeLock(std::vector<std::string>& log) : events(log) {}
  void on_second_start(SecondStartHandler) override {}
  void release() override { events.push_back("release"); }
  bool reacquire() override {
    events.push_back("reacquire");
    return taken_again;
  }
  std::vector<std::string>& events;
  bool taken_again = true;
};
struct FakeUpdater final : platform::Updater {
  explicit FakeUpdater(std::vector<std::string>& log) : events(log) {}
  std::string package_kind() override { return "deb"; }
  update::Fetcher fetcher(const std::string&) override {
    return [](const std::string&, const std::string&) -> Result<update::HttpAnswer> { return make_error("offline"); };
  }
  Result<update::PlacedInstaller> download_and_place(const update::UpdateDescriptor&) override { return placed; }
  Result<void> hand_off(const update::PlacedInstaller&, const update::UpdateDescriptor&) override {
    events.push_back("installer");
    if (!starts) return make_error("no handler for Debian packages");
    return {};
  }
  std::vector<std::string>& events;
  update::PlacedInstaller placed;
  bool starts = true;
};

TEST_F(AppTest, TheLockIsFreeWhileTheInstallerStartsAndTakenBackIfItCannot) {
  struct Case {
    const char* name;
    bool starts, taken_again;
    std::vector<std::string> events;
    int loops;           // how often the event loop ran
    bool failure_shown;  // and the program goes on
    bool folder_stays;
  } cases[] = {
      {"the installer starts", true, true, {"release", "installer"}, 1, false, true},
      {"it cannot start", false, true, {"release", "installer", "reacquire"}, 2, true, false},
      {"it cannot start and another start took the lock", false, false, {"release", "installer", "reacquire"}, 1,
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> events;
    app.reset();
    auto updater = std::make_unique<FakeUpdater>(events);
    updater->starts = c.starts;
    const auto folder = std::filesystem::temp_directory_path() /
                        ("hl-app-installer-" + std::to_string(::getpid()) + "-" + std::to_string(&c - cases));
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    updater->placed = {folder, folder / "Harrowlight-0.1.5-installer.deb", update::FileKind::deb};
    platform.updater = std::move(updater);
    app = std::make_unique<App>(config, platform);
    std::vector<std::string> args{"--hidden"};
    ASSERT_TRUE(app->setup(args).ok());
    host->runs = 0;
    host->quits = 0;
    notifier->shown.clear();

    update::UpdateDescriptor waiting;
    waiting.version = "0.1.5";
    app->shared().pending_update.put(waiting);
    app->on_tray_menu_item("update");
    // The install task ends the loop once the installer is placed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (host->quits == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(host->quits, 1);

    FakeLock lock(events);
    lock.taken_again = c.taken_again;
    EXPECT_EQ(app->run(lock), 0);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(host->runs, c.loops);
    EXPECT_EQ(notifier->shown.size(), c.failure_shown ? 1u : 0u);
    EXPECT_EQ(std::filesystem::exists(folder), c.folder_stays);
    std::filesystem::remove_all(folder);
  }
}

class AutostartDefaultTest : public ::testing::Test {
 protected:
  AutostartDefaultTest() {
    dir = std::filesystem::temp_directory_path() /
          ("hl-autostart-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
  }
  ~AutostartDefaultTest() override { std::filesystem::remove_all(dir); }

  // One start of the program with this autostart service; gives what setup said.
  bool start(FakeAutostart& autostart) {
    platform::Platform platform;
    platform.host = std::make_unique<FakeHost>();
    platform.opener = std::make_unique<NullOpener>();
    platform.notifier = std::make_unique<RecordingNotifier>();
    platform.tray = std::make_unique<FakeTray>();
    auto paths = std::make_unique<NullPaths>();
    paths->dir = (dir / "state").string();
    platform.paths = std::move(paths);
    auto owned = std::make_unique<FakeAutostart>(autostart);
    FakeAutostart* service = owned.get();
    platform.autostart = std::move(owned);
    bool ok;
    {
      App app(config, platform);
      std::vector<std::string> args{"--hidden"};
      ok = app.setup(args).ok();
    }
    autostart = *service;
    return ok;
  }

  config::Config config = config::build("harrowlight.cloud", "https://r.test/desktop/latest.json", "key").value();
  std::filesystem::path dir;
};

TEST_F(AutostartDefaultTest, EnabledOnceAtTheFirstStart) {
  FakeAutostart autostart;
  ASSERT_TRUE(start(autostart));
  EXPECT_EQ(autostart.enables, 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "state" / "autostart-initialized"));
  // Switched off by the user: later starts leave it off.
  autostart.enabled = false;
  ASSERT_TRUE(start(autostart));
  EXPECT_EQ(autostart.enables, 1);
  EXPECT_FALSE(autostart.enabled);
  // Without the marker the next start enables it again.
  std::filesystem::remove(dir / "state" / "autostart-initialized");
  ASSERT_TRUE(start(autostart));
  EXPECT_EQ(autostart.enables, 2);
  EXPECT_TRUE(autostart.enabled);
}

TEST_F(AutostartDefaultTest, AFailedFirstEnableIsNotRetried) {
  FakeAutostart autostart;
  autostart.fails = true;
  ASSERT_TRUE(start(autostart));
  ASSERT_TRUE(start(autostart));
  EXPECT_EQ(autostart.enables, 1);
  EXPECT_FALSE(autostart.enabled);
}

TEST_F(AutostartDefaultTest, NoMarkerFolderMeansNoEnable) {
  FakeAutostart autostart;
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(std::ofstream(dir / "state"));
  ASSERT_TRUE(start(autostart));
  EXPECT_EQ(autostart.enables, 0);
}

}  // namespace
}  // namespace hl::shell
