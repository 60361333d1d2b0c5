// Minisign verification of an installer as the updater does it after a
// download: from the installer's file (throughput, comparable to
// `minisign -V`), and the whole receiving step (each piece written to the
// file as it arrives, then verified there), with the memory both need; last,
// for comparison, over the whole body held in memory, as the updater
// verified it before it wrote installers as they arrived.
//
//   verify_bench FILE PUBLIC_KEY_FILE SIGNATURE_FILE VERSION [ROUNDS]
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "update/install.h"
#include "update/minisign.h"
#include "util/base64.h"

namespace {

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string base64(const std::string& text) {
  return hl::base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  namespace update = hl::update;
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s FILE PUBLIC_KEY_FILE SIGNATURE_FILE VERSION [ROUNDS]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 5 ? std::stoi(argv[5]) : 5;
  update::UpdateDescriptor d;
  d.version = argv[4];
  d.product_name = "Harrowlight";
  d.pubkey = base64(read_text(argv[2]));
  d.signature = base64(read_text(argv[3]));
  const auto size = static_cast<double>(std::filesystem::file_size(argv[1]));
  const double mb = size / 1e6;
  const long rss_at_start = peak_rss_kib();

  // Verification from the file, as after a download.
  auto key = update::minisign::decode_public_key(d.pubkey);
  auto signature = update::minisign::decode_signature(d.signature);
  if (!key || !signature) {
    std::fprintf(stderr, "cannot read the key or the signature\n");
    return 1;
  }
  double best_verify = 1e30;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto verified = update::minisign::verify_file(*key, *signature, std::filesystem::path(argv[1]));
    if (verified) verified = update::minisign::check_signed_version(signature->trusted_comment, d.version, false);
    double seconds = seconds_since(start);
    if (!verified) {
      std::fprintf(stderr, "verification failed: %s\n", verified.error().message.c_str());
      return 1;
    }
    best_verify = std::min(best_verify, seconds);
  }
  const long rss_after_verify = peak_rss_kib();

  // Receiving: 16 KiB pieces, as libcurl hands them over, into a new folder.
  std::string pattern = (std::filesystem::temp_directory_path() / "hl-verify-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const std::filesystem::path parent = pattern;
  double best_receive = 1e30;
  for (int i = 0; i < rounds; ++i) {
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    auto start = std::chrono::steady_clock::now();
    auto receiver = update::InstallerReceiver::start(d, parent, "windows");
    if (!receiver) {
      std::fprintf(stderr, "receiving failed: %s\n", receiver.error().message.c_str());
      return 1;
    }
    std::array<std::uint8_t, 16 * 1024> piece{};
    for (ssize_t n; (n = read(fd, piece.data(), piece.size())) > 0;) {
      if (auto received = receiver->receive(std::span(piece).first(static_cast<std::size_t>(n))); !received) {
        std::fprintf(stderr, "receiving failed: %s (the file must begin like an installer)\n",
                     received.error().message.c_str());
        return 1;
      }
    }
    auto placed = receiver->finish();
    double seconds = seconds_since(start);
    close(fd);
    if (!placed) {
      std::fprintf(stderr, "receiving failed: %s\n", placed.error().message.c_str());
      return 1;
    }
    std::filesystem::remove_all(placed->folder);
    best_receive = std::min(best_receive, seconds);
  }
  std::filesystem::remove_all(parent);
  const long rss_after_receive = peak_rss_kib();

  std::vector<std::uint8_t> body(static_cast<std::size_t>(size));
  {
    std::ifstream in(argv[1], std::ios::binary);
    in.read(reinterpret_cast<char*>(body.data()), static_cast<std::streamsize>(body.size()));
  }
  double best_memory = 1e30;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto verified = update::minisign::verify_release(d.pubkey, d.signature, body, d.version, false);
    double seconds = seconds_since(start);
    if (!verified) return 1;
    best_memory = std::min(best_memory, seconds);
  }

  std::printf("body %.1f MB, best of %d\n", mb, rounds);
  std::printf("verify from the file: %.3f s, %.0f MB/s\n", best_verify, mb / best_verify);
  std::printf("receive (write each piece, then verify from the file): %.3f s, %.0f MB/s\n", best_receive,
              mb / best_receive);
  std::printf("verify in memory (before): %.3f s, %.0f MB/s\n", best_memory, mb / best_memory);
  std::printf("peak RSS: %ld KiB at start, +%ld KiB verifying from the file, +%ld KiB receiving, "
              "+%ld KiB with the body in memory\n",
              rss_at_start, rss_after_verify - rss_at_start, rss_after_receive - rss_after_verify,
              peak_rss_kib() - rss_after_receive);
  return 0;
}
