// The test release key's signing calls over libsodium.
#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "update_signing.h"

namespace hl::update::testing::signer {
namespace {

void ready() {
  if (sodium_init() < 0) std::abort();
}

}  // namespace

void new_key(Seed& seed, PublicKey& public_key) {
  ready();
  randombytes_buf(seed.data(), seed.size());
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
  crypto_sign_seed_keypair(public_key.data(), secret.data(), seed.data());
}

std::array<std::uint8_t, 64> sign(const Seed& seed, const PublicKey& public_key, std::span<const std::uint8_t> message) {
  ready();
  // libsodium's secret key is the seed followed by the public key.
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
  std::memcpy(secret.data(), seed.data(), seed.size());
  std::memcpy(secret.data() + seed.size(), public_key.data(), public_key.size());
  std::array<std::uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret.data());
  return signature;
}

std::array<std::uint8_t, 64> blake2b_512(std::span<const std::uint8_t> bytes) {
  ready();
  std::array<std::uint8_t, 64> digest{};
  crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
  return digest;
}

void random(std::span<std::uint8_t> out) {
  ready();
  randombytes_buf(out.data(), out.size());
}

}  // namespace hl::update::testing::signer
