// The frame-line detectors on generated form pages: found lines against the truth rules (solid tables and
// writing rules with text, slants to 2 degrees, rules 1 to 4 px), coverage of dashed and broken rules,
// pages of text alone, and the gray path against the 1-bit path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "FormlineSupport.h"
#include "OcrTestPages.h"
#include "TempDir.h"
#include "formline/FormHelpers.h"
#include "formline/LineDetector.h"

namespace {

using formline_test::Detection;
using formline_test::FormPage;
using formline_test::Found;
using formline_test::Rule;

// The truth end points are continuous (pixel i covers [i, i + 1)); found points are pixel indices.
bool EndsMatch(const Rule& r, const Found& f, double tol) {
    const double fx0 = f.x0 + 0.5, fy0 = f.y0 + 0.5, fx1 = f.x1 + 0.5, fy1 = f.y1 + 0.5;
    // Both sorted along the line: left to right, or top to bottom.
    double rx0 = r.x0, ry0 = r.y0, rx1 = r.x1, ry1 = r.y1;
    if (r.horizontal ? rx0 > rx1 : ry0 > ry1) std::swap(rx0, rx1), std::swap(ry0, ry1);
    double ax0 = fx0, ay0 = fy0, ax1 = fx1, ay1 = fy1;
    if (r.horizontal ? ax0 > ax1 : ay0 > ay1) std::swap(ax0, ax1), std::swap(ay0, ay1);
    return std::hypot(ax0 - rx0, ay0 - ry0) <= tol && std::hypot(ax1 - rx1, ay1 - ry1) <= tol;
}

// The rule's course covered by a found line: its centre within 3 px across.
bool OnRule(const Rule& r, const Found& f) {
    const auto across = [&](double x, double y) {
        const double dx = r.x1 - r.x0, dy = r.y1 - r.y0, len = std::hypot(dx, dy);
        return std::fabs((x - r.x0) * dy - (y - r.y0) * dx) / len;
    };
    return across(f.x0 + 0.5, f.y0 + 0.5) <= 3 && across(f.x1 + 0.5, f.y1 + 0.5) <= 3;
}

// Share of the rule's length covered by found lines lying on its course (width within 1 px).
double Coverage(const Rule& r, const std::vector<Found>& list, double width) {
    const bool h = r.horizontal;
    const double a0 = std::min(h ? r.x0 : r.y0, h ? r.x1 : r.y1),
                 a1 = std::max(h ? r.x0 : r.y0, h ? r.x1 : r.y1);
    std::vector<bool> covered(static_cast<size_t>(a1 - a0) + 1);
    for (const Found& f : list) {
        if (!OnRule(r, f) || std::fabs(f.width - width) > 1) continue;
        const double s = std::min(h ? f.x0 : f.y0, h ? f.x1 : f.y1) + 0.5,
                     e = std::max(h ? f.x0 : f.y0, h ? f.x1 : f.y1) + 0.5;
        for (size_t k = 0; k < covered.size(); ++k)
            if (a0 + k >= s - 1 && a0 + k <= e + 1) covered[k] = true;
    }
    return static_cast<double>(std::count(covered.begin(), covered.end(), true)) / covered.size();
}

// Share of the positions along a found line with letter ink (not rule ink) within 2 px across.
double OnLetters(const FormPage& page, const Found& f, bool horizontal) {
    const int n = static_cast<int>(std::max(std::fabs(f.x1 - f.x0), std::fabs(f.y1 - f.y0))) + 1;
    int inked = 0;
    for (int i = 0; i < n; ++i) {
        const double t = n > 1 ? static_cast<double>(i) / (n - 1) : 0;
        const int x = static_cast<int>(std::lround(f.x0 + t * (f.x1 - f.x0))),
                  y = static_cast<int>(std::lround(f.y0 + t * (f.y1 - f.y0)));
        bool ink = false;
        for (int k = -2; k <= 2 && !ink; ++k) {
            const int px = horizontal ? x : x + k, py = horizontal ? y + k : y;
            if (px < 0 || py < 0 || px >= page.width || py >= page.height) continue;
            const size_t at = static_cast<size_t>(py) * page.width + px;
            ink = page.ink[at] > 127 && page.rule[at] <= 127;
        }
        inked += ink ? 1 : 0;
    }
    return static_cast<double>(inked) / n;
}

struct Score {
    int truth = 0, ends = 0, courses = 0, found = 0, onRules = 0, onLetters = 0;
    double Ends() const { return truth == 0 ? 1 : static_cast<double>(ends) / truth; }
    double Courses() const { return truth == 0 ? 1 : static_cast<double>(courses) / truth; }
    double Precision() const { return found == 0 ? 1 : static_cast<double>(onRules) / found; }
    void Add(const Score& o) {
        truth += o.truth, ends += o.ends, courses += o.courses, found += o.found, onRules += o.onRules;
        onLetters += o.onLetters;
    }
};

// Strict matches (both end points within 3 px beyond half the rule width, width within 1 px), rules
// covered along 98 % of their course, and found lines lying on some rule.
Score Compare(const FormPage& page, const Detection& d, std::string* log) {
    Score s;
    const double tol = 3 + 0.5 * page.ruleWidth;
    char buf[200];
    for (const Rule& r : page.rules) {
        const auto& list = r.horizontal ? d.hor : d.ver;
        ++s.truth;
        bool end = false;
        for (const Found& f : list)
            end = end || (EndsMatch(r, f, tol) && std::fabs(f.width - page.ruleWidth) <= 1);
        const double cover = Coverage(r, list, page.ruleWidth);
        s.ends += end ? 1 : 0;
        s.courses += cover >= 0.98 ? 1 : 0;
        if ((!end || cover < 0.98) && log != nullptr) {
            std::snprintf(buf, sizeof buf, " %s (%.0f,%.0f)-(%.0f,%.0f) ends %d cover %.2f;",
                          r.horizontal ? "h" : "v", r.x0, r.y0, r.x1, r.y1, end ? 1 : 0, cover);
            *log += buf;
            for (const Found& f : list) {
                if (!OnRule(r, f)) continue;
                std::snprintf(buf, sizeof buf, " [(%.0f,%.0f)-(%.0f,%.0f) w %.1f]", f.x0, f.y0, f.x1, f.y1,
                              f.width);
                *log += buf;
            }
        }
    }
    for (const bool h : {true, false}) {
        for (const Found& f : h ? d.hor : d.ver) {
            ++s.found;
            bool on = false;
            for (const Rule& r : page.rules) on = on || (r.horizontal == h && OnRule(r, f));
            s.onRules += on ? 1 : 0;
            if (!on && OnLetters(page, f, h) >= 0.8) ++s.onLetters;
            if (!on && log != nullptr) {
                std::snprintf(buf, sizeof buf, " extra %s (%.0f,%.0f)-(%.0f,%.0f) w %.1f;", h ? "h" : "v",
                              f.x0, f.y0, f.x1, f.y1, f.width);
                *log += buf;
            }
        }
    }
    return s;
}

const char* kPage = "dpi=300 size=a5 doc=a5 offset=0x0 paper=255 background=255 ";

TEST(FormlineForms, SolidRulesAndTablesWithText) {
    const std::vector<std::string> forms = {
        "text=latin form=table formrows=6 formcols=3 rule=2px slant=0",
        "text=latin form=table formrows=5 formcols=4 rule=1px slant=1",
        "text=latin form=table formrows=7 formcols=2 rule=3px slant=-2",
        "text=latin form=table formrows=4 formcols=3 rule=4px slant=2 font=DejaVuSans:14",
        "text=latin form=writing rule=2px lines=12",
        "text=latin form=writing rule=1px slant=0.5 lines=12",
        "text=latin form=list formrows=6 formcols=3 rule=2px slant=-1",
        "text=chinese form=table formrows=6 formcols=3 rule=2px slant=1.5",
        "text=latin form=free formrows=8 rule=3px slant=-0.7",
        "text=none form=table formrows=5 formcols=3 rule=2px slant=0.3",
    };
    Score total;
    for (const std::string& f : forms) {
        auto page = formline_test::Render(kPage + f, false);
        ASSERT_NE(page, nullptr) << f;
        ASSERT_FALSE(page->rules.empty()) << f;
        const Detection d = formline_test::DetectLines(page->image);
        EXPECT_EQ(d.horResult, 0);
        EXPECT_EQ(d.verResult, 0);
        std::string log;
        const Score s = Compare(*page, d, &log);
        std::printf("%s: ends %d/%d, courses %d/%d, on rules %d/%d, char %dx%d%s\n", f.c_str(), s.ends,
                    s.truth, s.courses, s.truth, s.onRules, s.found, d.charWidth, d.charHeight, log.c_str());
        total.Add(s);
    }
    std::printf("all: ends %.3f courses %.3f precision %.3f (%d of %d extra lines along letter ink)\n",
                total.Ends(), total.Courses(), total.Precision(), total.onLetters,
                total.found - total.onRules);
    // Floors at what the detectors reach alone: a letter crossing a rule next to its end leaves no chain
    // between the crossing rule and the letter's far side, pieces are joined across wide crossings by the
    // form model's merge, and bars of touching letters along a text row can pass as short lines.
    EXPECT_GE(total.Courses(), 0.95);
    EXPECT_GE(total.Ends(), 0.94);
    EXPECT_GE(total.Precision(), 0.70);
}

TEST(FormlineForms, DashedAndBrokenRulesAreCovered) {
    // Dashes are 0.12 in with 0.06 in gaps: at 150 dpi the gaps (9 px) are bridged; at 300 dpi (18 px)
    // they are not, and a dash alone is shorter than the minimum line length of a page without text.
    const std::vector<std::string> forms = {
        "dpi=300 text=latin form=writing rulestyle=broken rule=3px lines=12",
        "dpi=300 text=latin form=table rulestyle=broken breaks=4 formrows=5 formcols=3 rule=2px slant=-0.5",
        "dpi=150 text=none form=free rulestyle=dashed formrows=8 rule=2px slant=1",
        "dpi=150 text=none form=table rulestyle=dashed formrows=5 formcols=3 rule=2px",
    };
    for (const std::string& f : forms) {
        auto page = formline_test::Render("size=a5 doc=a5 offset=0x0 paper=255 background=255 " + f, false);
        ASSERT_NE(page, nullptr) << f;
        const Detection d = formline_test::DetectLines(page->image);
        const int W = page->width;
        double worst = 1;
        for (const Rule& r : page->rules) {
            // Inked length: positions along the rule with rule ink on its course; covered: also inside a
            // found piece on the course.
            const bool h = r.horizontal;
            const double a0 = std::min(h ? r.x0 : r.y0, h ? r.x1 : r.y1),
                         a1 = std::max(h ? r.x0 : r.y0, h ? r.x1 : r.y1);
            int inked = 0, covered = 0;
            for (int a = static_cast<int>(a0); a <= static_cast<int>(a1); ++a) {
                const double t = (a + 0.5 - (h ? r.x0 : r.y0)) / ((h ? r.x1 - r.x0 : r.y1 - r.y0));
                const double c = (h ? r.y0 + t * (r.y1 - r.y0) : r.x0 + t * (r.x1 - r.x0));
                bool ink = false;
                for (int k = static_cast<int>(c) - 1; k <= static_cast<int>(c) + 1; ++k) {
                    const int x = h ? a : k, y = h ? k : a;
                    if (x >= 0 && y >= 0 && x < W && y < page->height &&
                        page->rule[static_cast<size_t>(y) * W + x] > 127)
                        ink = true;
                }
                if (!ink) continue;
                ++inked;
                for (const Found& p : h ? d.hor : d.ver) {
                    const double s = std::min(h ? p.x0 : p.y0, h ? p.x1 : p.y1),
                                 e = std::max(h ? p.x0 : p.y0, h ? p.x1 : p.y1);
                    if (OnRule(r, p) && a >= s - 1 && a <= e + 1) {
                        ++covered;
                        break;
                    }
                }
            }
            const double share = inked == 0 ? 1 : static_cast<double>(covered) / inked;
            worst = std::min(worst, share);
            EXPECT_GE(share, 0.9) << f << " rule (" << r.x0 << "," << r.y0 << ")-(" << r.x1 << "," << r.y1
                                  << ")";
        }
        std::printf("%s: %zu rules, %zu + %zu lines, least covered %.3f\n", f.c_str(), page->rules.size(),
                    d.hor.size(), d.ver.size(), worst);
    }
}

TEST(FormlineForms, NoTextRowBecomesALine) {
    const std::vector<std::string> pages = {
        "text=latin lines=20",
        "text=latin lines=20 font=DejaVuSans:10 align=center",
        "text=latin lines=16 font=DejaVuSans:14 title=1",
        "text=chinese lines=16",
        "text=latin lines=20 columns=2 font=DejaVuSerif:10",
    };
    for (const std::string& p : pages) {
        auto page = formline_test::Render(kPage + p, false);
        ASSERT_NE(page, nullptr) << p;
        const Detection d = formline_test::DetectLines(page->image);
        std::string log;
        for (const Found& f : d.hor)
            log += " h (" + std::to_string(int(f.x0)) + "," + std::to_string(int(f.y0)) + ")-(" +
                   std::to_string(int(f.x1)) + ")";
        for (const Found& f : d.ver)
            log += " v (" + std::to_string(int(f.x0)) + "," + std::to_string(int(f.y0)) + ")-(" +
                   std::to_string(int(f.y1)) + ")";
        std::printf("%s: %zu + %zu lines%s\n", p.c_str(), d.hor.size(), d.ver.size(), log.c_str());
        // A text row spans the column; what the detectors take from text alone is a stroke or two of
        // touching letters.
        for (const bool h : {true, false})
            for (const Found& f : h ? d.hor : d.ver)
                EXPECT_LT(std::hypot(f.x1 - f.x0, f.y1 - f.y0), 4.0 * std::max(d.charWidth, d.charHeight))
                    << p << log;
    }
}

TEST(FormlineForms, GrayPathFindsTheBilevelLines) {
    // The gray page is drawn with antialiasing: a rule's gray core and its bilevel run differ by a pixel
    // at the sides and ends, and a junction's gray valley by one more.
    constexpr double kTol = 3;
    int all = 0, hits = 0, close = 0;
    const std::vector<std::string> forms = {
        "text=latin form=table formrows=5 formcols=3 rule=2px slant=0",
        "text=latin form=writing rule=3px lines=10 slant=1",
        "text=none form=table formrows=4 formcols=4 rule=1px slant=-1",
    };
    for (const std::string& f : forms) {
        auto bw = formline_test::Render(kPage + f, false);
        auto gray = formline_test::Render(kPage + f, true);
        ASSERT_NE(bw, nullptr);
        ASSERT_NE(gray, nullptr);
        const Detection a = formline_test::DetectLines(bw->image),
                        b = formline_test::DetectLines(gray->image);
        int matched = 0, total = 0;
        for (const bool h : {true, false}) {
            for (const Found& l : h ? a.hor : a.ver) {
                bool onRule = false;
                for (const Rule& r : bw->rules) onRule = onRule || (r.horizontal == h && OnRule(r, l));
                if (!onRule) continue;  // strokes of letters depend on the thresholding of the page
                ++total;
                const auto within = [&](double tol) {
                    bool found = false;
                    for (const Found& g : h ? b.hor : b.ver)
                        found = found || (std::fabs(l.x0 - g.x0) <= tol && std::fabs(l.y0 - g.y0) <= tol &&
                                          std::fabs(l.x1 - g.x1) <= tol && std::fabs(l.y1 - g.y1) <= tol);
                    return found;
                };
                const bool found = within(kTol);
                matched += found ? 1 : 0;
                close += within(1) ? 1 : 0;
                if (!found)
                    std::printf("  not on gray: %s (%.0f,%.0f)-(%.0f,%.0f)\n", h ? "h" : "v", l.x0, l.y0,
                                l.x1, l.y1);
            }
        }
        std::printf("%s: %d of %d bilevel lines found on gray (%zu + %zu gray lines)\n", f.c_str(), matched,
                    total, b.hor.size(), b.ver.size());
        EXPECT_GT(total, 0) << f;
        all += total;
        hits += matched;
    }
    std::printf("gray path: %d of %d within %.0f px, %d within 1 px\n", hits, all, kTol, close);
    EXPECT_GE(hits, 0.95 * all);
}

TEST(FormlineForms, CharacterSizeOfText) {
    // Chinese characters of about 30 px: the measured height against the median ink height of the truth.
    auto page =
        formline_test::Render(std::string(kPage) + "text=chinese lines=30 font=WenQuanYiZenHei:8", false);
    ASSERT_NE(page, nullptr);
    const Detection d = formline_test::DetectLines(page->image);
    std::printf("character size %d x %d, truth median height %.1f\n", d.charWidth, d.charHeight,
                page->charHeight);
    EXPECT_NEAR(d.charHeight, page->charHeight, 2);
}

TEST(FormlineForms, FrameLinesErasedTextKept) {
    // The driver on generated forms: rule ink (rule mask, not under a character) erased and text ink (ink
    // mask, also where it crosses a rule) kept, counted on the bilevel page before and after.
    const std::vector<std::string> forms = {
        "text=latin form=table formrows=6 formcols=3 rule=2px slant=0",
        "text=latin form=table formrows=5 formcols=4 rule=1px slant=1",
        "text=latin form=table formrows=7 formcols=2 rule=3px slant=-2",
        "text=chinese form=table formrows=6 formcols=3 rule=2px slant=1.5",
        "text=latin form=list formrows=6 formcols=3 rule=2px slant=-1",
    };
    formline_test::InkShares all;
    size_t truthCells = 0, cellsMatched = 0;
    for (const std::string& f : forms) {
        auto page = formline_test::Render(kPage + f, false);
        ASSERT_NE(page, nullptr) << f;
        const int W = page->width, H = page->height;
        const std::vector<uint8_t> before = formline_test::InkOf(page->image);
        dsline::LineDetector det;
        int w = W, h = H;
        float angle = 0;
        det.DetectFrameLines(page->image.m_lpLine, w, h, angle, true);
        const formline_test::InkShares ink = formline_test::CountInk(
            *page, before, [&](int x, int y) { return formline_test::Black(page->image, x, y); });
        std::printf("%s: %zu + %zu lines, %zu cells, rule ink erased %.4f, text ink kept %.4f, slant %.4f\n",
                    f.c_str(), det._horlines.size(), det._verlines.size(), det._formcells.size(),
                    ink.Removed(), ink.Kept(), angle);
        all.Add(ink);
        // Every truth cell found: a cell box whose sides lie within the rule width + 3 px of the truth's
        // (cell vertices are crossings of line centres, the truth's corners crossings of rule centres).
        const double tol = page->ruleWidth + 3;
        for (const auto& t : page->cells) {
            bool found = false;
            for (const RECT& c : det._formcells)
                found = found ||
                        (std::fabs(c.left + 0.5 - t[0]) <= tol && std::fabs(c.top + 0.5 - t[1]) <= tol &&
                         std::fabs(c.right + 0.5 - t[2]) <= tol && std::fabs(c.bottom + 0.5 - t[3]) <= tol);
            cellsMatched += found ? 1 : 0;
            if (!found)
                std::printf("%s: truth cell %.0f,%.0f,%.0f,%.0f not found\n", f.c_str(), t[0], t[1], t[2],
                            t[3]);
        }
        truthCells += page->cells.size();
    }
    std::printf("truth cells found %zu of %zu\n", cellsMatched, truthCells);
    // A rule left in two pieces where a letter wider than the gap tolerance crosses it joined the cells
    // above and below (84 of 88).
    EXPECT_EQ(cellsMatched, truthCells);
    EXPECT_GT(truthCells, 0u);
    std::printf("all: rule ink erased %.4f, text ink kept %.4f\n", all.Removed(), all.Kept());
    EXPECT_GE(all.Removed(), 0.95);
    EXPECT_GE(all.Kept(), 0.97);
}

}  // namespace

namespace {

TEST(FormlineForms, PagesWithoutRulesComeBackBitIdentical) {
    // The forms' unruled twins: rows before and after erasure written as PBM and compared with cmp.
    TempDir dir;
    for (const char* f : {"text=latin form=table formrows=6 formcols=3 rule=2px rules=0",
                          "text=chinese form=list formrows=6 formcols=3 rule=2px slant=1 rules=0",
                          "text=latin form=writing rule=2px rules=0"}) {
        SCOPED_TRACE(f);
        auto page = formline_test::Render(kPage + std::string(f), false);
        ASSERT_NE(page, nullptr);
        int w = page->width, h = page->height;
        ASSERT_TRUE(formline_test::WritePbm(page->image, dir.file("before.pbm")));
        dsline::LineDetector det;
        float angle = 0;
        EXPECT_EQ(det.DetectFrameLines(page->image.m_lpLine, w, h, angle, true), 0);
        ASSERT_TRUE(formline_test::WritePbm(page->image, dir.file("after.pbm")));
        EXPECT_TRUE(RunTool("cmp -s '" + dir.file("before.pbm") + "' '" + dir.file("after.pbm") + "'"));
        EXPECT_TRUE(det._formcells.empty());
    }
}

}  // namespace

namespace {

TEST(FormlineForms, CharactersStandingOnWritingRulesAreNoCells) {
    // Characters standing on writing rules join the rules' components: measured with them, the character
    // size came out at the size of the loose strokes (18 x 20 against 46 x 45 on the Chinese page), so
    // strokes passed as lines and a box-shaped character closed a cell with its rule and lost its strokes.
    struct Case {
        const char* name;
        std::string keywords;
    };
    const std::string common = "dpi=300 size=5x3.4 doc=5x3.4 offset=0x0 margin=0.3 form=writing rule=2px ";
    for (const Case& c : {Case{"Chinese", common + "text=chinese font=WenQuanYiZenHei:12 seed=13"},
                          Case{"Latin", common + "text=latin font=DejaVuSans:12 seed=11"}}) {
        SCOPED_TRACE(c.name);
        auto ruled = formline_test::Render(c.keywords, false);
        auto plain = formline_test::Render(c.keywords + " rules=0", false);
        ASSERT_NE(ruled, nullptr);
        ASSERT_NE(plain, nullptr);
        const Detection r = formline_test::DetectLines(ruled->image),
                        p = formline_test::DetectLines(plain->image);
        std::printf("%s: character size ruled %d x %d, unruled %d x %d; %zu + %zu lines\n", c.name,
                    r.charWidth, r.charHeight, p.charWidth, p.charHeight, r.hor.size(), r.ver.size());
        EXPECT_GE(r.charHeight, 0.75 * p.charHeight);
        EXPECT_GE(r.charWidth, 0.75 * p.charWidth);
        // No rule is vertical: what the vertical detector takes are strokes.
        EXPECT_TRUE(r.ver.empty());
        const std::vector<uint8_t> before = formline_test::InkOf(ruled->image);
        dsline::LineDetector det;
        int w = ruled->width, h = ruled->height;
        float angle = 0;
        det.DetectFrameLines(ruled->image.m_lpLine, w, h, angle, true);
        EXPECT_TRUE(det._formcells.empty()) << det._formcells.size();
        const formline_test::InkShares ink = formline_test::CountInk(
            *ruled, before, [&](int x, int y) { return formline_test::Black(ruled->image, x, y); });
        std::printf("%s: rule ink erased %.4f, text ink kept %.4f\n", c.name, ink.Removed(), ink.Kept());
        EXPECT_GE(ink.Kept(), 0.97);
    }
}

}  // namespace
