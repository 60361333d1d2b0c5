"""Makes the edge cases of ed25519.json that RFC 8032's vectors lack: keys and
R values of small order, non-canonical and off-curve encodings, and keys with
a torsion part. Signatures are made with RFC 8032 arithmetic over fixed
secrets, so the output never changes. Which answer is right is libsodium's
(crypto_sign_verify_detached): the Linux unit test checks every case against
it, and each other implementation must give the same answers.

Usage: python3 ed25519_edges.py  (prints the cases as JSON)
"""
import hashlib
import json

p = 2**255 - 19
L = 2**252 + 27742317777372353535851937790883648493
d = -121665 * pow(121666, p - 2, p) % p
I = pow(2, (p - 1) // 4, p)


def recover_x(y, sign):
    u, v = (y * y - 1) % p, (d * y * y + 1) % p
    x = u * pow(v, 3, p) * pow(u * pow(v, 7, p), (p - 5) // 8, p) % p
    if v * x * x % p == (-u) % p:
        x = x * I % p
    if v * x * x % p != u:
        return None
    if x & 1 != sign:
        x = p - x
    return x % p


def add(P, Q):
    (x1, y1), (x2, y2) = P, Q
    t = d * x1 * x2 * y1 * y2 % p
    return ((x1 * y2 + x2 * y1) * pow(1 + t, p - 2, p) % p, (y1 * y2 + x1 * x2) * pow(1 - t, p - 2, p) % p)


def mul(n, P):
    R = (0, 1)
    while n:
        if n & 1:
            R = add(R, P)
        P, n = add(P, P), n >> 1
    return R


def enc(P):
    x, y = P
    return (y | ((x & 1) << 255)).to_bytes(32, "little")


def dec(b):
    n = int.from_bytes(b, "little")
    y = n & ((1 << 255) - 1)
    x = recover_x(y, n >> 255)
    return None if x is None else (x, y)


B = (recover_x(4 * pow(5, p - 2, p) % p, 0), 4 * pow(5, p - 2, p) % p)
H = lambda *parts: int.from_bytes(hashlib.sha512(b"".join(parts)).digest(), "little")


def secret(seed):
    h = hashlib.sha512(seed).digest()
    a = int.from_bytes(h[:32], "little")
    a &= (1 << 254) - 8
    a |= 1 << 254
    return a, h[32:]


def sign_as(a, prefix, key_bytes, message):
    """A signature by scalar a, hashed with the given key encoding."""
    r = H(prefix, message) % L
    R = enc(mul(r, B))
    k = H(R, key_bytes, message) % L
    return R + ((r + k * a) % L).to_bytes(32, "little")


# The eight points of small order, from a point of order 8.
T8 = None
for y in range(2, 200):
    x = recover_x(y, 0)
    if x is not None:
        P = mul(L, (x, y))  # the torsion part of an arbitrary point
        if mul(4, P) != (0, 1):
            T8 = P
            break
torsion = [mul(i, T8) for i in range(8)]

cases = []
seen = []


def neg(P):
    return ((p - P[0]) % p, P[1])



def case(name, key, message, signature, valid):
    cases.append({"name": name, "key": key.hex(), "message": message.hex(), "signature": signature.hex(), "valid": valid})


a, prefix = secret(b"harrowlight edge key")
A = mul(a, B)
msg = b"edge"
good = sign_as(a, prefix, enc(A), msg)
case("an ordinary key and signature (the edge cases' base)", enc(A), msg, good, True)

# Keys of small order, each with a signature that the bare equation
# S*B - k*A = R accepts: S = 0 and R = -k*A, found by trying messages.
for i, T in enumerate(torsion):
    for sign in (0, 1):
        kb = bytearray(enc(T))
        kb[31] = (kb[31] & 0x7F) | (sign << 7)
        kb = bytes(kb)
        if kb in [c for c in seen]:
            continue
        seen.append(kb)
        order = next(n for n in (1, 2, 4, 8) if mul(n, T) == (0, 1))
        for n in range(1000):
            m = b"small %d" % n
            found = [R for R in torsion if neg(mul(H(enc(R), kb, m), T)) == R]
            if found:
                case("a key of order %d (%s), sign bit %d" % (order, kb[:4].hex(), sign), kb, m,
                     enc(found[0]) + bytes(32), False)
                break

# Non-canonical encodings of y = 0 and y = 1 (y + p).
for y in (0, 1):
    kb = (y + p).to_bytes(32, "little")
    case("the key y = %d + p (non-canonical, small order)" % y, kb, msg, good, False)
# Non-canonical encodings of y values that are curve points of large order.
for y in range(2, 19):
    if recover_x(y, 0) is not None and mul(8, (recover_x(y, 0), y)) != (0, 1):
        case("the key y = %d + p (non-canonical)" % y, (y + p).to_bytes(32, "little"), msg, good, False)
        break
# Small y values that are no curve points.
for y in range(2, 40):
    if recover_x(y, 0) is None:
        case("the key y = %d, no curve point" % y, y.to_bytes(32, "little"), msg, good, False)
        if len([c for c in cases if "no curve point" in c["name"]]) == 3:
            break

# R of small order with a genuine key: with S = k*a, S*B - k*A is the
# identity, so the bare equation accepts R = the identity point.
R = enc((0, 1))
k = H(R, enc(A), msg) % L
case("R is the identity point, of small order", enc(A), msg, R + (k * a % L).to_bytes(32, "little"), False)

# A key with a torsion part (A + T8): the cofactorless check passes when
# (k mod L) * T8 is the identity, that is when k mod L is a multiple of 8.
At = add(A, T8)
for want in (True, False):
    for n in range(1000):
        m = b"torsion %d" % n
        r = H(prefix, m) % L
        R = enc(mul(r, B))
        k = H(R, enc(At), m)
        if ((k % L) % 8 == 0) == want and (k % 8 == 0) != want:
            sig = R + ((r + (k % L) * a) % L).to_bytes(32, "little")
            ok = enc(add(mul(int.from_bytes(sig[32:], "little"), B), neg(mul(k % L, At)))) == R
            assert ok == want
            case("a key with a torsion part, k mod L %s a multiple of 8 (k itself %s)" %
                 ("is" if want else "is not", "is not" if want else "is"), enc(At), m, sig, want)
            break

print(json.dumps(cases, indent=2))
