#include "update/minisign.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "config/semver.h"
#include "update/manifest.h"
#include "util/base64.h"
#include "util/crypto.h"

namespace hl::update::minisign {
namespace {

constexpr std::string_view trusted_prefix = "trusted comment: ";

// The lines of a decoded file; a line ending in CR keeps no CR.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Result<std::string> decode_file(std::string_view base64_file, const char* what) {
  auto bytes = base64::decode(base64_file);
  if (!bytes) return make_error(std::string("the ") + what + " is not valid base64");
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

Result<PublicKey> decode_public_key(std::string_view base64_file) {
  auto file = decode_file(base64_file, "public key");
  if (!file) return file.error();
  auto lines = lines_of(*file);
  if (lines.size() < 2) return make_error("the public key file has fewer than two lines");
  auto raw = base64::decode(lines[1]);
  if (!raw || raw->size() != 42) return make_error("the public key is not 42 bytes of base64");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return make_error("the public key is not an Ed25519 key");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<Signature> decode_signature(std::string_view base64_file) {
  auto file = decode_file(base64_file, "signature");
  if (!file) return file.error();
  auto lines = lines_of(*file);
  if (lines.size() < 4) return make_error("the signature file has fewer than four lines");
  auto raw = base64::decode(lines[1]);
  if (!raw || raw->size() != 74) return make_error("the signature is not 74 bytes of base64");
  Signature sig;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'd')
    sig.algorithm = Algorithm::legacy;
  else if ((*raw)[0] == 'E' && (*raw)[1] == 'D')
    sig.algorithm = Algorithm::prehashed;
  else
    return make_error("unknown signature algorithm");
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  if (!lines[2].starts_with(trusted_prefix)) return make_error("the signature file has no trusted comment");
  sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  auto global = base64::decode(lines[3]);
  if (!global || global->size() != 64) return make_error("the global signature is not 64 bytes of base64");
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Result<void> verify_comment(const PublicKey& key, const Signature& sig) {
  if (key.key_id != sig.key_id) return make_error("the signature was made with another key");
  std::vector<std::uint8_t> global_message(sig.signature.begin(), sig.signature.end());
  global_message.insert(global_message.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (!crypto::ed25519_verify(sig.global_signature, global_message, key.key))
    return make_error("the trusted comment's signature does not match");
  return {};
}

Result<void> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> body) {
  if (auto comment = verify_comment(key, sig); !comment) return comment;
  if (sig.algorithm == Algorithm::legacy) {
    if (!crypto::ed25519_verify(sig.signature, body, key.key))
      return make_error("the signature does not match the file");
  } else {
    if (!crypto::ed25519_verify(sig.signature, crypto::blake2b_512(body), key.key))
      return make_error("the signature does not match the file");
  }
  return {};
}

Result<void> verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file) {
  if (auto comment = verify_comment(key, sig); !comment) return comment;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec)))
    return make_error("the installer is not a regular file");
  // A path opens by its wide name on Windows (libstdc++ and MSVC alike).
  std::ifstream in(file, std::ios::binary);
  if (!in) return make_error("cannot open the installer");

  // Reads the file piece by piece into `take`; false when reading fails.
  std::vector<std::uint8_t> buffer(256 * 1024);
  auto read_all = [&](auto&& take) {
    while (in) {
      in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
      const auto n = static_cast<std::size_t>(in.gcount());
      if (n > 0) take(std::span(buffer).first(n));
    }
    return in.eof() && !in.bad();
  };

  if (sig.algorithm == Algorithm::legacy) {
    std::vector<std::uint8_t> whole;
    if (!read_all([&](std::span<const std::uint8_t> piece) { whole.insert(whole.end(), piece.begin(), piece.end()); }))
      return make_error("cannot read the installer");
    if (!crypto::ed25519_verify(sig.signature, whole, key.key))
      return make_error("the signature does not match the file");
    return {};
  }

  crypto::Blake2b512 hash;
  if (!read_all([&](std::span<const std::uint8_t> piece) { hash.update(piece); }))
    return make_error("cannot read the installer");
  if (!crypto::ed25519_verify(sig.signature, hash.finish(), key.key))
    return make_error("the signature does not match the file");
  return {};
}

Result<void> check_signed_version(std::string_view comment, std::string_view expected, bool require) {
  constexpr std::string_view prefix = "version:";
  while (true) {
    auto tab = comment.find('\t');
    auto field = comment.substr(0, tab);
    if (field.starts_with(prefix)) {
      auto signed_text = strip_v(field.substr(prefix.size()));
      auto expected_text = strip_v(expected);
      auto a = config::SemVer::parse(signed_text);
      auto b = config::SemVer::parse(expected_text);
      bool same = a && b ? config::identical(*a, *b) : signed_text == expected_text;
      if (!same) return make_error("the signature was made for another release");
      return {};
    }
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  if (require) return make_error("the signature names no release version");
  return {};
}

Result<void> verify_release(std::string_view pubkey_base64, std::string_view signature_base64,
                            std::span<const std::uint8_t> body, std::string_view expected_version,
                            bool require_signed_version) {
  auto key = decode_public_key(pubkey_base64);
  if (!key) return key.error();
  auto sig = decode_signature(signature_base64);
  if (!sig) return sig.error();
  if (auto verified = verify(*key, *sig, body); !verified) return verified;
  return check_signed_version(sig->trusted_comment, expected_version, require_signed_version);
}

}  // namespace hl::update::minisign
