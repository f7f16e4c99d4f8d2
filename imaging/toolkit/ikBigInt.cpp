// Exact integers of IKBigInt: a sign word (0 or 0x7FFF) and 15 limbs of 15 bits, most significant first, so
// magnitudes below 2^225. Sums, products and shifts keep the low 225 bits; division truncates toward zero.
// Determinants of 3 × 3 and 4 × 4 matrices are formed exactly from such integers.
#include <cstring>

#include "toolkit/ikToolkit.h"

namespace {

// Tests here treat any nonzero sign word as negative, while arithmetic results carry exactly 0 or
// this value.
constexpr int32_t kNegative = 0x7FFF;
constexpr int kLimbs = 15;
constexpr int kLimbBits = 15;
constexpr uint32_t kLimbMask = 0x7FFF;
constexpr int kBits = kLimbs * kLimbBits;

// Magnitude arithmetic; the sign words are the callers' business.
void AddMagnitudes(const IKBigInt& a, const IKBigInt& b, IKBigInt* r) {
    // Each step sums to at most 32767 + 32767 + 1 = 65535, so the carry is 0 or 1. The carry left
    // after limb 0 is dropped, which wraps the magnitude at 2^225. Each limb is read before it is
    // written, so r may be a or b, as ikBigDivMod relies on.
    uint32_t carry = 0;
    for (int i = kLimbs - 1; i >= 0; --i) {
        const uint32_t s = a.limb[i] + b.limb[i] + carry;
        r->limb[i] = s & kLimbMask;
        carry = s >> kLimbBits;
    }
}

// |larger| − |smaller|, |larger| > |smaller|.
void SubtractMagnitudes(const IKBigInt& larger, const IKBigInt& smaller, IKBigInt* r) {
    uint32_t borrow = 0;
    for (int i = kLimbs - 1; i >= 0; --i) {
        // Adding 0x8000 keeps t from going below zero and makes bit 15 a "no borrow" flag. For
        // limbs 3 − 5 with no borrow, t is 32766: bit 15 is clear, so the limb becomes 32766 and 1
        // is borrowed from the next one up.
        const uint32_t t = larger.limb[i] + 0x8000u - smaller.limb[i] - borrow;
        r->limb[i] = t & kLimbMask;
        borrow = 1 - (t >> kLimbBits);
    }
}

// Ignores the sign word, since a zero magnitude may carry a negative sign.
bool IsZero(const IKBigInt& a) {
    for (uint32_t limb : a.limb)
        if (limb != 0) return false;
    return true;
}

// Bit 14 of limb 0 is bit 224 of the number, the highest one; doubling a value that has it set
// would lose it.
bool TopBitSet(const IKBigInt& a) {
    return (a.limb[0] & 0x4000u) != 0;
}

int32_t SignWord(bool negative) {
    return negative ? kNegative : 0;
}

// Equal signs give 0, unequal 0x7FFF.
int32_t ProductSign(const IKBigInt& a, const IKBigInt& b) {
    return SignWord((a.sign != 0) != (b.sign != 0));
}

// a + b when `negateB` is false, a − b when it is true, by the sign and magnitude table.
IKBigInt SignedSum(const IKBigInt& a, const IKBigInt& b, bool negateB) {
    IKBigInt r{};
    // Subtraction is addition with b's sign flipped, so only the two effective signs matter from
    // here on.
    const bool aNegative = a.sign != 0, bNegative = (b.sign != 0) != negateB;
    if (aNegative == bNegative) {
        AddMagnitudes(a, b, &r);
        r.sign = SignWord(aNegative);
        return r;
    }
    const int32_t order = ikBigCompareMag(&a, &b);
    // Opposite signs with equal magnitudes cancel to a zero whose sign word is 0.
    if (order == 0) return r;
    if (order > 0) {
        SubtractMagnitudes(a, b, &r);
        r.sign = SignWord(aNegative);
    } else {
        SubtractMagnitudes(b, a, &r);
        r.sign = SignWord(bNegative);
    }
    return r;
}

// Shifts the magnitude and keeps the sign, so a right shift truncates toward zero: −5 shifted
// right by 1 gives −2. A count of zero or less copies the value unchanged, and one of 225 or more
// leaves a zero magnitude with the sign of a.
IKBigInt Shifted(const IKBigInt& a, int32_t n, bool left) {
    IKBigInt r{};
    r.sign = SignWord(a.sign != 0);
    if (n <= 0) {
        std::memcpy(r.limb, a.limb, sizeof r.limb);
        return r;
    }
    if (n >= kBits) return r;
    // Splits the count into whole limbs and leftover bits. A left shift by 17 gives k = 1 and s =
    // 2, so result limb i is limb i + 1 moved up 2 bits, filled with the top 2 bits of limb i + 2.
    const int k = n / kLimbBits, s = n % kLimbBits;
    for (int i = 0; i < kLimbs; ++i) {
        // Bits of result limb i come from source limbs j (high part) and j ± 1 (low part).
        uint64_t window = 0;
        if (left) {
            const int j = i + k;
            if (j < kLimbs) window = uint64_t(a.limb[j]) << s;
            if (j + 1 < kLimbs) window |= uint64_t(a.limb[j + 1]) << s >> kLimbBits;
        } else {
            const int j = i - k;
            if (j >= 0) window = a.limb[j] >> s;
            if (j - 1 >= 0) window |= uint64_t(a.limb[j - 1]) << (kLimbBits - s);
        }
        // The mask removes bits that belong to a neighbouring limb. With s = 0 on a right shift it
        // also clears the whole j − 1 part, which then sits entirely above bit 14.
        r.limb[i] = uint32_t(window) & kLimbMask;
    }
    return r;
}

IKBigInt FromInt(int32_t v) {
    IKBigInt r{};
    ikBigFromInt(v, &r);
    return r;
}

// An operation with its second operand made from an int.
template <void (*Op)(IKBigInt*, const IKBigInt*, IKBigInt*)>
void WithInt(IKBigInt* a, int32_t v, IKBigInt* r) {
    // b is a local copy, so Op can write its result over a when r is null.
    const IKBigInt b = FromInt(v);
    Op(a, &b, r);
}

// Stores `value` by the null rule: into r, or over the first operand.
void Store(const IKBigInt& value, IKBigInt* first, IKBigInt* r) {
    *(r != nullptr ? r : first) = value;
}

IKBigInt Product3(const IKBigInt* a, const IKBigInt* b, const IKBigInt* c) {
    // ikBigMul takes a non-const first operand, hence the copy of a. Both calls pass a result
    // pointer, so no input is changed.
    IKBigInt first = *a, ab{}, abc{};
    ikBigMul(&first, b, &ab);
    ikBigMul(&ab, c, &abc);
    return abc;
}

}  // namespace

void ikBigFromInt(int32_t v, IKBigInt* out) {
    std::memset(out, 0, sizeof *out);
    out->sign = v < 0 ? kNegative : 0;
    // Negating in unsigned arithmetic also works for the lowest int32_t, whose magnitude 2^31 has
    // no positive int32_t. A value of 40000 ends up as limb 13 = 1 and limb 14 = 7232.
    uint32_t m = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
    for (int i = kLimbs - 1; i >= 0 && m != 0; --i) {
        out->limb[i] = m & kLimbMask;
        m >>= kLimbBits;
    }
}

void ikBigCopy(const IKBigInt* src, IKBigInt* dst) {
    *dst = *src;
}

void ikBigAdd(IKBigInt* a, const IKBigInt* b, IKBigInt* r) {
    Store(SignedSum(*a, *b, false), a, r);
}

void ikBigSub(IKBigInt* a, const IKBigInt* b, IKBigInt* r) {
    Store(SignedSum(*a, *b, true), a, r);
}

void ikBigMul(IKBigInt* a, const IKBigInt* b, IKBigInt* r) {
    // The product builds up in a local, so r may be a or b; writing into an operand midway would
    // spoil limbs still to be read.
    IKBigInt p{};
    p.sign = ProductSign(*a, *b);
    // Limb i of a times limb 14 − j of b lands in limb i − j; what passes limb 0 is dropped.
    for (int i = kLimbs - 1; i >= 0; --i) {
        uint32_t carry = 0;
        for (int j = 0; j <= i; ++j) {
            // At most 32767 · 32767 + 32767 + 32767 = 2^30 − 1, so t fits in 32 bits and the carry
            // fits in one limb.
            const uint32_t t = b->limb[kLimbs - 1 - j] * a->limb[i] + p.limb[i - j] + carry;
            p.limb[i - j] = t & kLimbMask;
            carry = t >> kLimbBits;
        }
    }
    Store(p, a, r);
}

// Binary long division on magnitudes, with signs put on at the end. For 100 / 7, D grows to 56
// with n = 3; subtracting 56, 28 and 14 sets quotient bits 8, 4 and 2, giving 14 remainder 2. A
// zero divisor skips the loops and yields a zero quotient and a remainder equal to a. Either
// output pointer may be null.
void ikBigDivMod(const IKBigInt* a, const IKBigInt* b, IKBigInt* q, IKBigInt* rem) {
    IKBigInt R = *a, D = *b, Q{};
    R.sign = D.sign = 0;
    if (!IsZero(D)) {
        // Doubles D while it stays at or below R and within 225 bits, then takes it back down.
        int n = 0;
        while (!TopBitSet(D)) {
            const IKBigInt next = Shifted(D, 1, true);
            if (ikBigCompareMag(&next, &R) > 0) break;
            D = next;
            ++n;
        }
        // D equals |b| · 2^n throughout. R stays below twice D, so one subtraction per step is
        // enough, and the step at n = 0 must run before the loop ends.
        for (;; --n) {
            if (ikBigCompareMag(&D, &R) <= 0) {
                const IKBigInt bit = Shifted(FromInt(1), n, true);
                AddMagnitudes(Q, bit, &Q);
                SubtractMagnitudes(R, D, &R);
            }
            if (n == 0) break;
            D = Shifted(D, 1, false);
        }
    }
    if (q != nullptr) {
        Q.sign = ProductSign(*a, *b);
        *q = Q;
    }
    if (rem != nullptr) {
        // The remainder takes the dividend's sign, which matches truncation: −7 / 3 gives −2 and
        // remainder −1.
        R.sign = SignWord(a->sign != 0);
        *rem = R;
    }
}

void ikBigDiv(IKBigInt* a, const IKBigInt* b, IKBigInt* r) {
    IKBigInt q{};
    ikBigDivMod(a, b, &q, nullptr);
    Store(q, a, r);
}

void ikBigMod(IKBigInt* a, const IKBigInt* b, IKBigInt* r) {
    IKBigInt m{};
    ikBigDivMod(a, b, nullptr, &m);
    Store(m, a, r);
}

void ikBigShiftLeft(IKBigInt* a, int32_t n, IKBigInt* r) {
    Store(Shifted(*a, n, true), a, r);
}

void ikBigShiftRight(IKBigInt* a, int32_t n, IKBigInt* r) {
    Store(Shifted(*a, n, false), a, r);
}

void ikBigAddInt(IKBigInt* a, int32_t v, IKBigInt* r) {
    WithInt<ikBigAdd>(a, v, r);
}

void ikBigSubInt(IKBigInt* a, int32_t v, IKBigInt* r) {
    WithInt<ikBigSub>(a, v, r);
}

void ikBigMulInt(IKBigInt* a, int32_t v, IKBigInt* r) {
    WithInt<ikBigMul>(a, v, r);
}

void ikBigDivInt(IKBigInt* a, int32_t v, IKBigInt* r) {
    WithInt<ikBigDiv>(a, v, r);
}

// r must not be null here, because the null rule would put the result in the local x and lose it.
// The same holds for ikBigIntDiv.
void ikBigIntSub(int32_t v, const IKBigInt* a, IKBigInt* r) {
    IKBigInt x = FromInt(v);
    ikBigSub(&x, a, r);
}

void ikBigIntDiv(int32_t v, const IKBigInt* a, IKBigInt* r) {
    IKBigInt x = FromInt(v);
    ikBigDiv(&x, a, r);
}

int32_t ikBigModInt(const IKBigInt* a, int32_t v) {
    const IKBigInt b = FromInt(v);
    IKBigInt m{};
    ikBigDivMod(a, &b, nullptr, &m);
    // For a nonzero v the remainder is smaller in magnitude than v and so fits an int32_t; for v =
    // 0 it is all of a.
    return ikBigToInt(&m);
}

int32_t ikBigCompareInt(const IKBigInt* a, int32_t v) {
    const IKBigInt b = FromInt(v);
    return ikBigCompare(a, &b);
}

int32_t ikBigCompareMagInt(const IKBigInt* a, int32_t v) {
    const IKBigInt b = FromInt(v);
    return ikBigCompareMag(a, &b);
}

void ikBigDet3(const IKBigInt* m00, const IKBigInt* m01, const IKBigInt* m02, const IKBigInt* m10,
               const IKBigInt* m11, const IKBigInt* m12, const IKBigInt* m20, const IKBigInt* m21,
               const IKBigInt* m22, IKBigInt* r) {
    // Sums the six signed products in d and writes r last, so r may be one of the entries. Entries
    // below 2^74 in magnitude keep the total under 6 · 2^222, within 225 bits.
    IKBigInt d{};
    const IKBigInt plus[3] = {Product3(m00, m11, m22), Product3(m10, m21, m02), Product3(m20, m01, m12)};
    const IKBigInt minus[3] = {Product3(m20, m11, m02), Product3(m00, m21, m12), Product3(m10, m01, m22)};
    for (const IKBigInt& t : plus) ikBigAdd(&d, &t, nullptr);
    for (const IKBigInt& t : minus) ikBigSub(&d, &t, nullptr);
    *r = d;
}

void ikBigDet4(const IKBigInt* m00, const IKBigInt* m01, const IKBigInt* m02, const IKBigInt* m03,
               const IKBigInt* m10, const IKBigInt* m11, const IKBigInt* m12, const IKBigInt* m13,
               const IKBigInt* m20, const IKBigInt* m21, const IKBigInt* m22, const IKBigInt* m23,
               const IKBigInt* m30, const IKBigInt* m31, const IKBigInt* m32, const IKBigInt* m33,
               IKBigInt* r) {
    // Expands along column 0, so these rows hold just the other three columns. Entries below 2^55
    // in magnitude keep the 24 products under 2^225 in total.
    const IKBigInt* rows[4][3] = {{m01, m02, m03}, {m11, m12, m13}, {m21, m22, m23}, {m31, m32, m33}};
    const IKBigInt* column0[4] = {m00, m10, m20, m30};
    IKBigInt d{};
    for (int skip = 0; skip < 4; ++skip) {
        // u, v and w are the three rows other than skip, in rising order: skip = 1 picks rows 0, 2
        // and 3. That order is what makes the alternating signs below correct.
        const IKBigInt* const* u = rows[skip == 0 ? 1 : 0];
        const IKBigInt* const* v = rows[skip <= 1 ? 2 : 1];
        const IKBigInt* const* w = rows[skip <= 2 ? 3 : 2];
        IKBigInt minor{};
        ikBigDet3(u[0], u[1], u[2], v[0], v[1], v[2], w[0], w[1], w[2], &minor);
        ikBigMul(&minor, column0[skip], nullptr);
        if (skip % 2 == 0) {
            ikBigAdd(&d, &minor, nullptr);
        } else {
            ikBigSub(&d, &minor, nullptr);
        }
    }
    *r = d;
}

// text needs room for 70 characters: up to 68 digits, a minus sign and the terminator.
void ikBigToDecimal(const IKBigInt* a, char* text) {
    IKBigInt copy = *a;
    // Remainders follow the dividend's sign, so the sign is cleared to keep each digit within 0 to
    // 9.
    copy.sign = 0;
    int length = 0;
    while (ikBigCompareMagInt(&copy, 0) > 0) {
        // The digit has to be taken before the division overwrites copy.
        const int32_t digit = ikBigModInt(&copy, 10);
        ikBigDivInt(&copy, 10, nullptr);
        text[length++] = char('0' + digit);
    }
    if (length == 0) {
        // Zero, negative or not.
        text[0] = '0';
        text[1] = '\0';
        return;
    }
    const bool negative = a->sign != 0;
    // Digits were stored lowest first, so the sign goes last and the reversal brings it to the
    // front: −305 is held as "503-" until then.
    if (negative) text[length++] = '-';
    for (int i = 0, j = length - 1; i < j; ++i, --j) {
        const char t = text[i];
        text[i] = text[j];
        text[j] = t;
    }
    text[length] = '\0';
}
