#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bridge/events.h"
#include "bridge/scripts.h"
#include "bridge_fakes.h"

namespace hl::bridge {
namespace {

const ScriptValues kValues{"HelloWorldHelloWorld", "main", "main", "linux"};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The two kinds of web host: with an isolated world for the key holder (as
// WebKitGTK) and without one (WebView2, with the Windows backend's own
// channel adapter), each with its channel adapter.
struct Host {
  std::string name;
  platform::BridgeChannel channel;
};

std::vector<Host> hosts() {
  const std::filesystem::path dir = std::filesystem::path(HL_TEST_DATA) / "bridge_channels";
  return {{"isolated", {true, read_file(dir / "isolated_world.js")}},
          {"page", {false, read_file(HL_WEBVIEW2_CHANNEL_JS)}}};
}

const platform::BridgeChannel kIsolated{true, "function post(text) { sendFromTest(text) }"};

std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(PageScripts, RunInTheFixedOrderWithSourceNames) {
  auto scripts = build_page_scripts(kValues, kIsolated);
  std::vector<std::string> names;
  for (const auto& s : scripts) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "harrowlight://scripts/bridge_channel.js", "harrowlight://scripts/window_ipc.js", "harrowlight://scripts/init.js",
                       "harrowlight://scripts/ipc_sender.js", "harrowlight://scripts/metadata.js",
                       "harrowlight://scripts/core.js", "harrowlight://scripts/notification.js",
                       "harrowlight://scripts/global_api.js"}));
  for (std::size_t i : {6u}) {
    EXPECT_TRUE(scripts[i].source.starts_with("(function () { ")) << scripts[i].name;
    EXPECT_TRUE(scripts[i].source.ends_with(" })();")) << scripts[i].name;
  }
}

// Only the key holder goes to the isolated world, and only where the host
// has one; the host's channel adapter goes into it, as written.
TEST(PageScripts, KeyHolderTakesTheHostsWorldAndAdapter) {
  const std::string adapter = "function post(text) { send(\"__HL_SCHEME__\", text) }";
  for (bool isolated : {true, false}) {
    auto scripts = build_page_scripts(kValues, {isolated, adapter});
    for (const auto& s : scripts) {
      const bool key_holder = s.name.ends_with("bridge_channel.js");
      EXPECT_EQ(s.isolated, key_holder && isolated) << s.name;
      EXPECT_EQ(count(s.source, adapter), key_holder ? 1u : 0u) << s.name;
    }
  }
}

TEST(PageScripts, InvokeKeyAppearsOnceInsideTheSender) {
  auto scripts = build_page_scripts(kValues, kIsolated);
  for (const auto& s : scripts) {
    EXPECT_EQ(s.source.find("__HL_"), std::string::npos) << s.name << " keeps a placeholder";
    const auto keys = count(s.source, "HelloWorldHelloWorld");
    EXPECT_EQ(keys, s.name.ends_with("bridge_channel.js") ? 1u : 0u) << s.name;
  }
  EXPECT_NE(scripts[0].source.find("const invokeKey = \"HelloWorldHelloWorld\""), std::string::npos);
  EXPECT_NE(scripts[0].source.find("const osName = \"linux\""), std::string::npos);
}

TEST(PageScripts, ValuesAreWrittenAsStringLiterals) {
  auto scripts = build_page_scripts({"k", "a\"b</script>", "c\\d\n", "linux"}, kIsolated);
  const auto& metadata = scripts[4].source;
  EXPECT_NE(metadata.find(R"(label: "a\"b</script>")"), std::string::npos) << metadata;
  EXPECT_NE(metadata.find(R"(label: "c\\d\n")"), std::string::npos) << metadata;
}

TEST(PageScripts, FillPlaceholdersReplacesEveryOccurrence) {
  EXPECT_EQ(fill_placeholders("a(__X__, __X__, __Y__)", {{"__X__", "x"}, {"__Y__", "__X__"}}),
            R"(a("x", "x", "__X__"))");
}

// Every script must at least parse as JavaScript; node checks the syntax
// when it is installed.
TEST(PageScripts, ParseAsJavaScript) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  auto dir = std::filesystem::temp_directory_path() / ("hl-scripts-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const auto& host : hosts()) {
    for (const auto& s : build_page_scripts(kValues, host.channel)) {
      auto file = dir / std::filesystem::path(s.name).filename();
      std::ofstream(file) << s.source;
      const std::string command = "node --check '" + file.string() + "'";
      EXPECT_EQ(std::system(command.c_str()), 0) << host.name << " " << s.name;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(TopFrameOnly, KeepsTheScriptWholeAndClosesItsBlockAfterATrailingComment) {
  const std::string script = "var a = 1 // the end";
  const std::string guarded = top_frame_only(script);
  EXPECT_EQ(guarded.rfind("if (window === top) {\n", 0), 0u) << guarded;
  EXPECT_NE(guarded.find("\n" + script + "\n}"), std::string::npos) << guarded;
}

// The guarded script in stand-ins for the top document and for frames,
// some prepared by a hostile page.
TEST(TopFrameOnly, RunsInTheTopDocumentAloneEvenInAHostileFrame) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  auto dir = std::filesystem::temp_directory_path() / ("hl-top-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string script = "var __ran = true\nfunction __declared() {} // the end";
  std::ofstream(dir / "guarded.js") << top_frame_only(script);
  std::ofstream(dir / "weaker.js") << "if (window.parent === window && window.frameElement === null) {\n"
                                   << script << "\n}\n";
  const std::string command = std::string("node '") + HARROWLIGHT_TOP_FRAME_TEST_JS + "' '" +
                              (dir / "guarded.js").string() + "' '" + (dir / "weaker.js").string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::filesystem::remove_all(dir);
}

// The scripts at work in bare JavaScript contexts with stand-ins for the web
// view, for both kinds of host, together with the shell's own event scripts.
TEST(PageScripts, BehaveInAPage) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  auto dir = std::filesystem::temp_directory_path() / ("hl-page-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; };
  for (const auto& host : hosts()) {
    std::filesystem::create_directories(dir / host.name);
    std::string order;
    for (const auto& s : build_page_scripts(kValues, host.channel)) {
      auto name = std::filesystem::path(s.name).filename().string();
      write(host.name + "/" + name, s.source);
      order += name + (s.isolated ? " isolated\n" : " page\n");
    }
    write(host.name + "/order.txt", order);
  }
  for (std::uint32_t id : {1u, 2u}) {
    // The page's handler id is random; the page test puts it in place of this one.
    write("listen_" + std::to_string(id) + ".js", listen_script("desktop://navigate", id, {}, 4242424242u));
    write("unlisten_" + std::to_string(id) + ".js", unlisten_script("desktop://navigate", id));
  }
  write("emit_1_2.js", emit_script("desktop://navigate", "https://harrowlight.cloud/x", {1, 2}));
  const std::string command = std::string("node '") + HARROWLIGHT_PAGE_TEST_JS + "' '" + dir.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace hl::bridge
