// The shape model: its classes, lists, counts and characters, exact sums of squares and values within
// their ranges; and held-out renderings of its characters (AR PL UMing and WenQuanYi Zen Hei for the CJK
// classes, DejaVu for Latin letters and digits, sizes the model was not made at) turned by quarter turns,
// which must find their class at the angle that rights them far more often than at another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "AOGlyphTrace.h"
#include "framework/gxPools.h"
#include "orientation/shape/AOShapeAnalysis.h"
#include "orientation/shape/AOShapeChecks.h"
#include "orientation/shape/AOShapeInteger.h"

namespace {

using ao_tools::CodePoints;

// Expected content of one template list. The count is larger than the number of characters
// wherever a character has several templates: the last row asks for 4 templates that all show the
// character 4. The characters stand in the order in which they first appear in the list.
struct ListSpec {
    int32_t cls, holes, count;
    const char* chars;
};
// One row for each list that holds templates. A list that gains, loses or reorders characters
// needs its row changed here, and the counts of all rows must add up to kAOShapeTemplateCount.
const ListSpec kLists[] = {
    {0, 0, 171,
     "丁丂万上不乚也亅了亠人亻作來兀入冂冖出分力勹匕北匚区千土在士大子存學宀寸己市幺广成扌方月本村永爿生疋礻"
     "禾立竹"
     "艮行讠记证辶阝页"},
    {0, 1, 30, "书交來兑共又口号夕女尸年戶报百石碼证页點"},
    {0, 2, 45, "中來单及受名日月有用电白的艮身門页"},
    {0, 3, 4, "助省県"},
    {0, 4, 7, "用田电男益覀"},
    {0, 5, 1, "要"},
    {0, 6, 2, "銀"},
    {0, 7, 1, "期"},
    {1, 0, 86, "いうかくこさしたってとにへもらりれをアィクサストピモュン人ｶﾄﾅﾉﾌ"},
    {1, 1, 26, "すなのはまもゃよるれュ"},
    {1, 2, 2, "あ"},
    {2, 0, 113, "ㄱㄷㄹㅂㅅㅆㅈㅋㅌㅐㅛ거겨구국그나니다도되디라로리물버보켜타토"},
    {2, 1, 32, "ㅂㅇ겨률뮬버벼보어켜턔호"},
    {2, 2, 8, "며벼여"},
    {3, 0, 121, "cCEfFGhjJkKLmMnNrtTuUvVwWyz"},
    {3, 1, 50, "aAbdDegPR"},
    {3, 2, 10, "Bg"},
    {4, 0, 17, "235"},
    {4, 1, 4, "4"},
};

TEST(AOShapeModel, ClassesListsAndValues) {
    const std::set<std::string> faces = {"IPAGothic",     "UKai",           "NanumGothic",
                                         "NanumMyeongjo", "LiberationSans", "LiberationSerif"};
    int32_t total = 0, flagged = 0;
    for (const ListSpec& spec : kLists) {
        const AOShapeClass& k = AOShapeModel[spec.cls];
        ASSERT_EQ(k.aiCounts[spec.holes], spec.count) << spec.cls << "/" << spec.holes;
        ASSERT_NE(k.pLists[spec.holes], nullptr);
        // Distinct code points by first appearance. Repeated templates of a character fold into
        // one entry, and a vector with a linear search keeps the order that a set would lose.
        std::vector<uint32_t> order;
        for (int32_t i = 0; i < spec.count; ++i) {
            const AOShapeTemplate& t = k.pLists[spec.holes][i];
            if (std::find(order.begin(), order.end(), t.iCodePoint) == order.end())
                order.push_back(t.iCodePoint);
            EXPECT_EQ(t.iHoles, spec.holes);
            EXPECT_TRUE(faces.count(t.szLabel)) << t.szLabel;
            EXPECT_EQ(t.aiDescriptor[0], 10000);
            // Summed in double because squares near 10000 * 10000 soon outgrow 32 bits. Whole
            // numbers below 2^53 add up without rounding, so exact equality can be asked of the
            // stored sum.
            double sum = 0;
            for (const int32_t d : t.aiDescriptor) sum += double(d) * d;
            EXPECT_EQ(t.dSumSquares, sum);
            EXPECT_TRUE(t.dResidualLimit >= 2043.78 && t.dResidualLimit <= 3573514.51) << t.dResidualLimit;
            EXPECT_TRUE(t.iL1Limit >= 126 && t.iL1Limit <= 4664) << t.iL1Limit;
            EXPECT_TRUE(t.iRatioLow >= 699 && t.iRatioLow <= 25051 && t.iRatioHigh >= 3548 &&
                        t.iRatioHigh <= 40076 && t.iRatioLow <= t.iRatioHigh)
                << t.iRatioLow << " " << t.iRatioHigh;
            // 10000000 stands apart from the range because it means that the template has no
            // profile limit, not a very wide one.
            EXPECT_TRUE((t.iProfileLimit >= 59 && t.iProfileLimit <= 62223) || t.iProfileLimit == 10000000);
            EXPECT_TRUE(t.bOrientation <= 1);
            flagged += t.bOrientation;
            ++total;
        }
        EXPECT_EQ(order, CodePoints(spec.chars)) << spec.cls << "/" << spec.holes;
    }
    // Ties the table to the model: the rows together must account for the declared number of
    // templates, so a populated list without a row shows up here.
    EXPECT_EQ(total, kAOShapeTemplateCount);
    for (int32_t c = 0; c < kAOShapeClasses; ++c)
        for (int32_t h = 0; h < kAOShapeLists; ++h)
            if (AOShapeModel[c].aiCounts[h] == 0) {
                EXPECT_EQ(AOShapeModel[c].pLists[h], nullptr);
            }
    EXPECT_EQ(AOShapeModel[kAODigit].aiCounts[2], 0) << "no digit has two holes";
    std::printf("%d of %d templates measure their reference angle from up\n", flagged, total);
}

struct HeldOut {
    const char* path;
    int32_t cls;
    const char* chars;
};

// Each rendering goes through the whole model as a single contour, but just the log of its
// expected class is read. A match logged under another class counts neither as right nor as wrong.
TEST(AOShapeModel, HeldOutRenderingsFindTheirClassAndAngle) {
    const HeldOut sets[] = {
        {"/usr/share/fonts/truetype/arphic/uming.ttc", kAOHan, "上不人大子中口日田本生月用行出力"},
        {"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", kAOKana,
         "いうかくこしたっとにへもらりれアクサストモン"},
        {"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", kAOHangul,
         "ㄱㄷㄹㅂㅅㅈㅋㅌ거구국그나니다도라로리버보타토"},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", kAOLatin, "cCEfFGhjJkKLmMnNrtTuUvVwWyzaAbdDegPR"},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", kAODigit, "2345"},
    };
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    ao_tools::Tracer tracer;
    int32_t tried = 0, right = 0, wrong = 0;
    for (const HeldOut& set : sets) {
        FT_Face face;
        ASSERT_EQ(FT_New_Face(lib, set.path, 0, &face), 0) << set.path;
        for (const uint32_t code : CodePoints(set.chars))
            for (const int32_t turn : {0, 90, 180, 270}) {
                const ao_tools::Sample s = tracer.Trace(face, code, {48, turn, 128});
                // Leaves before the counter is raised, so glyphs that could not be traced do not
                // weigh on the ratios at the end.
                if (!s.ok || s.holes > 10) continue;
                std::vector<AOPoint> pts;
                for (const GX_POINT& p : s.points) pts.push_back({p.x, p.y});
                AOContour c{};
                // The contour and the entry hold pointers to these locals, so the points must stay
                // in place until the match call has returned.
                c.pPoints = pts.data();
                c.iPointCount = static_cast<int32_t>(pts.size());
                const AOShapeEntry e{&c, s.holes};
                // The match log lives in the global model and outlasts a call. Without clearing
                // it, aiAngles[0] below would still be the angle of an earlier glyph.
                AOClearShapeHits();
                int32_t votes[360] = {};
                AOMatchShapeTemplates(AOShapeModel, &e, 1, 10, -1, 32, votes, 60);
                ++tried;
                const AOShapeClass& k = AOShapeModel[set.cls];
                // A miss counts as tried only: it lowers the share of right answers but is not a
                // wrong angle.
                if (k.iLogCount == 0) continue;
                // A glyph traced at turn 90 is righted by 270. The difference is taken round the
                // circle: 358 against a truth of 0 gives d = 358, and min(358, 2) = 2 lies within
                // the 8 degrees allowed.
                const int32_t truth = (360 - turn) % 360, d = std::abs(k.aiAngles[0] - truth) % 360;
                (std::min(d, 360 - d) <= 8 ? right : wrong)++;
            }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    AOClearShapeHits();
    EXPECT_TRUE(gx_PoolEmpty(GX_POOL_AO) || gx_CountBlocks(GX_POOL_AO, GX_OWNER_ALL) == 0);
    std::printf("held-out renderings: %d tried, %d found at the right angle, %d at a wrong one\n", tried,
                right, wrong);
    // Two separate demands: a fifth of the tried renderings found at the right angle, and at least
    // three right ones for each wrong one. With 400 tried and 80 right, 26 wrong ones pass (78 <=
    // 80) and 27 do not.
    EXPECT_GE(right, tried / 5);
    EXPECT_LE(3 * wrong, right);
}

// Traced glyphs' signatures, descriptors, angle profiles and quantised profiles against numpy's
// computation of the same formulas (shape_numpy.py).
TEST(AOShapeModel, SignaturesAndProfilesEqualNumpy) {
    struct Glyph {
        const char* path;
        const char* chars;
        int32_t em, tilt;
    };
    const Glyph glyphs[] = {
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "aSg4", 40, 0},
        {"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", "中永く버", 56, 7},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "Rm", 20, -3},
    };
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    ao_tools::Tracer tracer;
    // Exchange file for the script, six lines per contour in a fixed order: point count with
    // coordinates, 128 signature bytes, 16 descriptor values, the angle profile, 64 quantised
    // bytes, and the flag. A change to this order must be made in the script too.
    const std::string file = ::testing::TempDir() + "ao_shape_numpy.txt";
    FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    int32_t written = 0;
    double fixedError = 0;
    for (const Glyph& g : glyphs) {
        FT_Face face;
        ASSERT_EQ(FT_New_Face(lib, g.path, 0, &face), 0) << g.path;
        for (const uint32_t code : CodePoints(g.chars)) {
            const ao_tools::Sample s = tracer.Trace(face, code, {g.em, g.tilt, 128});
            ASSERT_TRUE(s.ok) << code;
            const int32_t n = static_cast<int32_t>(s.points.size());
            AOShapeSignature sig(GX_KEY(CodePoints));
            AOShapeTemplate c{};
            // Has to come first: it fills the signature bytes in c and leaves the centroid and the
            // descriptor in sig, and the steps below read all three.
            ASSERT_TRUE(sig.Compute(s.points.data(), n, &c));
            // Alternates from contour to contour so that both reference directions of the profile
            // are compared. The script gets the flag as the last line of the record.
            const int32_t flag = written % 2;
            GX_BUF prof{nullptr, 0, 0, GX_KEY(CodePoints), GX_MODE_POOL};
            GX_CENTROID centre = sig.centroid;
            ASSERT_EQ(AOGetAngleProfile(0, s.points.data(), n, &centre, &prof, 0, flag), 0);
            uint8_t q[64];
            ASSERT_EQ(AOQuantizeProfile(q, 64, 4 * M_PI, 127, 4 * M_PI, 127, &prof), 0);
            std::fprintf(out, "%d", n);
            for (const GX_POINT& p : s.points) std::fprintf(out, " %d %d", p.x, p.y);
            std::fprintf(out, "\n");
            for (const uint8_t b : c.abSignature) std::fprintf(out, "%d ", b);
            std::fprintf(out, "\n");
            const auto* d = static_cast<const double*>(sig.Descriptor().cpBuf);
            // 17 significant digits bring a double back unchanged when it is read, so printing
            // adds no difference of its own.
            for (int32_t k = 0; k < 16; ++k) std::fprintf(out, "%.17g ", d[k]);
            std::fprintf(out, "\n");
            const auto* a = static_cast<const double*>(prof.cpBuf);
            for (int32_t i = 0; i < n; ++i) std::fprintf(out, "%.17g ", a[i]);
            std::fprintf(out, "\n");
            // Written as signed values: a byte of 225 stands for -31, an angle that runs
            // backwards.
            for (const uint8_t b : q) std::fprintf(out, "%d ", static_cast<int8_t>(b));
            std::fprintf(out, "\n%d\n", flag);
            // The fixed-point descriptor of the signature bytes beside the double one.
            std::vector<int32_t> bytes(c.abSignature, c.abSignature + 128);
            // The input wraps the vector's memory, while the two outputs start empty in pool mode.
            // fixed is copied from fft before the transform runs, so the two do not share a block.
            GX_BUF in{bytes.data(), 128 * 4, 128, 0, GX_MODE_HEAP},
                fft{nullptr, 0, 0, GX_KEY(CodePoints), GX_MODE_POOL}, fixed = fft;
            ASSERT_EQ(AOIntegerFFT128(&in, &fft), 0);
            ASSERT_EQ(AOIntegerFourierDescriptor(&fft, &fixed), 0);
            // Starts at 1 because term 0 of the fixed-point descriptor is the constant 10000.
            // Adding 100 to the divisor keeps tiny terms from dominating: 50 against 20 gives 30 /
            // 120 = 0.25.
            for (int32_t k = 1; k < 16; ++k)
                fixedError = std::max(
                    fixedError, std::fabs(static_cast<const int32_t*>(fixed.cpBuf)[k] - d[k]) / (d[k] + 100));
            // Comes after the last read of the profile and the fixed-point buffers, which were
            // taken under this owner key.
            gx_FreeOwner(GX_POOL_AO, GX_KEY(CodePoints));
            ++written;
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    // Closing flushes the buffered text, so it must happen before the script opens the file. Its
    // result also reveals a failed write.
    ASSERT_EQ(std::fclose(out), 0);
    const std::string command = std::string(PYTHON3) + " " + SHAPE_NUMPY + " " + file;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << line;
    EXPECT_TRUE(read);
    std::printf("numpy: %s", line);
    // The integer divisor |X_0| / 10000 (about 12 for these signatures) sets the error of the fixed-point
    // path.
    std::printf("fixed-point descriptors: largest difference %.3f of (value + 100)\n", fixedError);
    EXPECT_LE(fixedError, 0.3);
    // The exit status alone would not show that the script compared every record. The ten
    // characters above must be reported as "10 contours".
    EXPECT_NE(std::string(line).find(std::to_string(written) + " contours"), std::string::npos) << line;
}

}  // namespace
