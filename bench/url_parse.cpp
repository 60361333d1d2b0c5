// Parsing speed of the shell's URL parser beside GLib's g_uri_parse on the
// same inputs: every input of the web-platform-tests URL cases, and the
// addresses the console's pages typically hand the shell. Prints a Markdown
// table; the figures are the median of several rounds.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/url.h"

namespace {

std::vector<std::string> wpt_inputs(const char* path) {
  std::ifstream file(path);
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(1);
  }
  std::vector<std::string> inputs;
  for (const auto& c : nlohmann::json::parse(file))
    if (c.is_object()) inputs.push_back(c["input"].get<std::string>());
  return inputs;
}

const std::vector<std::string> kConsoleUrls = {
    "https://harrowlight.cloud/services",
    "https://harrowlight.cloud/services/7f3c2a/settings?tab=billing#invoices",
    "https://www.harrowlight.cloud/docs/getting-started",
    "https://admin.harrowlight.cloud/orgs/acme/members?page=2&sort=name",
    "https://harrowlight.cloud/",
    "ipc://localhost/desktop_window_focused",
    "http://ipc.localhost/desktop_notify",
    "blob:https://harrowlight.cloud/1b7c5a8e-3f0d-4c44-9a3e-6c1d2f9e0b11",
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
    "about:blank",
    "mailto:support@harrowlight.cloud?subject=Help",
    "https://github.com/harrowlight/console/issues/42",
};

bool parse_shell(const std::string& input) { return hl::url::parse(input).ok(); }

bool parse_glib(const std::string& input) {
  GError* error = nullptr;
  GUri* uri = g_uri_parse(input.c_str(), G_URI_FLAGS_NONE, &error);
  if (!uri) {
    g_error_free(error);
    return false;
  }
  g_uri_unref(uri);
  return true;
}

using Parser = bool (*)(const std::string&);

// Nanoseconds per input of one pass over all inputs, the pass repeated
// enough times to last a few milliseconds.
double time_pass(const std::vector<std::string>& inputs, Parser parse) {
  constexpr int kRepeats = 40;
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < kRepeats; ++r)
    for (const auto& input : inputs) (void)parse(input);
  std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / (kRepeats * static_cast<double>(inputs.size()));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The two parsers take turns, round by round, so that a busy machine slows
// both alike; the ratio is the median of the rounds' ratios.
void report(const char* set, const std::vector<std::string>& inputs) {
  constexpr int kRounds = 21;
  std::vector<double> shell, glib, ratio;
  for (int round = 0; round < kRounds; ++round) {
    shell.push_back(time_pass(inputs, parse_shell));
    glib.push_back(time_pass(inputs, parse_glib));
    ratio.push_back(shell.back() / glib.back());
  }
  auto accepted = [&](Parser parse) { return std::count_if(inputs.begin(), inputs.end(), parse); };
  std::printf("| %s | %zu | %.0f | %.0f | %.2fx | %td | %td |\n", set, inputs.size(), median(shell), median(glib),
              median(ratio), accepted(parse_shell), accepted(parse_glib));
}

}  // namespace

int main(int argc, char** argv) {
  const char* data = argc > 1 ? argv[1] : HL_WPT_URL_DATA;
  auto wpt = wpt_inputs(data);
  std::printf(
      "| inputs | count | hl::url::parse ns/URL | g_uri_parse ns/URL | ratio (paired) | accepted by hl::url | "
      "accepted by GLib |\n|---|---:|---:|---:|---:|---:|---:|\n");
  report("urltestdata.json", wpt);
  report("console URLs", kConsoleUrls);
  return 0;
}
