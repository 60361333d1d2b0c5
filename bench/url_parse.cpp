// Parsing speed of the shell's URL parser beside GLib's g_uri_parse on the
// same inputs: every input of the web-platform-tests URL cases, and the
// addresses the console's pages typically hand the shell. Prints a Markdown
// table; the figures are the median of several rounds.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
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

// Nanoseconds per input: the median over rounds of one pass over all inputs,
// each pass repeated enough times to last a few milliseconds.
double time_per_input(const std::vector<std::string>& inputs, const std::function<bool(const std::string&)>& parse) {
  using clock = std::chrono::steady_clock;
  constexpr int kRounds = 15;
  constexpr int kRepeats = 40;
  std::vector<double> samples;
  for (int round = 0; round < kRounds; ++round) {
    auto start = clock::now();
    for (int r = 0; r < kRepeats; ++r)
      for (const auto& input : inputs) (void)parse(input);
    std::chrono::duration<double, std::nano> elapsed = clock::now() - start;
    samples.push_back(elapsed.count() / (kRepeats * static_cast<double>(inputs.size())));
  }
  std::sort(samples.begin(), samples.end());
  return samples[kRounds / 2];
}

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

void report(const char* set, const std::vector<std::string>& inputs) {
  using Parser = bool (*)(const std::string&);
  const std::pair<const char*, Parser> parsers[] = {{"hl::url::parse", parse_shell}, {"g_uri_parse", parse_glib}};
  for (auto [name, parse] : parsers) {
    std::size_t accepted = std::count_if(inputs.begin(), inputs.end(), parse);
    double ns = time_per_input(inputs, parse);
    std::printf("| %s | %zu | %s | %.0f | %zu |\n", set, inputs.size(), name, ns, accepted);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* data = argc > 1 ? argv[1] : HL_WPT_URL_DATA;
  auto wpt = wpt_inputs(data);
  std::printf("| inputs | count | parser | ns per URL (median) | accepted |\n|---|---|---|---|---|\n");
  report("urltestdata.json", wpt);
  report("console URLs", kConsoleUrls);
  return 0;
}
