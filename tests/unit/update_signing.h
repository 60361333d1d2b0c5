#pragma once
// Test helpers: a release key and minisign-format key and signature files
// built from it, carried as base64 like the updater receives them. Signing is
// the release tool's business, not the program's, so a library signs here
// directly rather than through the program's crypto interface: libsodium on
// Linux (update_signing_sodium.cpp), libgcrypt on Windows
// (tests/windows/update_signing_gcrypt.cpp).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "util/base64.h"

namespace hl::update::testing {

// The signing library's few calls.
namespace signer {
using Seed = std::array<std::uint8_t, 32>;
using PublicKey = std::array<std::uint8_t, 32>;
// A new Ed25519 key: its secret seed and its public key.
void new_key(Seed& seed, PublicKey& public_key);
// The key's Ed25519 signature of the message.
std::array<std::uint8_t, 64> sign(const Seed& seed, const PublicKey& public_key, std::span<const std::uint8_t> message);
std::array<std::uint8_t, 64> blake2b_512(std::span<const std::uint8_t> bytes);
void random(std::span<std::uint8_t> out);
}  // namespace signer

inline std::string base64(const void* data, std::size_t size) {
  return hl::base64::encode(std::span(static_cast<const std::uint8_t*>(data), size));
}
inline std::string base64(const std::string& text) { return base64(text.data(), text.size()); }

struct ReleaseKey {
  std::array<std::uint8_t, 8> key_id{};
  signer::PublicKey pk{};
  signer::Seed seed{};

  ReleaseKey() {
    signer::new_key(seed, pk);
    signer::random(key_id);
  }

  // The public-key file text.
  std::string public_key_file() const {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
    raw.append(reinterpret_cast<const char*>(pk.data()), pk.size());
    return "untrusted comment: minisign public key TEST\n" + base64(raw) + "\n";
  }
  std::string pubkey() const { return base64(public_key_file()); }

  // The signature file text; `prehashed` chooses "ED" over "Ed".
  std::string signature_file(std::span<const std::uint8_t> body, const std::string& trusted_comment,
                             bool prehashed = true) const {
    const std::array<std::uint8_t, 64> sig =
        prehashed ? signer::sign(seed, pk, signer::blake2b_512(body)) : signer::sign(seed, pk, body);
    std::string raw = prehashed ? "ED" : "Ed";
    raw.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
    raw.append(reinterpret_cast<const char*>(sig.data()), sig.size());

    std::vector<std::uint8_t> global_message(sig.begin(), sig.end());
    global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
    const std::array<std::uint8_t, 64> global = signer::sign(seed, pk, global_message);

    return "untrusted comment: signature from minisign secret key\n" + base64(raw) +
           "\ntrusted comment: " + trusted_comment + "\n" + base64(global.data(), global.size()) + "\n";
  }
  std::string signature(std::span<const std::uint8_t> body, const std::string& trusted_comment,
                        bool prehashed = true) const {
    return base64(signature_file(body, trusted_comment, prehashed));
  }
};

inline std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace hl::update::testing
