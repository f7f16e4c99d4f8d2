// The shape analysis on small fixtures: a closed outline whose own signature, descriptor and profile make
// the template, the line-angle and page-angle rules, the match log and vote rules, the orders of the
// template searches, the alignment, the acceptance tests and the fixed-point operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "AOShapeFixture.h"
#include "framework/gxPools.h"
#include "orientation/shape/AOShapeAnalysis.h"
#include "orientation/shape/AOShapeChecks.h"
#include "orientation/shape/AOShapeInteger.h"

namespace {

using ao_fixture::Entries;
using ao_fixture::Model;
using ao_fixture::Outline;
using ao_fixture::TemplateOf;

// The template comes from the 32 point outline in both rounds, so only the length of the candidate
// decides. One match is worth 15 votes, and a contour that is too short is skipped without an
// error: the call still returns 0.
TEST(AOShapeMatch, ThirtyTwoPointsAreAnalysedThirtyOneAreNot) {
    for (const int32_t n : {32, 31}) {
        const std::vector<GX_POINT> p = Outline(n);
        Model m(TemplateOf(Outline(32)), kAOHan);
        Entries e(p, 1);
        int32_t votes[360] = {};
        EXPECT_EQ(AOMatchShapeTemplates(m.classes, e.list.data(), 1, 10, -1, 32, votes, 10000000), 0);
        int32_t sum = 0;
        for (int32_t v : votes) sum += v;
        EXPECT_EQ(sum, n == 32 ? 15 : 0) << n << " points";
        EXPECT_TRUE(gx_PoolEmpty(GX_POOL_AO) || gx_CountBlocks(GX_POOL_AO, GX_OWNER_ALL) == 0);
    }
}

TEST(AOShapeMatch, LineAndPageAngles) {
    // One reference angle with the angle of its text line, -1 for none. The page angle is compared
    // only where inLine is true.
    struct Case {
        double reference, line;
        int32_t cls;
        bool inLine;
        int32_t page;
    };
    // With a line angle, E is reference plus line, and the page angle is the nearest quarter turn
    // less the line: 88 + 3 = 91 goes to 90, and 90 - 3 = 87. Likewise 178 + 2 = 180 gives 178.
    // Being 5 degrees off a quarter turn is too much for Latin letters but not for kana. Without a
    // line the rounding wraps, so 359.6 becomes 0 and not 360.
    const Case cases[] = {
        {88.4, -1, kAOHan, true, 88},  // no line angle: the reference angle rounded
        {359.6, -1, kAOHan, true, 0},  {88, 3, kAOHan, true, 87},  // E = 91: in line, J = 91, base 450
        {92, 3, kAOLatin, false, 90},                              // E = 95: out of line for Latin letters
        {92, 3, kAOKana, true, 87},     // E mod 90 = 5: in line for the other classes
        {178, 2, kAOLatin, true, 178},  // E = 180
        {40, 0, kAOHangul, false, 0},   // E = 40
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AOShapeInLine(c.reference, c.line, c.cls), c.inLine) << c.reference << " " << c.line;
        if (c.inLine) {
            EXPECT_EQ(AOShapePageAngle(c.reference, c.line), c.page) << c.reference << " " << c.line;
        }
    }
    double a = 0;
    EXPECT_FALSE(AOReferenceAngle({5, 7}, 5, 7, 1, &a)) << "a point on the centre has no direction";
    ASSERT_TRUE(AOReferenceAngle({10, 0}, 0, 0, 1, &a));
    EXPECT_NEAR(a, 90, 1e-12) << "right of the centre: a quarter turn clockwise from up";
    ASSERT_TRUE(AOReferenceAngle({-10, 0}, 0, 0, 0, &a));
    EXPECT_NEAR(a, 90, 1e-12) << "left of the centre: a quarter turn clockwise from down";
}

// The template is made from the very outline that is then turned, so the contour must match
// itself, and the vote must land on the angle that rights the page.
TEST(AOShapeMatch, OwnOutlineTurnedMatchesAtItsTurn) {
    const std::vector<GX_POINT> p = Outline(200);
    Model m(TemplateOf(p), kAOHan);
    for (const int32_t turn : {0, 90, 180, 270}) {
        // Turned clockwise on the page by `turn`: the page angle that rights it is `turn`.
        std::vector<GX_POINT> q;
        for (const GX_POINT& x : p) {
            const int32_t dx = x.x - 200, dy = x.y - 200;
            // Exact integer quarter turns with y growing downwards. For 90, the offset (10, 0)
            // right of the centre becomes (0, 10) below it, which is clockwise on the page. No
            // coordinate is rounded, so the turned outline keeps its shape.
            const int32_t rx = turn == 0 ? dx : turn == 90 ? -dy : turn == 180 ? -dx : dy;
            const int32_t ry = turn == 0 ? dy : turn == 90 ? dx : turn == 180 ? -dy : -dx;
            q.push_back({200 + rx, 200 + ry});
        }
        Entries e(q, 1);
        int32_t votes[360] = {};
        AOMatchShapeTemplates(m.classes, e.list.data(), 1, 10, -1, 32, votes, 10000000);
        EXPECT_EQ(votes[turn], 15) << "turn " << turn;
    }
}

// 25 copies of one matching contour fill the Latin log up to its cap of 20. The second call starts
// with a full log and must leave it as it is.
TEST(AOShapeLog, TwentiethLatinMatchEndsTheCallAndLatinOnlyConfirms) {
    const std::vector<GX_POINT> p = Outline(120);
    Model m(TemplateOf(p), kAOLatin);
    Entries e(p, 25);
    int32_t votes[360] = {};
    AOMatchShapeTemplates(m.classes, e.list.data(), 25, 10, -1, 32, votes, 60);
    EXPECT_EQ(m.classes[kAOLatin].iLogCount, 20) << "the 21st match is never logged";
    EXPECT_STREQ(m.classes[kAOLatin].aszLabels[19], "fixture");
    EXPECT_EQ(m.classes[kAOLatin].aiCodePoints[0], 0x4E2D);
    AOMatchShapeTemplates(m.classes, e.list.data(), 25, 10, -1, 32, votes, 60);
    EXPECT_EQ(m.classes[kAOLatin].iLogCount, 20);
    int32_t sum = 0;
    for (int32_t v : votes) sum += v;
    EXPECT_EQ(sum, 0) << "the ordinary mode only logs";

    // Latin matches alone vote; beside a strong Han angle they only confirm it.
    struct Case {
        // Logged angles of the two classes, and the votes expected at 90, 180 and 7 degrees after
        // they are applied.
        int32_t han[5];
        int32_t hanCount;
        int32_t latin[3];
        int32_t at90, at180, at7;
    };
    // Each logged angle is worth 15 votes. Five Han matches make 75 at 90 degrees, which is
    // strong: the Latin 90 raises it to 90, and the Latin 180 and 7 are dropped. Four make only
    // 60, so all Latin angles vote and 90 degrees ends at 60 + 15 = 75.
    const Case cases[] = {
        {{}, 0, {90, 180, 7}, 15, 15, 15},
        {{90, 90, 90, 90, 90}, 5, {90, 180, 7}, 90, 0, 0},
        {{90, 90, 90, 90}, 4, {90, 180, 7}, 75, 15, 15},  // 60 is not strong
    };
    for (const Case& c : cases) {
        // A model without templates is enough here, since applying the votes works from the logged
        // angles and their counts.
        AOShapeClass model[kAOShapeClasses] = {};
        for (int32_t i = 0; i < c.hanCount; ++i) model[kAOHan].aiAngles[i] = c.han[i];
        model[kAOHan].iLogCount = c.hanCount;
        for (int32_t i = 0; i < 3; ++i) model[kAOLatin].aiAngles[i] = c.latin[i];
        model[kAOLatin].iLogCount = 3;
        int32_t v[360] = {};
        AOApplyShapeVotes(model, v);
        EXPECT_EQ(v[90], c.at90) << c.hanCount;
        EXPECT_EQ(v[180], c.at180) << c.hanCount;
        EXPECT_EQ(v[7], c.at7) << c.hanCount;
        // All three Latin entries count as consumed, even in the second row where two of them cast
        // no vote. They are therefore not weighed again by a later call.
        EXPECT_EQ(model[kAOLatin].iConsumed, 3);
        AOApplyShapeVotes(model, v);
        EXPECT_EQ(v[90], c.at90) << "consumed entries vote once";
    }
    // The global model is shared by the tests of this program, so its log and its consumed counts
    // must both go back to zero.
    AOClearShapeHits();
    for (const AOShapeClass& k : AOShapeModel) EXPECT_EQ(k.iLogCount + k.iConsumed, 0);
}

TEST(AOShapeSearch, ResidualAndDistanceOrdersWithTies) {
    AOShapeTemplate c{}, t[5] = {};
    c.aiDescriptor[0] = 10000;
    // Against a candidate of 10000 the distances are 5, 3, 3, 7 and 1, with a tie between
    // templates 1 and 2. As only the first term is set, all five are proportional to the candidate
    // and tie at residual 0.
    const int32_t first[5] = {10005, 10003, 10003, 10007, 10001};
    for (int32_t i = 0; i < 5; ++i) {
        t[i].aiDescriptor[0] = first[i];
        // The sum of squares has to agree with the descriptor, as it does in the real model.
        t[i].dSumSquares = double(first[i]) * first[i];
    }
    int32_t index = 7;
    double residual = 0;
    // A template proportional to the candidate leaves no residual; the first of equal residuals wins.
    EXPECT_EQ(AOBestShapeByResidual(t, 5, c, &index, &residual), 0);
    EXPECT_EQ(residual, 0);
    EXPECT_EQ(AOBestShapeByResidual(t, 0, c, &index, &residual), -1);
    AOShapeDistance near[3];
    int32_t length = 0;
    // Returns the index of the nearest template and fills the array by rising distance: template 4
    // at 1, then 1 and 2 at 3 each.
    EXPECT_EQ(AOSelectNearestShapes(t, 5, c, near, 3, &length), 4);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(near[1].index, 1) << "equal distances keep list order";
    EXPECT_EQ(near[2].index, 2);
    EXPECT_EQ(near[0].distance, 1u);
    // With fewer templates than places the length falls to 2. Template 1 at distance 3 comes
    // before template 0 at 5.
    EXPECT_EQ(AOSelectNearestShapes(t, 2, c, near, 3, &length), 1);
    EXPECT_EQ(length, 2);
}

TEST(AOShapeSearch, SignatureShiftAndRefinement) {
    AOShapeTemplate t{}, c{};
    // Two blank signatures score the same at each shift, and the answer is then shift 0.
    EXPECT_EQ(AOBestSignatureShift(t, c), 0) << "all scores 0";
    for (int32_t i = 0; i < 128; ++i)
        t.abSignature[i] = static_cast<uint8_t>(64 + 60 * std::sin(i * 0.3) * (i < 40));
    // The shift says where the template's first sample lies in the candidate. Positions wrap:
    // template sample 100 lands on (100 + 37) % 128 = 9.
    for (int32_t i = 0; i < 128; ++i) c.abSignature[(i + 37) % 128] = t.abSignature[i];
    EXPECT_EQ(AOBestSignatureShift(t, c), 37);
    std::vector<double> v(127, 5.0);
    GX_SIGNAL s{{v.data(), 127 * 8, 127, 0, GX_MODE_HEAP}, 1, 0, 128, 5};
    EXPECT_EQ(AORefineSignatureShift(&s, t, 55), 55) << "127 values: the coarse index";
    // 256 values (two a sample): the refined index lies within two points of the coarse one, wrapping.
    std::vector<double> w(256);
    for (int32_t i = 0; i < 256; ++i) w[i] = 100 + 20 * std::cos(i * 0.05);
    GX_SIGNAL s2{{w.data(), 256 * 8, 256, 0, GX_MODE_HEAP}, 1, 0, 128, 5};
    for (const int32_t a : {0, 255, 100}) {
        const int32_t b = AORefineSignatureShift(&s2, t, a);
        // Distance round the ring of 256 values: from 0 to 254 it is 2, not 254. The starts 0 and
        // 255 make the search cross the end of the buffer.
        const int32_t d = std::min((b - a + 256) % 256, (a - b + 256) % 256);
        EXPECT_LE(d, 2) << a << " -> " << b;
        EXPECT_TRUE(b >= 0 && b < 256);
    }
}

TEST(AOShapeChecks, ExtentBoundsWrapAndProfileWindow) {
    // A 40 x 20 rectangle whose point 1 lies straight below the centre: turned to it, 10000 W / H = 20000.
    std::vector<GX_POINT> r;
    // One step per pixel round the outline, 120 points in all, none repeated, with the centre at
    // (0, 10).
    for (int32_t x = 0; x <= 20; ++x) r.push_back({x, 20});
    for (int32_t y = 19; y >= 0; --y) r.push_back({20, y});
    for (int32_t x = 19; x >= -20; --x) r.push_back({x, 0});
    for (int32_t y = 1; y <= 20; ++y) r.push_back({-20, y});
    for (int32_t x = -19; x < 0; ++x) r.push_back({x, 20});
    // Moves the last point to the front, so (0, 20), straight below the centre, goes from index 0
    // to index 1.
    std::rotate(r.begin(), r.end() - 1, r.end());
    ASSERT_EQ(r[1].x, 0);
    const int32_t n = static_cast<int32_t>(r.size());
    AOShapeTemplate t{};
    // Low and high limit are equal, so only the exact ratio 10000 * 40 / 20 = 20000 passes.
    t.iRatioLow = t.iRatioHigh = 20000;
    EXPECT_EQ(AOCheckRotatedExtent(r.data(), n, 0, 10, n - 1, t), 1) << "B + 2 wraps to point 1";
    // Several points round B are tried, and one that fits is enough. From n - 5 = 115, point 1 is
    // six steps away and is not reached, and the tilted box of the points that are tried misses
    // the exact ratio.
    EXPECT_EQ(AOCheckRotatedExtent(r.data(), n, 0, 10, n - 5, t), 0);
    EXPECT_EQ(AOCheckRotatedExtent(r.data(), n, -1, -1, 1, t), 1) << "the centre computed";
    t.iRatioLow = t.iRatioHigh = 20001;
    EXPECT_EQ(AOCheckRotatedExtent(r.data(), n, 0, 10, 1, t), 0);

    // Profiles started round B = 0: a template made at start n - 2 is within the seven restarts, one made at
    // n - 6 is not (limit 2: equal bytes only).
    const std::vector<GX_POINT> p = Outline(150);
    const int32_t m = static_cast<int32_t>(p.size());
    for (const int32_t start : {m - 2, m - 6}) {
        GX_CENTROID c{0, 128, 0, 0, 0, 0};
        GX_BUF prof{nullptr, 0, 0, GX_KEY(TemplateOf), GX_MODE_POOL}, turned = prof;
        ASSERT_EQ(AOGetAngleProfile(0, p.data(), m, &c, &prof, 0, 1), 0);
        ASSERT_EQ(AORotateAngleProfile(&prof, start, &turned), 0);
        AOShapeTemplate u{};
        ASSERT_EQ(AOQuantizeProfile(reinterpret_cast<uint8_t*>(u.acProfile), 64, 4 * M_PI, 127, 4 * M_PI, 127,
                                    &turned),
                  0);
        // Both buffers can go now: the quantised bytes have been copied into the template, and the
        // check below builds its own profiles.
        gx_FreeOwner(GX_POOL_AO, GX_KEY(TemplateOf));
        u.iProfileLimit = 2;
        u.bOrientation = 1;
        EXPECT_EQ(AOCheckAngleProfile(p.data(), m, &c, 0, u), start == m - 2 ? 1 : 0) << start;
        u.iProfileLimit = 10000000;
        // A profile filled with a constant does not resemble the contour. That it still passes
        // shows that 10000000 switches the comparison off.
        std::memset(u.acProfile, 100, sizeof u.acProfile);
        EXPECT_EQ(AOCheckAngleProfile(p.data(), m, &c, 0, u), 1) << "no profile limit";
    }
    GX_CENTROID on{1, 128, 200, 200, 200 * 128, 200 * 128};
    std::vector<GX_POINT> q = p;
    // Moves point 3 onto the centroid. From there no direction can be measured, so the check
    // refuses B = 3 even though this template has no profile limit.
    q[3] = {200, 200};
    AOShapeTemplate open{};
    open.iProfileLimit = 10000000;
    EXPECT_EQ(AOCheckAngleProfile(q.data(), m, &on, 3, open), 0) << "B on the centroid";
}

TEST(AOShapeChecks, ProfileHelpers) {
    // 64 values are quantised one by one, each by its own sign; 127 units per 4 pi.
    std::vector<double> v(64, 0.0);
    // The scale is 127 / (4 pi): pi gives 31.75, and adding a half and cutting the fraction gives
    // 32. For -pi, -31.75 becomes -31.25 and is cut towards zero to -31, so equal angles of
    // opposite sign differ by one in size.
    v[1] = M_PI, v[2] = -M_PI, v[3] = 4 * M_PI, v[4] = -0.01;
    GX_BUF b{v.data(), 64 * 8, 64, 0, GX_MODE_HEAP};
    uint8_t q[64];
    ASSERT_EQ(AOQuantizeProfile(q, 64, 4 * M_PI, 127, 4 * M_PI, 127, &b), 0);
    EXPECT_EQ(q[1], 32);
    EXPECT_EQ(static_cast<int8_t>(q[2]), -31);
    EXPECT_EQ(q[3], 127);
    EXPECT_EQ(q[4], 0);
    EXPECT_EQ(AOQuantizeProfile(q, 0, 4 * M_PI, 127, 4 * M_PI, 127, &b), -4);
    EXPECT_EQ(AOQuantizeProfile(q, 64, 4 * M_PI, 127, 4 * M_PI, 127, nullptr), -4);
    // A straight ramp of 128 values: every second one.
    std::vector<double> ramp(128);
    for (int32_t i = 0; i < 128; ++i) ramp[i] = i * 0.05;
    GX_BUF r{ramp.data(), 128 * 8, 128, 0, GX_MODE_HEAP};
    ASSERT_EQ(AOQuantizeProfile(q, 64, 4 * M_PI, 127, 4 * M_PI, 127, &r), 0);
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_EQ(q[i], static_cast<uint8_t>(127 * ramp[2 * i] / (4 * M_PI) + 0.5));

    // A square's profile from its centre turns by a whole turn; restarted, it starts at the same value.
    const GX_POINT square[9] = {{0, -1}, {1, -1}, {1, 0},   {1, 1}, {0, 1},
                                {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}};
    // The centre is given as (0, 0). The nine points run clockwise from straight above it and end
    // on the first point again, so the last value must be 2 pi: the profile keeps adding up and
    // does not fall back to 0.
    GX_CENTROID c{1, 128, 0, 0, 0, 0};
    GX_BUF prof{nullptr, 0, 0, GX_KEY(TemplateOf), GX_MODE_POOL}, turned = prof;
    ASSERT_EQ(AOGetAngleProfile(0, square, 9, &c, &prof, 0, 1), 0);
    const auto* a = static_cast<const double*>(prof.cpBuf);
    EXPECT_NEAR(a[0], 0, 1e-12);
    EXPECT_NEAR(a[2], M_PI / 2, 1e-12);
    EXPECT_NEAR(a[8], 2 * M_PI, 1e-12);
    // Restarts the profile at the point straight below the centre, which stood at pi. The values
    // are shifted so that the first one equals the old first value.
    ASSERT_EQ(AORotateAngleProfile(&prof, 4, &turned), 0);
    EXPECT_EQ(static_cast<const double*>(turned.cpBuf)[0], a[0]);
    // An empty contour and a negative count are told apart: 0 points give -5, while a negative
    // count gives -4 like a missing buffer.
    EXPECT_EQ(AOGetAngleProfile(0, square, 0, &c, &prof, 0, 1), -5);
    EXPECT_EQ(AOGetAngleProfile(0, square, -1, &c, &prof, 0, 1), -4);
    EXPECT_EQ(AORotateAngleProfile(&prof, 0, nullptr), -4);
    gx_FreeOwner(GX_POOL_AO, GX_KEY(TemplateOf));
}

TEST(AOShapeInteger, TransformDescriptorProfileAndTwoParts) {
    // A constant input has nothing but a zero frequency term. The transform scales by 11, so that
    // term is 11 * 128 * 9 = 12672. The output starts at -5 so that a value left unwritten would
    // show.
    std::vector<int32_t> in(128, 9), out(256, -5);
    GX_BUF input{in.data(), 128 * 4, 128, 0, GX_MODE_HEAP}, output{out.data(), 256 * 4, 256, 0, GX_MODE_HEAP};
    ASSERT_EQ(AOIntegerFFT128(&input, &output), 0);
    const auto* o = static_cast<const int32_t*>(output.cpBuf);
    EXPECT_EQ(o[0], 11 * 128 * 9);
    for (int32_t i = 1; i < 256; ++i) EXPECT_EQ(o[i], 0) << i;
    input.iDataNumber = 127;
    out.assign(256, -5);
    EXPECT_EQ(AOIntegerFFT128(&input, &output), -11);
    EXPECT_EQ(out[0], -5) << "the output is untouched";
    EXPECT_EQ(AOIntegerFFT128(nullptr, &output), -4);

    std::vector<int32_t> spectrum(256, 0), desc(16, 0);
    GX_BUF s{spectrum.data(), 256 * 4, 256, 0, GX_MODE_HEAP}, d{desc.data(), 16 * 4, 16, 0, GX_MODE_HEAP};
    // The divisor is |X_0| / 10000 in whole numbers, which would be 0 here, so the call refuses
    // the spectrum.
    spectrum[0] = 9999;
    EXPECT_EQ(AOIntegerFourierDescriptor(&s, &d), -4) << "|X_0| below 10000";
    // Real and imaginary parts alternate, so entries 2 and 3 are X_1 with magnitude 5000. The
    // divisor is 30000 / 10000 = 3, and 5000 / 3 is cut to 1666.
    spectrum[0] = 30000, spectrum[2] = 3000, spectrum[3] = 4000;
    ASSERT_EQ(AOIntegerFourierDescriptor(&s, &d), 0);
    EXPECT_EQ(desc[0], 10000);
    EXPECT_EQ(desc[1], 5000 / 3);

    // Straight above the reference: 0; then straight right: 1608.
    const GX_POINT pts[3] = {{0, -10}, {10, 0}, {0, -10}};
    GX_CENTROID c{1, 128, 0, 0, 0, 0};
    std::vector<int32_t> prof(3, 0);
    GX_BUF pb{prof.data(), 3 * 4, 3, 0, GX_MODE_HEAP};
    ASSERT_EQ(AOGetAngleProfileInt(0, pts, 3, &c, &pb, 0, 1), 0);
    EXPECT_EQ(prof[0], 0);
    EXPECT_EQ(prof[1], 1608);
    // With flag 0 angles are measured from straight down, so the point above the centre is half a
    // turn away. The values fit 1024 units per radian: a quarter turn is 1608, a half turn 3217.
    ASSERT_EQ(AOGetAngleProfileInt(0, pts, 3, &c, &pb, 0, 0), 0);
    EXPECT_EQ(prof[0], 3217);
    // Beyond 256 work pixels from the centre at scale 128 the squares still fit.
    const GX_POINT far[2] = {{0, -400}, {400, 0}};
    // 400 * 128 = 51200, and its square, 2621440000, no longer fits a signed 32-bit integer. The
    // answer must still be the same quarter turn as for the near points.
    ASSERT_EQ(AOGetAngleProfileInt(0, far, 2, &c, &pb, 0, 1), 0);
    EXPECT_EQ(prof[1], 1608);

    // Two parts side by side along x; the answer does not depend on the shape's size.
    for (const int32_t scale : {1, 50}) {
        // The centres are (0, 1) and (10, 1) times the scale: 10 apart along x and level in y. A
        // distance argument of 5 is met and one of 30 is not, and asking along y fails.
        const GX_POINT a[2] = {{0, 0}, {0, 2 * scale}}, b[2] = {{10 * scale, 0}, {10 * scale, 2 * scale}};
        AOTwoPartShape shape{2, {{a, 2}, {b, 2}}};
        EXPECT_EQ(AOCheckTwoPartShape(&shape, 1, 0, 5.0 * scale, scale), 1) << scale;
        EXPECT_EQ(AOCheckTwoPartShape(&shape, 0, 1, 5.0 * scale, scale), 0) << scale;
        EXPECT_EQ(AOCheckTwoPartShape(&shape, 1, 0, 30.0 * scale, scale), 0) << scale;
    }
    // Two parts with the same centre have no direction between them, so the answer is 0. A shape
    // with a single part is turned down as well.
    const GX_POINT same[2] = {{3, 3}, {3, 3}};
    AOTwoPartShape coinciding{2, {{same, 2}, {same, 2}}};
    EXPECT_EQ(AOCheckTwoPartShape(&coinciding, 1, 0, 3, 3), 0) << "coinciding centres";
    AOTwoPartShape one{1, {{same, 2}, {same, 2}}};
    EXPECT_EQ(AOCheckTwoPartShape(&one, 1, 0, 3, 3), 0);
}

}  // namespace
