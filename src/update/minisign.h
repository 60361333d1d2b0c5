#pragma once
// Minisign signatures: the public-key and signature file texts, each carried
// as standard base64 of the whole file, and their verification with
// Ed25519 ("Ed" over the bytes, "ED" over their BLAKE2b-512 digest).
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace hl::update::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class Algorithm { legacy, prehashed };  // "Ed", "ED"

struct Signature {
  Algorithm algorithm = Algorithm::prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Decodes the base64 text of a public-key file.
Result<PublicKey> decode_public_key(std::string_view base64_file);

// Decodes the base64 text of a signature file.
Result<Signature> decode_signature(std::string_view base64_file);

// Verifies the body against the signature: key identifier, the signature over
// the body (or its digest) and the global signature over the signature and the
// trusted comment. The body is read where it lies; nothing is copied.
Result<void> verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> body);

// What can be verified before the body is there: the key identifier and the
// global signature over the signature and the trusted comment.
Result<void> verify_comment(const PublicKey& key, const Signature& signature);

// Verifies the signature over the regular file at `file` (a path made by
// files::path_from_utf8, so that it is read by its full Unicode name on
// every system): "ED" reads it through BLAKE2b-512 a piece at a time, never
// whole; "Ed" signs the message itself, which Ed25519 takes whole, so the
// file is read into memory. The key identifier and the trusted comment are
// verify_comment's.
Result<void> verify_file(const PublicKey& key, const Signature& signature, const std::filesystem::path& file);

// The version rule: the trusted comment's first TAB-separated field that
// begins "version:" must name the expected version. A comment without one
// passes unless a signed version is required.
Result<void> check_signed_version(std::string_view trusted_comment, std::string_view expected_version,
                                  bool require_signed_version);

// Everything above in one step, from the texts as the descriptor carries them.
Result<void> verify_release(std::string_view pubkey_base64, std::string_view signature_base64,
                            std::span<const std::uint8_t> body, std::string_view expected_version,
                            bool require_signed_version);

}  // namespace hl::update::minisign
