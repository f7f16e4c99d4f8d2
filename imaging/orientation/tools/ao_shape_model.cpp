// Writes the shape model of the contour shape analysis as C++ source (stdout). Each character of the
// model's lists is rendered by FreeType (Han from IPA Gothic and AR PL UKai, kana from IPA Gothic, Hangul
// from Nanum Gothic and Nanum Myeongjo, Latin letters and digits from Liberation Sans and Serif) into a
// 600 x 600 work image, traced with the orientation tracer, and its largest outer contour gives the
// template: signature, descriptor and angle profile from the module's own operations, the reference point
// where the ray from the centroid points up (flag 1) or down (flag 0), whichever lies farther out. The
// limits come from the spread over renderings of 8 to 16 pt at 200 and 300 dpi, tilted -3, 0 and 3
// degrees and thinned or thickened; a template that accepts its own character turned by a quarter or half
// turn at a wrong angle gets the tightest limits.
//   ao_shape_model IPAGOTHIC UKAI NANUMGOTHIC NANUMMYEONGJO LIBERATIONSANS LIBERATIONSERIF
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AOGlyphTrace.h"
#include "framework/gxPools.h"
#include "orientation/AOPreprocess.h"
#include "orientation/shape/AOShapeAnalysis.h"
#include "orientation/shape/AOShapeChecks.h"

namespace {

using ao_tools::CodePoints;
using ao_tools::Rendering;
using ao_tools::Sample;
using ao_tools::Tracer;

constexpr double kResidualMin = 2043.78, kResidualMax = 3573514.51;
constexpr uint32_t kL1Min = 126, kL1Max = 4664;
constexpr int32_t kRatioLowMin = 699, kRatioLowMax = 25051, kRatioHighMin = 3548, kRatioHighMax = 40076;
constexpr int32_t kProfileMin = 59, kProfileMax = 62223;

const char* const kFaceLabels[6] = {"IPAGothic",     "UKai",           "NanumGothic",
                                    "NanumMyeongjo", "LiberationSans", "LiberationSerif"};

struct ListSpec {
    int32_t cls, holes, count;
    const char* chars;
    std::vector<int32_t> faces;
};

const ListSpec kLists[] = {
    {0,
     0,
     171,
     "丁丂万上不乚也亅了亠人亻作來兀入冂冖出分力勹匕北匚区千土在士大子存學宀寸己市幺广成扌方月本村永爿生疋礻"
     "禾立竹"
     "艮行讠记证辶阝页",
     {0, 1}},
    {0, 1, 30, "书交來兑共又口号夕女尸年戶报百石碼证页點", {0, 1}},
    {0, 2, 45, "中來单及受名日月有用电白的艮身門页", {0, 1}},
    {0, 3, 4, "助省県", {0, 1}},
    {0, 4, 7, "用田电男益覀", {0, 1}},
    {0, 5, 1, "要", {0, 1}},
    {0, 6, 2, "銀", {0, 1}},
    {0, 7, 1, "期", {0, 1}},
    {1, 0, 86, "いうかくこさしたってとにへもらりれをアィクサストピモュン人ｶﾄﾅﾉﾌ", {0}},
    {1, 1, 26, "すなのはまもゃよるれュ", {0}},
    {1, 2, 2, "あ", {0}},
    {2, 0, 113, "ㄱㄷㄹㅂㅅㅆㅈㅋㅌㅐㅛ거겨구국그나니다도되디라로리물버보켜타토", {2, 3}},
    {2, 1, 32, "ㅂㅇ겨률뮬버벼보어켜턔호", {2, 3}},
    {2, 2, 8, "며벼여", {2, 3}},
    {3, 0, 121, "cCEfFGhjJkKLmMnNrtTuUvVwWyz", {4, 5}},
    {3, 1, 50, "aAbdDegPR", {4, 5}},
    {3, 2, 10, "Bg", {4, 5}},
    {4, 0, 17, "235", {4, 5}},
    {4, 1, 4, "4", {4, 5}},
};

// The contour restarted at k, closed by its start point again (the tracer's lists close that way).
std::vector<GX_POINT> Restart(const std::vector<GX_POINT>& p, int32_t k) {
    const int32_t n = static_cast<int32_t>(p.size()) - 1;
    std::vector<GX_POINT> out;
    for (int32_t i = 0; i < n; ++i) out.push_back(p[(k + i) % n]);
    out.push_back(out.front());
    return out;
}

struct Measure {
    bool ok = false;
    double residual = 0, ratio = 0;
    uint32_t l1 = 0;
    int32_t profileNeed = 0, angle = 0;
};

class ModelBuilder {
  public:
    explicit ModelBuilder(FT_Face* faces) : faces_(faces), sig_(GX_KEY(AOMatchShapeTemplates)) {}

    // The template of one rendering; false when it gives no usable contour.
    bool Make(const Sample& s, uint32_t code, int32_t face, AOShapeTemplate* t) {
        std::memset(t, 0, sizeof *t);
        std::snprintf(t->szLabel, sizeof t->szLabel, "%s", kFaceLabels[face]);
        t->iCodePoint = code;
        t->iHoles = s.holes;
        AOShapeTemplate c{};
        const int32_t n = static_cast<int32_t>(s.points.size());
        if (!sig_.Compute(s.points.data(), n, &c)) return false;
        const double cx = sig_.centroid.x, cy = sig_.centroid.y;
        int32_t up = -1, down = -1;
        double upErr = 1e9, downErr = 1e9;
        for (int32_t i = 0; i + 1 < n; ++i) {
            double a = 0;
            if (!AOReferenceAngle(s.points[i], cx, cy, 1, &a)) continue;
            const double e = std::min(a, 360 - a), f = std::fabs(a - 180);
            if (e < upErr) upErr = e, up = i;
            if (f < downErr) downErr = f, down = i;
        }
        if (up < 0 || down < 0) return false;
        auto dist = [&](int32_t i) { return std::hypot(s.points[i].x - cx, s.points[i].y - cy); };
        const bool fromUp = dist(up) >= dist(down);
        t->bOrientation = fromUp ? 1 : 0;
        const std::vector<GX_POINT> p = Restart(s.points, fromUp ? up : down);
        if (!sig_.Compute(p.data(), n, t)) return false;
        for (int32_t k = 0; k < 16; ++k) t->dSumSquares += double(t->aiDescriptor[k]) * t->aiDescriptor[k];
        GX_BUF profile{nullptr, 0, 0, GX_KEY(AOGetAngleProfile), GX_MODE_POOL};
        GX_CENTROID centre = sig_.centroid;
        const bool made = AOGetAngleProfile(0, p.data(), n, &centre, &profile, 0, t->bOrientation) == 0 &&
                          AOQuantizeProfile(reinterpret_cast<uint8_t*>(t->acProfile), 64, 4 * M_PI, 127,
                                            4 * M_PI, 127, &profile) == 0;
        gx_FreeOwnerRet(GX_POOL_AO, 0, GX_KEY(AOGetAngleProfile));
        return made;
    }

    // The match measures of a rendering against a template (the page angle without a line angle); `quick`
    // stops when the descriptor alone fails the template's limits.
    Measure Compare(const Sample& s, const AOShapeTemplate& t, bool quick = false) {
        Measure m;
        AOShapeTemplate c{};
        const int32_t n = static_cast<int32_t>(s.points.size());
        if (!s.ok) return m;
        if (quick && s.described) {
            uint32_t N = 0, d = 0, l1 = 0;
            for (int32_t k = 0; k < 16; ++k) {
                N += static_cast<uint32_t>(s.descriptor[k] * s.descriptor[k]);
                d += static_cast<uint32_t>(t.aiDescriptor[k]) * static_cast<uint32_t>(s.descriptor[k]);
                l1 += static_cast<uint32_t>(std::abs(t.aiDescriptor[k] - s.descriptor[k]));
            }
            if (!(t.dSumSquares - double(d) * double(d) / N < t.dResidualLimit) || !(l1 < t.iL1Limit))
                return m;
        }
        if (!sig_.Compute(s.points.data(), n, &c)) return m;
        uint32_t N = 0, d = 0;
        for (int32_t k = 0; k < 16; ++k) {
            N += static_cast<uint32_t>(c.aiDescriptor[k] * c.aiDescriptor[k]);
            d += static_cast<uint32_t>(t.aiDescriptor[k]) * static_cast<uint32_t>(c.aiDescriptor[k]);
            m.l1 += static_cast<uint32_t>(std::abs(t.aiDescriptor[k] - c.aiDescriptor[k]));
        }
        m.residual = t.dSumSquares - double(d) * double(d) / N;
        const int32_t shift = AOBestSignatureShift(t, c);
        const int32_t B =
            AORefineSignatureShift(&sig_.distances, t, static_cast<int32_t>(int64_t(shift) * n / 128));
        double C = 0;
        if (!AOReferenceAngle(s.points[B], sig_.centroid.x, sig_.centroid.y, t.bOrientation, &C)) return m;
        m.angle = AOShapePageAngle(C, -1);
        m.profileNeed =
            AOAngleProfileNeed(s.points.data(), n, &sig_.centroid, B, t.acProfile, t.bOrientation);
        if (!AORotatedRatio(s.points.data(), n, sig_.centroid.x, sig_.centroid.y, B, &m.ratio)) return m;
        m.ok = m.profileNeed != INT32_MAX;
        return m;
    }

    bool Accepts(const Measure& m, const AOShapeTemplate& t) const {
        return m.ok && m.residual < t.dResidualLimit && m.l1 < t.iL1Limit &&
               m.profileNeed <= t.iProfileLimit && t.iRatioLow <= m.ratio && m.ratio <= t.iRatioHigh;
    }

  private:
    FT_Face* faces_;
    AOShapeSignature sig_;
};

int32_t AngleError(int32_t a, int32_t truth) {
    const int32_t d = std::abs(((a - truth) % 360 + 360) % 360);
    return std::min(d, 360 - d);
}

// Renderings of the spread: sizes of 8 to 16 pt at 200 and 300 dpi, tilts, thin and thick ink.
std::vector<Rendering> Spread() {
    std::vector<Rendering> v;
    for (const int32_t em : {22, 30, 42, 56, 67})
        for (const int32_t tilt : {-3, 0, 3})
            for (const int32_t thr : {96, 176}) v.push_back({em, tilt, thr});
    return v;
}

// Frequent Han characters: renderings in the Han faces that no template may accept at a wrong angle.
const char* const kCommonHan =
    "的一是了我不人在他有这个上们来到时大地为子中你说生国年着就那和要她出也得里后自以会家可下而过天去能对小多"
    "然于心学么之都好看起发当没成只如事把还用第样道想作种开美总从无情己面最女但现前些所同日手又行意动方期它头"
    "经"
    "长儿回位分爱老因很给名法间斯知世什两次使身者被高已亲其进此话常与活正感见明问力理尔点文几定本公特做外孩相"
    "西"
    "果走将月十实向声车全信重三机工物气每并别真打太新比才便夫再书部水像眼等体却加电主界门利海受听表德少克代员"
    "许"
    "先口由死安写性马光白或住难望教命花结乐色";

// Template bases, tried in turn for each character.
const Rendering kBases[] = {{44, 0, 128}, {30, 0, 128}, {60, 0, 128}, {36, 0, 128},
                            {52, 0, 128}, {26, 0, 128}, {44, 0, 100}, {30, 0, 160},
                            {60, 0, 100}, {36, 0, 160}, {52, 0, 100}, {26, 0, 160}};

class Generator {
  public:
    explicit Generator(FT_Face* faces) : faces_(faces), builder_(faces) {}

    bool List(const ListSpec& spec, std::vector<AOShapeTemplate>* out) {
        const std::vector<uint32_t> chars = CodePoints(spec.chars);
        // Candidate bases per character with the list's hole count, in the order tried.
        std::vector<std::vector<std::pair<int32_t, Rendering>>> bases(chars.size());
        for (size_t c = 0; c < chars.size(); ++c) {
            // A character whose renderings never show the list's hole count takes those nearest to it.
            for (int32_t gap = 0; gap <= 4 && bases[c].size() < 3; ++gap) {
                for (const Rendering& r : kBases)
                    for (const int32_t f : spec.faces) {
                        const Sample s = tracer_.Trace(faces_[f], chars[c], r);
                        if (s.ok && std::abs(s.holes - spec.holes) == gap) bases[c].push_back({f, r});
                    }
                if (gap > 0)
                    std::fprintf(
                        stderr,
                        "class %d holes %d: U+%04X filed from renderings with %d holes more or less\n",
                        spec.cls, spec.holes, chars[c], gap);
            }
        }
        for (size_t round = 0; static_cast<int32_t>(out->size()) < spec.count; ++round) {
            bool any = false;
            for (size_t c = 0; c < chars.size() && static_cast<int32_t>(out->size()) < spec.count; ++c) {
                if (round >= bases[c].size()) continue;
                any = true;
                AOShapeTemplate t;
                if (!Template(chars[c], bases[c][round].first, bases[c][round].second, &t)) continue;
                t.iHoles = spec.holes;
                out->push_back(t);
            }
            if (!any) {
                std::fprintf(stderr, "class %d holes %d: only %zu templates\n", spec.cls, spec.holes,
                             out->size());
                return false;
            }
        }
        return true;
    }

  private:
    // Renderings (em 42) in every quarter turn of the model's characters in their faces and of common Han
    // characters in the Han faces, with the given hole count: the template's own upright rendering left out.
    std::vector<const Sample*> Rivals(uint32_t code, int32_t holes) {
        if (rivals_.empty()) {
            std::vector<std::pair<uint32_t, int32_t>> chars;
            for (const ListSpec& l : kLists)
                for (const uint32_t x : CodePoints(l.chars))
                    for (const int32_t f : l.faces) chars.push_back({x, f});
            for (const uint32_t x : CodePoints(kCommonHan))
                for (const int32_t f : {0, 1}) chars.push_back({x, f});
            std::sort(chars.begin(), chars.end());
            chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
            AOShapeSignature sig(GX_KEY(CodePoints));
            for (const auto& [x, f] : chars)
                for (const int32_t turn : {0, 90, 180, 270}) {
                    Sample r = tracer_.Trace(faces_[f], x, {42, turn, 128});
                    if (!r.ok) continue;
                    r.truth = (360 - turn) % 360;
                    AOShapeTemplate c{};
                    r.described = sig.Compute(r.points.data(), static_cast<int32_t>(r.points.size()), &c);
                    std::copy(c.aiDescriptor, c.aiDescriptor + 16, r.descriptor);
                    rivals_.push_back({x, std::move(r)});
                }
            gx_FreeOwner(GX_POOL_AO, GX_KEY(CodePoints));
        }
        std::vector<const Sample*> out;
        for (const auto& [x, r] : rivals_)
            if (r.holes == holes && !(x == code && r.truth == 0)) out.push_back(&r);
        return out;
    }

    const std::vector<Sample>& Variants(uint32_t code, int32_t face) {
        auto& v = cache_[{code, face}];
        if (v.empty())
            for (const Rendering& r : Spread()) v.push_back(tracer_.Trace(faces_[face], code, r));
        return v;
    }

    bool Template(uint32_t code, int32_t face, const Rendering& base, AOShapeTemplate* t) {
        const Sample s = tracer_.Trace(faces_[face], code, base);
        if (!builder_.Make(s, code, face, t)) return false;
        const int32_t holes = s.holes;
        std::vector<Measure> good;
        const std::vector<Rendering> spread = Spread();
        const std::vector<Sample>& variants = Variants(code, face);
        for (size_t i = 0; i < variants.size(); ++i) {
            if (!variants[i].ok || variants[i].holes != holes) continue;
            const Measure m = builder_.Compare(variants[i], *t);
            // The tilt turns the glyph counter-clockwise: the page angle that rights it is -tilt.
            if (m.ok && AngleError(m.angle, (360 - spread[i].tilt) % 360) <= 6) good.push_back(m);
        }
        if (good.size() < 3) return Dead(t);
        double residual = 0, lo = 1e9, hi = 0;
        uint32_t l1 = 0;
        int32_t profile = 0;
        for (const Measure& m : good) {
            residual = std::max(residual, m.residual), l1 = std::max(l1, m.l1);
            profile = std::max(profile, m.profileNeed), lo = std::min(lo, m.ratio),
            hi = std::max(hi, m.ratio);
        }
        t->dResidualLimit = std::clamp(residual * 1.2 + 1000, kResidualMin, kResidualMax);
        t->iL1Limit = std::clamp<uint32_t>(l1 + l1 / 5 + 20, kL1Min, kL1Max);
        t->iProfileLimit = std::clamp<int32_t>(profile + profile / 5 + 10, kProfileMin, kProfileMax);
        t->iRatioLow = std::clamp<int32_t>(static_cast<int32_t>(lo * 0.92), kRatioLowMin, kRatioLowMax);
        t->iRatioHigh =
            std::clamp<int32_t>(static_cast<int32_t>(hi * 1.08) + 1, kRatioHighMin, kRatioHighMax);
        if (t->iRatioHigh < t->iRatioLow) t->iRatioHigh = t->iRatioLow;
        // The list's characters, upright and turned, must not be accepted at a wrong angle: a limit is drawn
        // in past each such rendering where the template's own spread allows, else the template is shut.
        const Measure worst{true, residual, hi, l1, profile, 0};
        for (const Sample* r : Rivals(code, holes)) {
            const Measure m = builder_.Compare(*r, *t, true);
            if (!builder_.Accepts(m, *t) || AngleError(m.angle, r->truth) <= 10) continue;
            if (!Tighten(m, worst, lo, t)) return Dead(t);
        }
        return true;
    }

    // Draws one limit in past the rendering `m` while the good spread stays inside; false when none can.
    static bool Tighten(const Measure& m, const Measure& good, double lo, AOShapeTemplate* t) {
        if (m.profileNeed - 1 >= good.profileNeed && m.profileNeed - 1 >= kProfileMin) {
            t->iProfileLimit = m.profileNeed - 1;
        } else if (m.residual > good.residual && m.residual >= kResidualMin) {
            t->dResidualLimit = m.residual;
        } else if (m.l1 > good.l1 && m.l1 >= kL1Min) {
            t->iL1Limit = m.l1;
        } else if (m.ratio > good.ratio && m.ratio - 1 >= kRatioHighMin) {
            t->iRatioHigh = static_cast<int32_t>(m.ratio - 1);
        } else if (m.ratio < lo && m.ratio + 1 <= kRatioLowMax) {
            t->iRatioLow = static_cast<int32_t>(m.ratio + 1);
        } else {
            return false;
        }
        if (t->iRatioHigh < t->iRatioLow) return false;
        return true;
    }

    // A template that cannot be told from its own turns: the tightest limits of the ranges.
    static bool Dead(AOShapeTemplate* t) {
        t->dResidualLimit = kResidualMin;
        t->iL1Limit = kL1Min;
        t->iProfileLimit = kProfileMin;
        t->iRatioLow = 10000;
        t->iRatioHigh = 10000;
        return true;
    }

    FT_Face* faces_;
    Tracer tracer_;
    ModelBuilder builder_;
    std::map<std::pair<uint32_t, int32_t>, std::vector<Sample>> cache_;
    std::vector<std::pair<uint32_t, Sample>> rivals_;
};

void Print(const AOShapeTemplate& t) {
    std::printf("    {\"%s\", 0x%04X, %d,\n     {", t.szLabel, t.iCodePoint, t.iHoles);
    for (int32_t k = 0; k < 16; ++k) std::printf(k == 0 ? "%d" : ", %d", t.aiDescriptor[k]);
    std::printf("},\n     %.1f, %.6f, %u, %d, %d,\n     {", t.dSumSquares, t.dResidualLimit, t.iL1Limit,
                t.iRatioLow, t.iRatioHigh);
    for (int32_t k = 0; k < 128; ++k) std::printf(k == 0 ? "%d" : ",%d", t.abSignature[k]);
    std::printf("},\n     {");
    for (int32_t k = 0; k < 64; ++k) std::printf(k == 0 ? "%d" : ",%d", t.acProfile[k]);
    std::printf("},\n     %d, %d},\n", t.iProfileLimit, t.bOrientation);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr,
                     "usage: %s IPAGOTHIC UKAI NANUMGOTHIC NANUMMYEONGJO LIBERATIONSANS LIBERATIONSERIF\n",
                     argv[0]);
        return 2;
    }
    FT_Library lib;
    FT_Face faces[6];
    if (FT_Init_FreeType(&lib) != 0) return 1;
    for (int32_t f = 0; f < 6; ++f)
        if (FT_New_Face(lib, argv[1 + f], 0, &faces[f]) != 0) {
            std::fprintf(stderr, "cannot open %s\n", argv[1 + f]);
            return 1;
        }
    std::printf(
        "// Generated by imaging/orientation/tools/ao_shape_model from IPA Gothic, AR PL UKai, Nanum "
        "Gothic,\n"
        "// Nanum Myeongjo and Liberation Sans and Serif; the test ao_shape_model_rebuild reruns it and\n"
        "// compares.\n"
        "#include \"orientation/shape/AOShapeModel.h\"\n\n// clang-format off\nnamespace {\n\n");
    auto generator = std::make_unique<Generator>(faces);
    std::string lists[kAOShapeClasses][kAOShapeLists];
    int32_t counts[kAOShapeClasses][kAOShapeLists] = {};
    for (const ListSpec& spec : kLists) {
        std::vector<AOShapeTemplate> t;
        if (!generator->List(spec, &t)) return 1;
        const std::string name = "kClass" + std::to_string(spec.cls) + "Holes" + std::to_string(spec.holes);
        std::printf("const AOShapeTemplate %s[%d] = {\n", name.c_str(), spec.count);
        for (const AOShapeTemplate& x : t) Print(x);
        std::printf("};\n\n");
        lists[spec.cls][spec.holes] = name;
        counts[spec.cls][spec.holes] = spec.count;
    }
    std::printf("}  // namespace\n\nAOShapeClass AOShapeModel[kAOShapeClasses] = {\n");
    for (int32_t c = 0; c < kAOShapeClasses; ++c) {
        std::printf("    {{");
        for (int32_t h = 0; h < kAOShapeLists; ++h)
            std::printf(h == 0 ? "%s" : ", %s", lists[c][h].empty() ? "nullptr" : lists[c][h].c_str());
        std::printf("},\n     {");
        for (int32_t h = 0; h < kAOShapeLists; ++h) std::printf(h == 0 ? "%d" : ", %d", counts[c][h]);
        std::printf("},\n     0, 0, {}, {}, {}},\n");
    }
    std::printf("};\n// clang-format on\n");
    generator.reset();
    gx_FreeOwner(GX_POOL_AO, GX_KEY(AOMatchShapeTemplates));
    for (FT_Face f : faces) FT_Done_Face(f);
    FT_Done_FreeType(lib);
    return 0;
}
