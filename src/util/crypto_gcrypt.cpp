// The cryptography interface on Windows: the system's random source
// (BCryptGenRandom) and libgcrypt for Ed25519 and BLAKE2b-512.
//
// Ed25519 answers exactly as libsodium's crypto_sign_verify_detached does on
// Linux; the shared vectors hold both to that. libgcrypt's own verification
// (gcry_pk_verify) cannot: it accepts an S at or above the group order L, it
// aborts the process on some keys that are no curve point or are of small
// order, and it multiplies the key by the whole 512-bit hash instead of the
// hash mod L, which gives another answer for a key with a torsion part. So
// the checks libsodium makes before the equation are made here, the same way,
// and the equation itself, [S]B - [k]A = R with k = SHA-512(R || A || M) mod
// L, is computed with libgcrypt's curve arithmetic and compared as encoded
// bytes, as libsodium compares it.
#include <windows.h>
// after windows.h
#include <bcrypt.h>
#include <gcrypt.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "util/crypto.h"

namespace hl::crypto {
namespace {

// The oldest libgcrypt with BLAKE2b and EdDSA in the form used here.
constexpr const char* kGcryptVersion = "1.8.0";

bool gcrypt_ready() {
  static const bool ready = [] {
    if (!gcry_check_version(kGcryptVersion)) return false;
    // Only public keys are handled: no secure memory pool is needed.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

using Bytes32 = std::array<std::uint8_t, 32>;

// The group order L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr Bytes32 kOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// Little-endian comparison: whether a < b.
bool less_than(const std::uint8_t* a, const Bytes32& b) {
  for (int i = 31; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

// The encodings of points of small order, the sign bit aside (libsodium's
// list): y = 0, 1, the two y of the points of order 8, p - 1, and the
// non-canonical p and p + 1.
bool has_small_order(const std::uint8_t* encoded) {
  static constexpr Bytes32 small[] = {
      {0x00},
      {0x01},
      {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
       0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
      {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
       0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
      {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
      {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
      {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
  };
  return std::any_of(std::begin(small), std::end(small), [&](const Bytes32& s) {
    return std::equal(s.begin(), s.end() - 1, encoded) && (encoded[31] & 0x7f) == s[31];
  });
}

// A libgcrypt number, freed with its owner.
struct Mpi {
  gcry_mpi_t value = nullptr;
  Mpi() : value(gcry_mpi_new(0)) {}
  explicit Mpi(gcry_mpi_t v) : value(v) {}
  Mpi(const Mpi&) = delete;
  Mpi& operator=(const Mpi&) = delete;
  ~Mpi() { gcry_mpi_release(value); }
};

// The little-endian bytes as a number (libgcrypt reads big-endian).
Mpi number_of(const std::uint8_t* little_endian, std::size_t size) {
  std::uint8_t big_endian[32];
  std::reverse_copy(little_endian, little_endian + size, big_endian);
  gcry_mpi_t value = nullptr;
  if (gcry_mpi_scan(&value, GCRYMPI_FMT_USG, big_endian, size, nullptr) != 0) return Mpi(gcry_mpi_new(0));
  return Mpi(value);
}

Mpi number_of(unsigned long small) { return Mpi(gcry_mpi_set_ui(nullptr, small)); }

// The field prime p = 2^255 - 19.
const Mpi& field_prime() {
  static const Mpi p = [] {
    Mpi value;
    gcry_mpi_set_bit(value.value, 255);
    Mpi nineteen = number_of(19);
    gcry_mpi_sub(value.value, value.value, nineteen.value);
    return Mpi(gcry_mpi_copy(value.value));
  }();
  return p;
}

// The constants of the curve: d = -121665/121666 and sqrt(-1) = 2^((p-1)/4).
struct CurveConstants {
  Mpi d, sqrt_minus_one;
  CurveConstants() {
    const Mpi& p = field_prime();
    Mpi inverse, numerator = number_of(121665), denominator = number_of(121666);
    gcry_mpi_invm(inverse.value, denominator.value, p.value);
    gcry_mpi_mulm(d.value, numerator.value, inverse.value, p.value);
    gcry_mpi_sub(d.value, p.value, d.value);
    Mpi two = number_of(2), exponent;
    gcry_mpi_sub_ui(exponent.value, p.value, 1);
    gcry_mpi_rshift(exponent.value, exponent.value, 2);
    gcry_mpi_powm(sqrt_minus_one.value, two.value, exponent.value, p.value);
  }
};

const CurveConstants& curve() {
  static const CurveConstants constants;
  return constants;
}

// The affine coordinates of the point a canonical encoding names (RFC 8032
// 5.1.3): x^2 = (y^2 - 1) / (d y^2 + 1), the root whose parity is the sign
// bit. False when there is no root. As in libsodium, x = 0 with the sign bit
// set is not refused here; such points are of small order and refused before.
bool decode_point(const std::uint8_t* encoded, Mpi& x, Mpi& y) {
  std::uint8_t y_bytes[32];
  std::memcpy(y_bytes, encoded, 32);
  y_bytes[31] &= 0x7f;
  const Mpi& p = field_prime();
  const CurveConstants& c = curve();
  Mpi decoded_y = number_of(y_bytes, 32);
  gcry_mpi_set(y.value, decoded_y.value);
  Mpi one = number_of(1), y2, u, v, v3, v7, uv7, exponent, root, check, minus_u;
  gcry_mpi_mulm(y2.value, y.value, y.value, p.value);
  gcry_mpi_subm(u.value, y2.value, one.value, p.value);
  gcry_mpi_mulm(v.value, c.d.value, y2.value, p.value);
  gcry_mpi_addm(v.value, v.value, one.value, p.value);
  // x = u v^3 (u v^7)^((p - 5) / 8)
  gcry_mpi_mulm(v3.value, v.value, v.value, p.value);
  gcry_mpi_mulm(v3.value, v3.value, v.value, p.value);
  gcry_mpi_mulm(v7.value, v3.value, v3.value, p.value);
  gcry_mpi_mulm(v7.value, v7.value, v.value, p.value);
  gcry_mpi_mulm(uv7.value, u.value, v7.value, p.value);
  gcry_mpi_sub_ui(exponent.value, p.value, 5);
  gcry_mpi_rshift(exponent.value, exponent.value, 3);
  gcry_mpi_powm(root.value, uv7.value, exponent.value, p.value);
  gcry_mpi_mulm(root.value, root.value, v3.value, p.value);
  gcry_mpi_mulm(root.value, root.value, u.value, p.value);
  // v x^2 is u (a root), -u (times sqrt(-1) it is one) or neither.
  gcry_mpi_mulm(check.value, root.value, root.value, p.value);
  gcry_mpi_mulm(check.value, check.value, v.value, p.value);
  gcry_mpi_subm(minus_u.value, p.value, u.value, p.value);
  if (gcry_mpi_cmp(check.value, u.value) != 0) {
    if (gcry_mpi_cmp(check.value, minus_u.value) != 0) return false;
    gcry_mpi_mulm(root.value, root.value, c.sqrt_minus_one.value, p.value);
  }
  const bool negative = (encoded[31] & 0x80) != 0;
  if ((gcry_mpi_test_bit(root.value, 0) != 0) != negative) gcry_mpi_subm(root.value, p.value, root.value, p.value);
  gcry_mpi_set(x.value, root.value);
  return true;
}

// The 32-byte encoding of affine coordinates: y little-endian, x's parity in
// the top bit.
Bytes32 encode_point(const Mpi& x, const Mpi& y) {
  Bytes32 encoded{};
  std::uint8_t big_endian[32];
  std::size_t written = 0;
  if (gcry_mpi_print(GCRYMPI_FMT_USG, big_endian, sizeof big_endian, &written, y.value) != 0) return encoded;
  for (std::size_t i = 0; i < written; ++i) encoded[i] = big_endian[written - 1 - i];
  if (gcry_mpi_test_bit(x.value, 0)) encoded[31] |= 0x80;
  return encoded;
}

// A libgcrypt curve point and curve context, freed with their owners.
struct Point {
  gcry_mpi_point_t value = gcry_mpi_point_new(0);
  Point() = default;
  explicit Point(gcry_mpi_point_t v) : value(v) {}
  Point(const Point&) = delete;
  Point& operator=(const Point&) = delete;
  ~Point() { gcry_mpi_point_release(value); }
};
struct Curve {
  gcry_ctx_t value = nullptr;
  Curve() = default;
  Curve(const Curve&) = delete;
  Curve& operator=(const Curve&) = delete;
  ~Curve() { gcry_ctx_release(value); }
};

// Whether y, the sign bit aside, is below p: libsodium refuses other keys.
bool is_canonical_y(const std::uint8_t* encoded) {
  std::uint8_t y_bytes[32];
  std::memcpy(y_bytes, encoded, 32);
  y_bytes[31] &= 0x7f;
  static constexpr Bytes32 p = {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
  return less_than(y_bytes, p);
}

}  // namespace

Result<void> random_bytes(std::span<std::uint8_t> out) {
  // BCryptGenRandom takes at most a ULONG at a time.
  while (!out.empty()) {
    const std::size_t piece = std::min<std::size_t>(out.size(), ULONG_MAX);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(piece),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return make_error("the random source cannot be used");
    out = out.subspan(piece);
  }
  return {};
}

bool equal_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  // Through volatile, so that the compiler cannot stop at the first difference.
  volatile std::uint8_t difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
  return difference == 0;
}

void wipe(std::span<std::uint8_t> secret) { SecureZeroMemory(secret.data(), secret.size()); }

bool ed25519_verify(const Ed25519Signature& signature, std::span<const std::uint8_t> message,
                    const Ed25519PublicKey& key) {
  if (!gcrypt_ready()) return false;
  const std::uint8_t* r = signature.data();
  const std::uint8_t* s = signature.data() + 32;
  if (!less_than(s, kOrder) || has_small_order(r)) return false;
  if (!is_canonical_y(key.data()) || has_small_order(key.data())) return false;

  Mpi key_x, key_y;
  if (!decode_point(key.data(), key_x, key_y)) return false;

  // k = SHA-512(R || A || M) mod L, read little-endian.
  gcry_md_hd_t sha512 = nullptr;
  if (gcry_md_open(&sha512, GCRY_MD_SHA512, 0) != 0) return false;
  gcry_md_write(sha512, r, 32);
  gcry_md_write(sha512, key.data(), key.size());
  gcry_md_write(sha512, message.data(), message.size());
  std::uint8_t hash[64];
  std::reverse_copy(gcry_md_read(sha512, GCRY_MD_SHA512), gcry_md_read(sha512, GCRY_MD_SHA512) + 64, hash);
  gcry_md_close(sha512);
  gcry_mpi_t hash_value = nullptr;
  if (gcry_mpi_scan(&hash_value, GCRYMPI_FMT_USG, hash, sizeof hash, nullptr) != 0) return false;
  Mpi k(hash_value), order = number_of(kOrder.data(), 32);
  gcry_mpi_mod(k.value, k.value, order.value);

  Curve ed25519;
  if (gcry_mpi_ec_new(&ed25519.value, nullptr, "Ed25519") != 0) return false;
  Point base(gcry_mpi_ec_get_point("g", ed25519.value, 1));
  if (!base.value) return false;
  Mpi one = number_of(1), scalar_s = number_of(s, 32);
  Point a, sb, ka, difference;
  gcry_mpi_point_set(a.value, key_x.value, key_y.value, one.value);
  gcry_mpi_ec_mul(sb.value, scalar_s.value, base.value, ed25519.value);
  gcry_mpi_ec_mul(ka.value, k.value, a.value, ed25519.value);
  // -[k]A: the same y, x negated.
  Mpi x, y;
  if (gcry_mpi_ec_get_affine(x.value, y.value, ka.value, ed25519.value) != 0) return false;
  gcry_mpi_subm(x.value, field_prime().value, x.value, field_prime().value);
  gcry_mpi_point_set(ka.value, x.value, y.value, one.value);
  gcry_mpi_ec_add(difference.value, sb.value, ka.value, ed25519.value);
  if (gcry_mpi_ec_get_affine(x.value, y.value, difference.value, ed25519.value) != 0) return false;
  const Bytes32 computed = encode_point(x, y);
  return equal_constant_time(computed, std::span(r, 32));
}

struct Blake2b512::State {
  gcry_md_hd_t hash = nullptr;
  ~State() { gcry_md_close(hash); }
};

Blake2b512::Blake2b512() : state_(std::make_unique<State>()) {
  // Without a hash (libgcrypt unusable) the digest stays all zero, which no
  // signature verifies with.
  if (gcrypt_ready() && gcry_md_open(&state_->hash, GCRY_MD_BLAKE2B_512, 0) != 0) state_->hash = nullptr;
}
Blake2b512::Blake2b512(Blake2b512&&) noexcept = default;
Blake2b512& Blake2b512::operator=(Blake2b512&&) noexcept = default;
Blake2b512::~Blake2b512() = default;

void Blake2b512::update(std::span<const std::uint8_t> piece) {
  if (state_->hash) gcry_md_write(state_->hash, piece.data(), piece.size());
}

Blake2b512Digest Blake2b512::finish() {
  Blake2b512Digest digest{};
  if (!state_->hash) return digest;
  if (const unsigned char* result = gcry_md_read(state_->hash, GCRY_MD_BLAKE2B_512))
    std::memcpy(digest.data(), result, digest.size());
  return digest;
}

}  // namespace hl::crypto
