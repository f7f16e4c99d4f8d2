// Exact integers on their worked cases, against Python's integers on random values up to 2^200, and exact
// determinants against sympy.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "PythonReference.h"
#include "toolkit/ikToolkit.h"

namespace {

// Builds exact integers from small values, powers of two and random bits, runs them through the
// toolkit's arithmetic, and compares the results as decimal text or word by word. A value is a
// sign word, 0 or 0x7FFF, and fifteen 15-bit limbs with the least significant in limb[14]. The two
// random tests write their operands to one byte buffer, run the reference script once on it, and
// walk the answer with the same case order, so the order of the appends is part of the format.
IKBigInt Int(int32_t v) {
    IKBigInt b{};
    ikBigFromInt(v, &b);
    return b;
}

std::string Text(const IKBigInt& b) {
    // The longest text is that of a negative 225-bit value: a minus sign, 68 digits and the
    // terminator, 70 characters in all.
    char text[70];
    ikBigToDecimal(&b, text);
    return text;
}

// 2^n.
IKBigInt Power(int32_t n) {
    IKBigInt b = Int(1);
    // A null result shifts b itself. For n = 64 = 4 · 15 + 4 the bit lands in limb[10] as 1 << 4.
    ikBigShiftLeft(&b, n, nullptr);
    return b;
}

TEST(ToolkitBigInt, WorkedCases) {
    const IKBigInt minusFive = Int(-5), wide = Int(32768);
    // The sign stands apart from the magnitude, so −5 keeps a plain 5 in its lowest limb.
    EXPECT_EQ(minusFive.sign, 0x7FFF);
    EXPECT_EQ(minusFive.limb[14], 5u);
    EXPECT_EQ(wide.limb[13], 1u);
    EXPECT_EQ(wide.limb[14], 0u);

    IKBigInt r{};
    IKBigInt a = Int(-3), b = Int(-5);
    ikBigSub(&a, &b, &r);
    EXPECT_EQ(Text(r), "2");
    EXPECT_EQ(r.sign, 0);
    a = Int(5);
    b = Int(-5);
    // The limbs are checked as well as the sign, because r still held 2 from the subtraction and a
    // leftover limb would show here.
    ikBigAdd(&a, &b, &r);
    EXPECT_EQ(r.sign, 0);
    for (uint32_t limb : r.limb) EXPECT_EQ(limb, 0u);
    a = Int(0x7FFF);
    ikBigAddInt(&a, 1, nullptr);  // null: over the first operand
    EXPECT_EQ(a.limb[13], 1u);
    EXPECT_EQ(a.limb[14], 0u);

    struct MulCase {
        int32_t a, b;
        const char* product;
        int32_t sign;
    } products[] = {{-4, 3, "-12", 0x7FFF}, {-4, -3, "12", 0}};
    for (const MulCase& c : products) {
        a = Int(c.a);
        ikBigMulInt(&a, c.b, &r);
        EXPECT_EQ(Text(r), c.product);
        EXPECT_EQ(r.sign, c.sign);
    }

    // Division truncates toward zero and the remainder takes the dividend's sign: −7 / 2 gives −3
    // and −1, since −3 · 2 − 1 = −7. A zero divisor gives quotient 0 and the dividend as
    // remainder.
    struct DivCase {
        int32_t a, b;
        const char *q, *rem;
    } divisions[] = {
        {7, 2, "3", "1"}, {-7, 2, "-3", "-1"}, {7, -2, "-3", "1"}, {5, 0, "0", "5"}, {-5, 0, "0", "-5"}};
    for (const DivCase& c : divisions) {
        IKBigInt q{}, rem{};
        a = Int(c.a);
        b = Int(c.b);
        ikBigDivMod(&a, &b, &q, &rem);
        EXPECT_EQ(Text(q), c.q) << c.a << " / " << c.b;
        EXPECT_EQ(Text(rem), c.rem) << c.a << " / " << c.b;
        EXPECT_EQ(ikBigModInt(&a, c.b), std::stoi(c.rem));
    }
    IKBigInt big = Power(140);
    const IKBigInt one = Int(1);
    ikBigDiv(&big, &one, &r);
    EXPECT_EQ(ikBigCompare(&r, &big), 0);
    // The largest magnitudes divide exactly: (2^225 − 1) / 1 and / (2^224 + 1).
    IKBigInt top = Power(224), all = Power(224);
    // The 1 comes off before the second 2^224 is added; adding first would reach 2^225, which no
    // longer fits.
    ikBigSubInt(&all, 1, nullptr);
    ikBigAdd(&all, &top, nullptr);
    IKBigInt q{}, rem{};
    ikBigDivMod(&all, &one, &q, &rem);
    EXPECT_EQ(ikBigCompare(&q, &all), 0);
    EXPECT_EQ(Text(rem), "0");
    // With top now 2^224 + 1, the quotient is 1 and the remainder 2^224 − 2.
    ikBigAddInt(&top, 1, nullptr);
    ikBigDivMod(&all, &top, &q, &rem);
    EXPECT_EQ(Text(q), "1");
    ikBigSub(&all, &top, &r);
    EXPECT_EQ(ikBigCompare(&rem, &r), 0);

    EXPECT_EQ(Text(Int(0)), "0");
    EXPECT_EQ(Text(Int(-12)), "-12");
    EXPECT_EQ(Text(Power(64)), "18446744073709551616");
    IKBigInt negativeZero = Int(-3);
    // A product with zero keeps the operand's sign word, unlike the sum 5 + −5 above, while the
    // text shows no minus.
    ikBigMulInt(&negativeZero, 0, nullptr);
    EXPECT_EQ(negativeZero.sign, 0x7FFF);
    EXPECT_EQ(Text(negativeZero), "0");

    EXPECT_EQ(ikBigCompareInt(&minusFive, -6), 1);
    EXPECT_EQ(ikBigCompareMagInt(&minusFive, 5), 0);
    IKBigInt three = Int(3);
    ikBigIntSub(10, &three, &r);
    EXPECT_EQ(Text(r), "7");
    ikBigIntDiv(10, &three, &r);
    EXPECT_EQ(Text(r), "3");
    EXPECT_EQ(Text(Power(225)), "0");  // beyond the 225 bits
    IKBigInt shifted = Power(200);
    ikBigShiftRight(&shifted, 199, nullptr);
    EXPECT_EQ(Text(shifted), "2");
}

// A random value of up to `bits` bits, either sign.
IKBigInt Random(std::mt19937& rng, int bits) {
    IKBigInt b{};
    // The length is drawn first, from 0 to `bits`, so short values turn up as often as long ones.
    const int length = int(rng() % uint32_t(bits + 1));
    for (int bit = 0; bit < length; ++bit)
        if (rng() & 1) b.limb[14 - bit / 15] |= 1u << (bit % 15);
    // Forces the top bit, so the value has exactly `length` bits; for length 16 that is bit 0 of
    // limb[13].
    if (length > 0) b.limb[14 - (length - 1) / 15] |= 1u << ((length - 1) % 15);
    // The sign is drawn for length 0 too, so a zero with sign 0x7FFF can be an operand.
    b.sign = (rng() & 1) ? 0x7FFF : 0;
    return b;
}

// These bytes must match the struct's own layout, since ExpectWords copies such a record straight
// into an IKBigInt.
void AppendBig(Bytes* bytes, const IKBigInt& b) {
    AppendValue(bytes, b.sign);
    for (uint32_t limb : b.limb) AppendValue(bytes, int32_t(limb));
}

void ExpectWords(const IKBigInt& got, const uint8_t* want, const char* what, int index) {
    IKBigInt w{};
    std::memcpy(&w, want, sizeof w);
    EXPECT_EQ(got.sign, w.sign) << what << " case " << index;
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(got.limb[i], w.limb[i]) << what << " case " << index << " limb " << i;
}

TEST(ToolkitBigInt, MatchesPythonIntegers) {
    std::mt19937 rng(79);
    const int cases = 200;
    std::vector<IKBigInt> as, bs;
    std::vector<int32_t> shifts;
    Bytes in;
    for (int i = 0; i < cases; ++i) {
        as.push_back(Random(rng, 200));
        // Cases 0, 40, 80, 120 and 160 divide by zero. Odd cases take operands up to 200 bits,
        // whose products can outgrow the 225 bits.
        bs.push_back(i % 40 == 0 ? Int(0) : Random(rng, i % 2 ? 200 : 60));
        shifts.push_back(int32_t(rng() % 240));
        AppendBig(&in, as.back());
        AppendBig(&in, bs.back());
        AppendValue(&in, shifts.back());
    }
    const Bytes want = RunPythonReference(DEBIAN_PYTHON3, TOOLKIT_REFERENCE, "bigint", in);
    // An answer record is seven results followed by 72 bytes of zero-terminated decimal text for
    // a.
    const size_t words = sizeof(IKBigInt), caseBytes = 7 * words + 72;
    // An empty answer, from a script that did not run, has to stop the test before the loop reads
    // from it.
    ASSERT_EQ(want.size(), cases * caseBytes);
    for (int i = 0; i < cases; ++i) {
        const uint8_t* w = want.data() + size_t(i) * caseBytes;
        IKBigInt a = as[size_t(i)];
        const IKBigInt b = bs[size_t(i)];
        IKBigInt r{}, q{}, rem{};
        ikBigAdd(&a, &b, &r);
        ExpectWords(r, w, "sum", i);
        ikBigSub(&a, &b, &r);
        ExpectWords(r, w + words, "difference", i);
        ikBigMul(&a, &b, &r);
        ExpectWords(r, w + 2 * words, "product", i);
        ikBigDivMod(&a, &b, &q, &rem);
        ExpectWords(q, w + 3 * words, "quotient", i);
        ExpectWords(rem, w + 4 * words, "remainder", i);
        ikBigShiftLeft(&a, shifts[size_t(i)], &r);
        ExpectWords(r, w + 5 * words, "left shift", i);
        ikBigShiftRight(&a, shifts[size_t(i)], &r);
        ExpectWords(r, w + 6 * words, "right shift", i);
        EXPECT_EQ(Text(a), std::string(reinterpret_cast<const char*>(w + 7 * words))) << "case " << i;
        // The input stride is two integers and a 4-byte shift. Comparing a with its own input
        // bytes shows that no call above changed it.
        ExpectWords(a, in.data() + size_t(i) * (2 * words + 4), "operand kept", i);
    }
}

TEST(ToolkitBigInt, DeterminantsMatchSympy) {
    std::mt19937 rng(7979);
    // Worked cases first: the identity, and a row swap negating a 4 × 4 determinant.
    std::vector<std::vector<IKBigInt>> matrices;
    std::vector<IKBigInt> identity(9, Int(0));
    identity[0] = identity[4] = identity[8] = Int(1);
    matrices.push_back(identity);
    for (int i = 0; i < 24; ++i) {
        const size_t n = i % 2 ? 16 : 9;
        std::vector<IKBigInt> m;
        // Entries of 50 bits keep a 4 × 4 determinant, 24 products of four entries, below 2^205,
        // so nothing is cut off.
        for (size_t k = 0; k < n; ++k) m.push_back(Random(rng, 50));
        matrices.push_back(m);
        if (n == 16) {
            std::vector<IKBigInt> swapped = m;
            // Exchanges rows 0 and 2, elements 0 to 3 with 8 to 11.
            std::swap_ranges(swapped.begin(), swapped.begin() + 4, swapped.begin() + 8);
            matrices.push_back(swapped);
        }
    }
    Bytes in;
    std::vector<IKBigInt> ours;
    for (const auto& m : matrices) {
        AppendValue(&in, int32_t(m.size() == 9 ? 3 : 4));
        for (const IKBigInt& v : m) AppendBig(&in, v);
        IKBigInt d{};
        const IKBigInt* p = m.data();
        if (m.size() == 9) {
            ikBigDet3(p, p + 1, p + 2, p + 3, p + 4, p + 5, p + 6, p + 7, p + 8, &d);
        } else {
            ikBigDet4(p, p + 1, p + 2, p + 3, p + 4, p + 5, p + 6, p + 7, p + 8, p + 9, p + 10, p + 11,
                      p + 12, p + 13, p + 14, p + 15, &d);
        }
        ours.push_back(d);
    }
    EXPECT_EQ(Text(ours[0]), "1");
    IKBigInt negated{};
    // Index 0 is the identity, 1 the first 3 × 3 matrix, 2 the first 4 × 4 and 3 its swapped copy.
    // The check on ours[2] further down keeps this from passing on two zeros.
    ikBigIntSub(0, &ours[2], &negated);
    EXPECT_EQ(ikBigCompare(&ours[3], &negated), 0);
    EXPECT_NE(Text(ours[2]), "0");
    const Bytes want = RunPythonReference(DEBIAN_PYTHON3, TOOLKIT_REFERENCE, "det", in);
    ASSERT_EQ(want.size(), ours.size() * sizeof(IKBigInt));
    for (size_t i = 0; i < ours.size(); ++i)
        ExpectWords(ours[i], want.data() + i * sizeof(IKBigInt), "det", int(i));
}

}  // namespace
