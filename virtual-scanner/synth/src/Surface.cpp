// The document's surface per pixel, evaluated at pixel centres in the document frame (pixels, v down):
// paper + texture (value noise on a 0.15-in lattice, bilinear, deviation `texture` levels) + fine noise
// (per image pixel, deviation `papernoise` levels); photo blocks (a vertical gradient between two colours
// under five soft colour blobs); sines blocks (128 + three waves of 2 to 24 cycles per inch, 100 levels
// peak in all); a shade replaces the paper level by a vertical ramp; punch holes (6 mm across, centres
// 12 mm from the left edge: 2 at +-40 mm about the middle, 3 at 0 and +-108 mm, 4 at +-40 and +-120 mm;
// or round, square, slot or double-punched holes of any size along any edge, in a row at a given pitch)
// let the background through, optionally ringed by a rim of one level; hatching draws 45-degree lines of the
// hatch level `hatch` apart; bleed-through darkens the paper by up to `bleed` levels in word blobs 0.09 in
// high on lines 0.2 in apart inside a 0.8 in margin, their edges blurred over 0.03 in (smoothstep). Block and
// hole edges are 4 x 4 supersampled.
#include "Surface.h"

#include <algorithm>
#include <cmath>

namespace synth {

namespace {

// Each channel falls in 30 to 230, which keeps the colours away from pure black and white.
Colour RandomColour(uint64_t h) {
    return {30 + 200 * Uniform(Hash(h, 1, 0)), 30 + 200 * Uniform(Hash(h, 2, 0)),
            30 + 200 * Uniform(Hash(h, 3, 0))};
}

Box ToPixels(const Box& b, double dpi) {
    return {b.x * dpi, b.y * dpi, b.w * dpi, b.h * dpi};
}

// The right and bottom edges are left out, so two boxes that share an edge never both claim a
// point on it.
bool Inside(const Box& b, double u, double v) {
    return u >= b.x && u < b.x + b.w && v >= b.y && v < b.y + b.h;
}

}  // namespace

// Everything random about the photos, bleed words and waves is drawn here from the seed and the
// document's index. Row then only looks it up, so a pixel comes out the same in whichever band it
// is made.
DocumentSurface::DocumentSurface(const Description& d, const Placement& place, const DocumentEdges& edges,
                                 double dpi, uint32_t index)
    : d_(d), place_(place), edges_(edges), dpi_(dpi), index_(index) {
    for (size_t i = 0; i < d.content.photos.size(); ++i) {
        const Box& given = d.content.photos[i];
        // A negative width stands for a photo over the whole document.
        photos_.push_back(given.w < 0 ? Box{0, 0, place.Width(), place.Height()} : ToPixels(given, dpi));
        uint64_t h = Hash(d.seed, kPhoto, index, i);
        Photo look{RandomColour(Hash(h, 10, 0)), RandomColour(Hash(h, 11, 0)), {}};
        for (uint64_t k = 0; k < 5; ++k) {
            uint64_t b = Hash(h, 20, k);
            look.blobs.push_back({Uniform(Hash(b, 1, 0)), Uniform(Hash(b, 2, 0)),
                                  0.1 + 0.25 * Uniform(Hash(b, 3, 0)), RandomColour(Hash(b, 4, 0))});
        }
        looks_.push_back(look);
    }
    const PunchHoles& ph = d.content.holes;
    const double mm = dpi / 25.4;
    std::vector<double> offsets;  // along the edge from its middle, pixels
    if (ph.pitch > 0) {
        // Centres the row on the middle of the edge: three holes at a pitch of 1 in lie at -1, 0
        // and 1 in, two at -0.5 and 0.5 in.
        for (int i = 0; i < ph.count; ++i) offsets.push_back((i - (ph.count - 1) / 2.0) * ph.pitch * dpi);
    } else {
        // Without a pitch only counts of 2, 3 and 4 have a layout; with other counts `offsets`
        // stays empty and no hole is made.
        if (ph.count == 2) offsets = {-40, 40};
        if (ph.count == 3) offsets = {-108, 0, 108};
        if (ph.count == 4) offsets = {-120, -40, 40, 120};
        for (double& o : offsets) o *= mm;
    }
    const bool sides = ph.edge == 'l' || ph.edge == 'r';
    const double inset = ph.inset * dpi;
    for (double o : offsets) {
        const double along = (sides ? place.Height() : place.Width()) / 2 + o;
        // The inset is measured inwards from the chosen edge. A letter other than 'l', 'r' or 't'
        // is handled as the bottom edge.
        const double across =
            ph.edge == 'l' || ph.edge == 't' ? inset : (sides ? place.Width() : place.Height()) - inset;
        holes_.push_back({ph.shape, sides ? across : along, sides ? along : across, ph.w * dpi, ph.h * dpi});
    }
    rimWidth_ = ph.rimWidth * dpi;
    rimLevel_ = ph.rimLevel;
    if (d.content.bleed > 0) {
        const double margin = 0.8 * dpi, right = place.Width() - margin;
        bleedPitch_ = 0.2 * dpi;
        bleedTop_ = margin;
        // A line is added only if it fits whole above the bottom margin: a document 10.9 in high
        // leaves 9.3 in, so 46 lines. If none fits, bleedWords_ stays empty and the document
        // counts as having no bleed.
        for (uint64_t line = 0; bleedTop_ + (double(line) + 1) * bleedPitch_ <= place.Height() - margin;
             ++line) {
            std::vector<std::array<double, 2>> words;
            double u = margin;
            for (uint64_t k = 0; u < right; ++k) {
                // Words are 0.15 to 0.7 in long with 0.07 in between them; the last is cut at the
                // right margin.
                const double length = (0.15 + 0.55 * Uniform(Hash(d.seed, kBleed, index, line, k))) * dpi;
                words.push_back({u, std::min(right, u + length)});
                u += length + 0.07 * dpi;
            }
            bleedWords_.push_back(words);
        }
        if (!bleedWords_.empty())
            bleedBox_ = {margin, bleedTop_, right, bleedTop_ + double(bleedWords_.size()) * bleedPitch_};
    }
    for (size_t i = 0; i < d.content.sines.size(); ++i) {
        SinesBlock block{ToPixels(d.content.sines[i], dpi), {}};
        // The offset of 1000 gives the blocks hashes apart from those of the photos, which use the
        // same purpose with i counted from 0.
        uint64_t h = Hash(d.seed, kPhoto, index, 1000 + i);
        for (uint64_t k = 0; k < 3; ++k) {
            uint64_t w = Hash(h, 30, k);
            double cycles = 2 + 22 * Uniform(Hash(w, 1, 0));
            double direction = M_PI * Uniform(Hash(w, 2, 0));
            // Three amplitudes of 100 / 3 add up to at most 100, so the level stays within 28 to
            // 228. The two middle values split the frequency, in cycles per inch, into its parts
            // along u and v.
            block.waves.push_back({100.0 / 3, cycles * std::cos(direction), cycles * std::sin(direction),
                                   2 * M_PI * Uniform(Hash(w, 3, 0))});
        }
        sines_.push_back(block);
    }
}

// True when the paper is one flat colour, which lets Row skip the document-frame lookup and Paper
// for each pixel. Punch holes and their rims are left out of the test because Row handles them
// outside its `plain` branch. An effect added to Paper or to that branch needs its condition here
// too, or it will not show on otherwise plain documents.
bool DocumentSurface::Plain() const {
    return photos_.empty() && sines_.empty() && d_.content.texture <= 0 && d_.content.paperNoise <= 0 &&
           !d_.content.shade && !edges_.HasRims() && d_.content.hatch <= 0 && bleedWords_.empty();
}

// Returns 0 to 1, the product of a soft profile across the line and one along the word. At 300
// dpi, blur is 9 and half 13.5, so a point 9 px from the line's centre has 4.5 / 9 = 0.5 and gets
// smooth = 0.5.
double DocumentSurface::BleedShare(double u, double v) const {
    if (bleedWords_.empty()) return 0;
    const double blur = 0.03 * dpi_, half = 0.045 * dpi_;
    auto smooth = [blur](double inside) {
        const double t = std::clamp(inside / blur, 0.0, 1.0);
        return t * t * (3 - 2 * t);
    };
    const double rel = (v - bleedTop_) / bleedPitch_;
    // This check has to come before `rel` is used as an index into bleedWords_ below.
    if (rel < 0 || rel >= double(bleedWords_.size())) return 0;
    const double centre = bleedTop_ + (std::floor(rel) + 0.5) * bleedPitch_;
    const double across = smooth(half - std::fabs(v - centre));
    if (across <= 0) return 0;
    double along = 0;
    for (const auto& w : bleedWords_[size_t(rel)]) {
        // Words on a line have gaps between them, so at most one holds u and the search can stop
        // there.
        if (u < w[0] || u >= w[1]) continue;
        along = smooth(u - w[0]) * smooth(w[1] - u);
        break;
    }
    return across * along;
}

double DocumentSurface::BoxShare(const Box& b, double x, double y) const {
    Point c = place_.ToDocument(x + 0.5, y + 0.5);
    // A pixel reaches at most 0.71 px from its centre in any frame.
    const double reach = 0.71;
    // Only pixels near an edge of the box pay for the 16 samples; the two tests settle the rest
    // from the pixel's centre alone.
    bool deepInside =
        c.x >= b.x + reach && c.x < b.x + b.w - reach && c.y >= b.y + reach && c.y < b.y + b.h - reach;
    if (deepInside) return 1;
    bool farOutside =
        c.x < b.x - reach || c.x >= b.x + b.w + reach || c.y < b.y - reach || c.y >= b.y + b.h + reach;
    if (farOutside) return 0;
    int in = 0;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            Point s = place_.ToDocument(x + (i + 0.5) / 4, y + (j + 0.5) / 4);
            in += Inside(b, s.x, s.y);
        }
    }
    return in / 16.0;
}

// Signed measure to the hole's edge: negative inside, 0 on it, positive outside. Its size never
// exceeds the true distance, though it may fall short, as beyond the corners of a square.
// RemovedShare and RimShare rely on this to skip sampling, so a new shape must keep to it.
double PunchHole::Outside(double pu, double pv) const {
    auto disc = [](double cu, double cv, double r, double x, double y) {
        return std::hypot(x - cu, y - cv) - r;
    };
    switch (shape) {
        case HoleShape::Round:
            return disc(u, v, w / 2, pu, pv);
        case HoleShape::Square:
            return std::max(std::fabs(pu - u) - w / 2, std::fabs(pv - v) - h / 2);
        case HoleShape::Slot: {
            // The slot is a segment grown by r. With w = 20 and h = 8, r is 4 and the segment
            // reaches 6 either way, so a point 12 to the side has qu = 6 and lies 6 - 4 = 2
            // outside.
            const double r = std::min(w, h) / 2;
            const double qu = std::max(0.0, std::fabs(pu - u) - std::max(0.0, w / 2 - r));
            const double qv = std::max(0.0, std::fabs(pv - v) - std::max(0.0, h / 2 - r));
            return std::hypot(qu, qv) - r;
        }
        case HoleShape::Double: {
            // Along the edge: the larger of the two sizes tells the direction.
            const double apart = 0.85 * w;
            const bool down = h >= w;
            const double du = down ? 0 : apart / 2, dv = down ? apart / 2 : 0;
            return std::min(disc(u - du, v - dv, w / 2, pu, pv), disc(u + du, v + dv, w / 2, pu, pv));
        }
    }
    return INFINITY;
}

// For a double hole the length is the distance between the centres plus one diameter, 0.85 w + w:
// with w = 20 it is 37. This has to stay in step with `apart` in Outside.
std::array<double, 4> PunchHole::Box() const {
    double bw = w, bh = h;
    if (shape == HoleShape::Round) bh = w;
    if (shape == HoleShape::Double) {
        const bool down = h >= w;
        bw = down ? w : 1.85 * w;
        bh = down ? 1.85 * w : w;
    }
    return {u - bw / 2, v - bh / 2, u + bw / 2, v + bh / 2};
}

bool DocumentSurface::Removed(double u, double v) const {
    for (const auto& h : holes_) {
        // A point exactly on the edge is kept. RimShare starts its rim at 0, so a point at the
        // edge of a hole is either removed by it or in its rim, not both.
        if (h.Outside(u, v) < 0) return true;
    }
    return edges_.Removes() && edges_.Removed(u, v);
}

// The share of pixel (x, y) cut away by holes or by the document's edges, in sixteenths. When the
// nearest such edge is too far off to cross the pixel, its centre answers for all of it.
double DocumentSurface::RemovedShare(double x, double y) const {
    Point c = place_.ToDocument(x + 0.5, y + 0.5);
    double clear = edges_.Removes() ? edges_.Clearance(c.x, c.y) : INFINITY;
    for (const auto& h : holes_) clear = std::min(clear, std::fabs(h.Outside(c.x, c.y)));
    // A pixel reaches at most 0.71 px from its centre.
    if (clear > 0.71) return Removed(c.x, c.y) ? 1 : 0;
    int in = 0;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            Point s = place_.ToDocument(x + (i + 0.5) / 4, y + (j + 0.5) / 4);
            in += Removed(s.x, s.y);
        }
    }
    return in / 16.0;
}

double DocumentSurface::RimShare(double x, double y) const {
    auto inRim = [&](double u, double v) {
        for (const auto& h : holes_) {
            const double d = h.Outside(u, v);
            if (d >= 0 && d < rimWidth_) return true;
        }
        return false;
    };
    Point c = place_.ToDocument(x + 0.5, y + 0.5);
    double nearest = INFINITY;
    for (const auto& h : holes_) nearest = std::min(nearest, h.Outside(c.x, c.y));
    // With a rim 3 px wide, pixels whose centre is more than 3.71 px outside the nearest hole are
    // skipped. Centres inside a hole are not, since the pixel may still reach its rim.
    if (nearest > rimWidth_ + 0.71) return 0;
    int in = 0;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            Point s = place_.ToDocument(x + (i + 0.5) / 4, y + (j + 0.5) / 4);
            in += inRim(s.x, s.y);
        }
    }
    return in / 16.0;
}

// Builds the paper's level from two parts: a base colour, which shade replaces and hatching then
// draws on, and one shift for texture, noise and bleed, added equally to the three channels at the
// end. The result is not clamped, so it can leave 0 to 255.
void DocumentSurface::Paper(uint32_t x, uint32_t y, double u, double v, float* out) const {
    double shift = 0;
    const Content& c = d_.content;
    if (c.texture > 0) {
        // Value noise on a lattice of 0.15 in, in the document frame.
        double cell = 0.15 * dpi_;
        double gu = u / cell, gv = v / cell;
        double fu = std::floor(gu), fv = std::floor(gv);
        double tu = gu - fu, tv = gv - fv;
        auto at = [&](double i, double j) {
            // The lattice index can be negative, as the centre of a pixel on the document's edge
            // may lie just outside it; the added 1 << 20 moves such values into the positive range
            // before the cast.
            return Gauss(Hash(d_.seed, kTexture, index_, uint64_t(int64_t(i) + (1 << 20)),
                              uint64_t(int64_t(j) + (1 << 20))));
        };
        // Each corner counts by its nearness: with tu = 0.25 the left one weighs 0.75 and the
        // right 0.25. Neighbouring cells share corners, so the texture has no jumps at cell
        // borders.
        double top = at(fu, fv) * (1 - tu) + at(fu + 1, fv) * tu;
        double bottom = at(fu, fv + 1) * (1 - tu) + at(fu + 1, fv + 1) * tu;
        shift += c.texture * (top * (1 - tv) + bottom * tv);
    }
    // paperNoise_ is made by Row, which must have run its setup before Paper is called with noise
    // on.
    if (c.paperNoise > 0) shift += c.paperNoise * Gauss(paperNoise_->At(x, y));
    if (c.bleed > 0) shift -= c.bleed * BleedShare(u, v);
    Colour paper = d_.paper;
    if (c.shade) {
        // A quarter of the way down a ramp from 240 to 200 the level is 230. The clamp serves edge
        // pixels whose centre lies off the document.
        double t = std::clamp(v / place_.Height(), 0.0, 1.0);
        paper = Colour::Level(c.shadeTop + t * (c.shadeBottom - c.shadeTop));
    }
    if (c.hatch > 0) {
        // 45-degree lines one pixel wide (at 300 dpi), box-filtered by the distance to the nearest one.
        double spacing = c.hatch * dpi_, wide = dpi_ / 300;
        double across = std::fmod((u + v) / std::sqrt(2.0), spacing);
        // The nearest line may be the next one rather than the last: with a spacing of 30, a point
        // at 28 is 2 away.
        double dist = std::min(across, spacing - across);
        // At 300 dpi `wide` is 1, so the share is 1 on the line, 0.5 half a pixel away and 0 from
        // one pixel on.
        double share = std::clamp(wide / 2 + 0.5 - dist, 0.0, 1.0);
        paper.r += share * (c.hatchLevel.r - paper.r);
        paper.g += share * (c.hatchLevel.g - paper.g);
        paper.b += share * (c.hatchLevel.b - paper.b);
    }
    out[0] = float(paper.r + shift);
    out[1] = float(paper.g + shift);
    out[2] = float(paper.b + shift);
}

// Lays the document over what `row` already holds, for columns [first, last). Layers go on in
// order: paper, photos, sines blocks, edge rims, hole rims; each covers the ones before it by its
// share of the pixel, so changing the order changes which one wins where they overlap.
void DocumentSurface::Row(uint32_t y, const std::vector<float>& cover, uint32_t first, uint32_t last,
                          float* row, float* shown) const {
    const bool plain = Plain();
    // The column hashes depend on the seed and width only, so they are kept from row to row and
    // made again only when the row width changes.
    if (!plain && d_.content.paperNoise > 0 && (!paperNoise_ || paperNoise_->Width() != cover.size()))
        paperNoise_ = std::make_unique<ColumnHash>(d_.seed, kPaperNoise, uint32_t(cover.size()));
    for (uint32_t x = first; x < last; ++x) {
        float c = cover[x];
        if (c <= 0) continue;
        // The coverage loses the part cut away, so the background shows there through the same
        // blend as at the document's outline.
        if (!holes_.empty() || edges_.Removes()) c *= float(1 - RemovedShare(x, y));
        if (c <= 0) continue;
        float p[3] = {float(d_.paper.r), float(d_.paper.g), float(d_.paper.b)};
        if (!plain) {
            Point at = place_.ToDocument(x + 0.5, y + 0.5);
            Paper(x, y, at.x, at.y, p);
            for (size_t k = 0; k < photos_.size(); ++k) {
                double share = BoxShare(photos_[k], x, y);
                if (share <= 0) continue;
                const Box& b = photos_[k];
                const Photo& look = looks_[k];
                // A pixel partly in the box can have its centre outside it; clamping rv keeps the
                // gradient from running past its two end colours there.
                double ru = (at.x - b.x) / b.w, rv = std::clamp((at.y - b.y) / b.h, 0.0, 1.0);
                Colour q{look.top.r + rv * (look.bottom.r - look.top.r),
                         look.top.g + rv * (look.bottom.g - look.top.g),
                         look.top.b + rv * (look.bottom.b - look.top.b)};
                for (const auto& blob : look.blobs) {
                    double du = ru - blob.u, dv = rv - blob.v;
                    // The weight is 1 at the blob's centre and about 0.61 one radius away.
                    // Distances are fractions of the box, so blobs stretch with it, and later
                    // blobs lie over earlier ones.
                    double wgt = std::exp(-(du * du + dv * dv) / (2 * blob.radius * blob.radius));
                    q.r += wgt * (blob.colour.r - q.r);
                    q.g += wgt * (blob.colour.g - q.g);
                    q.b += wgt * (blob.colour.b - q.b);
                }
                p[0] += float(share * (q.r - p[0]));
                p[1] += float(share * (q.g - p[1]));
                p[2] += float(share * (q.b - p[2]));
            }
            for (const auto& s : sines_) {
                double share = BoxShare(s.box, x, y);
                if (share <= 0) continue;
                double level = 128;
                for (const auto& w : s.waves) {
                    // fu and fv are in cycles per inch while the point is in pixels, hence the
                    // division by dpi_.
                    level += w.amplitude * std::sin(2 * M_PI * (w.fu * at.x + w.fv * at.y) / dpi_ + w.phase);
                }
                for (int ch = 0; ch < 3; ++ch) p[ch] += float(share * (level - p[ch]));
            }
            if (edges_.HasRims()) edges_.Rim(at.x, at.y, p);
        }
        if (rimWidth_ > 0 && !holes_.empty()) {
            // `c` already leaves out the removed part, so the rim is taken as a share of the paper
            // that remains: a pixel half cut away and a quarter rim gives 0.25 / 0.5 = 0.5. The
            // cap at 1 covers rim samples that also lie in a removed area, such as a neighbouring
            // hole.
            const double share = RimShare(x, y) / std::max(1e-9, 1 - RemovedShare(x, y));
            const double level[3] = {rimLevel_.r, rimLevel_.g, rimLevel_.b};
            for (int ch = 0; ch < 3; ++ch) p[ch] += float(std::min(1.0, share) * (level[ch] - p[ch]));
        }
        for (int ch = 0; ch < 3; ++ch) row[3 * x + ch] += c * (p[ch] - row[3 * x + ch]);
        // Multiplied, not set, so documents drawn one over another add up: two that each cover
        // half of a pixel leave 0.25 of the background. It must use the same `c` as the blend
        // above.
        shown[x] *= 1 - c;
    }
}

}  // namespace synth
