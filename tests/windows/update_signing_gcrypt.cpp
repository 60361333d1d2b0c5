// The test release key's signing calls over libgcrypt, for the Windows
// build, which has no libsodium.
#include <gcrypt.h>

#include <cstdlib>
#include <cstring>

#include "update_signing.h"
#include "util/crypto.h"

namespace hl::update::testing::signer {
namespace {

// The program's crypto interface sets libgcrypt up on its first use; the
// signer only starts after it.
void ready() {
  static const bool started = [] {
    (void)hl::crypto::blake2b_512({});
    return gcry_check_version(nullptr) != nullptr;
  }();
  if (!started) std::abort();
}

struct Sexp {
  gcry_sexp_t value = nullptr;
  ~Sexp() { gcry_sexp_release(value); }
};

// The bytes of a token (q, d, r, s) of an S-expression, which must be 32.
std::array<std::uint8_t, 32> token_bytes(gcry_sexp_t list, const char* name) {
  Sexp token;
  token.value = gcry_sexp_find_token(list, name, 0);
  std::size_t size = 0;
  const char* data = token.value ? gcry_sexp_nth_data(token.value, 1, &size) : nullptr;
  if (!data || size != 32) std::abort();
  std::array<std::uint8_t, 32> bytes{};
  std::memcpy(bytes.data(), data, size);
  return bytes;
}

}  // namespace

void new_key(Seed& seed, PublicKey& public_key) {
  ready();
  Sexp parameters, key;
  if (gcry_sexp_build(&parameters.value, nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))") != 0 ||
      gcry_pk_genkey(&key.value, parameters.value) != 0)
    std::abort();
  seed = token_bytes(key.value, "d");
  public_key = token_bytes(key.value, "q");
}

std::array<std::uint8_t, 64> sign(const Seed& seed, const PublicKey& public_key, std::span<const std::uint8_t> message) {
  ready();
  Sexp key, data, signature;
  static const std::uint8_t nothing = 0;
  if (gcry_sexp_build(&key.value, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))", 32,
                      public_key.data(), 32, seed.data()) != 0 ||
      gcry_sexp_build(&data.value, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.empty() ? &nothing : message.data()) != 0 ||
      gcry_pk_sign(&signature.value, data.value, key.value) != 0)
    std::abort();
  std::array<std::uint8_t, 64> bytes{};
  const auto r = token_bytes(signature.value, "r");
  const auto s = token_bytes(signature.value, "s");
  std::memcpy(bytes.data(), r.data(), 32);
  std::memcpy(bytes.data() + 32, s.data(), 32);
  return bytes;
}

std::array<std::uint8_t, 64> blake2b_512(std::span<const std::uint8_t> bytes) {
  ready();
  std::array<std::uint8_t, 64> digest{};
  gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), bytes.data(), bytes.size());
  return digest;
}

void random(std::span<std::uint8_t> out) {
  ready();
  gcry_randomize(out.data(), out.size(), GCRY_STRONG_RANDOM);
}

}  // namespace hl::update::testing::signer
