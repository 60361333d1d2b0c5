// Minisign verification of an installer held in memory, as the updater does
// it after a download: throughput and the memory it needs beyond the body.
//
//   verify_bench FILE PUBLIC_KEY_FILE SIGNATURE_FILE VERSION [ROUNDS]
#include <sodium.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "update/minisign.h"

namespace {

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string base64(const std::string& text) {
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s FILE PUBLIC_KEY_FILE SIGNATURE_FILE VERSION [ROUNDS]\n", argv[0]);
    return 2;
  }
  if (sodium_init() < 0) return 1;
  const int rounds = argc > 5 ? std::stoi(argv[5]) : 5;
  const std::string pubkey = base64(read_text(argv[2]));
  const std::string signature = base64(read_text(argv[3]));

  // The download buffer, filled as the HTTP client fills it.
  std::vector<std::uint8_t> body;
  {
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    body.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(body.data()), static_cast<std::streamsize>(body.size()));
  }
  const long rss_with_body = peak_rss_kib();

  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto result = hl::update::minisign::verify_release(pubkey, signature, body, argv[4], false);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result) {
      std::fprintf(stderr, "verification failed: %s\n", result.error().message.c_str());
      return 1;
    }
    best = std::min(best, seconds);
  }
  const double mb = static_cast<double>(body.size()) / 1e6;
  std::printf("body %.1f MB, best of %d: %.3f s, %.0f MB/s\n", mb, rounds, best, mb / best);
  std::printf("peak RSS %ld KiB, of which %ld KiB after the body was read (verification's own share)\n",
              peak_rss_kib(), peak_rss_kib() - rss_with_body);
  return 0;
}
