// Pages with punch holes of known place for the punch-hole tests: paper of one level (or colour) with
// holes through which the backing shows, optionally ringed by a dark rim, 4 × 4 supersampled edges.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

enum class HoleShape { Round, Square, Slot, Double };

struct TruthHole {
    HoleShape shape;
    double cx, cy;  // centre, pixels
    double w, h;    // size (a double punch: the disc diameter, and the distance of the two centres in h)
    bool across;    // a double punch's second disc to the right (else below)
};

class HolePage {
  public:
    HolePage(int32_t width, int32_t height, int32_t channels, uint8_t paper, uint8_t backing)
        : w_(width), h_(height), channels_(channels), paper_(paper), backing_(backing) {}

    void Add(const TruthHole& hole) { holes_.push_back(hole); }
    void Rim(double width, uint8_t level) {
        rimWidth_ = width;
        rimLevel_ = level;
    }
    // A dark block (text, a logo) that is not a hole.
    void Block(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t level) {
        blocks_.push_back({x0, y0, x1, y1, level});
    }
    const std::vector<TruthHole>& Holes() const { return holes_; }

    // Distance from the hole's outline, negative inside.
    static double Outside(const TruthHole& t, double x, double y) {
        auto disc = [](double cx, double cy, double r, double px, double py) {
            return std::hypot(px - cx, py - cy) - r;
        };
        switch (t.shape) {
            case HoleShape::Round:
                return disc(t.cx, t.cy, t.w / 2, x, y);
            case HoleShape::Square:
                return std::max(std::fabs(x - t.cx) - t.w / 2, std::fabs(y - t.cy) - t.h / 2);
            case HoleShape::Slot: {
                const double r = std::min(t.w, t.h) / 2;
                const double hx = std::max(0.0, t.w / 2 - r), hy = std::max(0.0, t.h / 2 - r);
                const double qx = std::max(0.0, std::fabs(x - t.cx) - hx),
                             qy = std::max(0.0, std::fabs(y - t.cy) - hy);
                return std::hypot(qx, qy) - r;
            }
            case HoleShape::Double: {
                const double ox = t.across ? t.h : 0, oy = t.across ? 0 : t.h;
                return std::min(disc(t.cx - ox / 2, t.cy - oy / 2, t.w / 2, x, y),
                                disc(t.cx + ox / 2, t.cy + oy / 2, t.w / 2, x, y));
            }
        }
        return 1e9;
    }

    double Level(double x, double y) const {
        double d = 1e9;
        for (const TruthHole& t : holes_)
            if (Reach(t, x, y)) d = std::min(d, Outside(t, x, y));
        if (d < 0) return backing_;
        if (rimWidth_ > 0 && d < rimWidth_) return rimLevel_;
        for (const auto& b : blocks_)
            if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1) return b.level;
        return paper_;
    }

    std::vector<uint8_t> Render() const {
        std::vector<uint8_t> levels(size_t(w_) * size_t(h_), paper_);
        for (const auto& b : blocks_)
            for (int32_t y = std::max(b.y0, 0); y <= std::min(b.y1, h_ - 1); ++y)
                for (int32_t x = std::max(b.x0, 0); x <= std::min(b.x1, w_ - 1); ++x)
                    levels[size_t(y) * size_t(w_) + size_t(x)] = b.level;
        for (const TruthHole& t : holes_) {
            const Area a = AreaOf(t, rimWidth_ + 3);
            for (int32_t y = a.y0; y <= a.y1; ++y) {
                for (int32_t x = a.x0; x <= a.x1; ++x) {
                    const bool near = Near(x, y);
                    double sum = 0;
                    for (int k = 0; k < (near ? 16 : 1); ++k)
                        sum += near ? Level(x + (k % 4 + 0.5) / 4, y + (k / 4 + 0.5) / 4)
                                    : Level(x + 0.5, y + 0.5);
                    levels[size_t(y) * size_t(w_) + size_t(x)] =
                        static_cast<uint8_t>(std::lround(near ? sum / 16 : sum));
                }
            }
        }
        std::vector<uint8_t> page(levels.size() * size_t(channels_));
        for (size_t i = 0; i < levels.size(); ++i)
            for (int32_t c = 0; c < channels_; ++c) page[i * size_t(channels_) + size_t(c)] = levels[i];
        return page;
    }

    // Per pixel: 1 inside a hole, 2 within `margin` of one, else 0.
    std::vector<uint8_t> Zones(double margin) const {
        std::vector<uint8_t> zones(size_t(w_) * size_t(h_), 0);
        for (const TruthHole& t : holes_) {
            const Area a = AreaOf(t, margin + 1);
            for (int32_t y = a.y0; y <= a.y1; ++y)
                for (int32_t x = a.x0; x <= a.x1; ++x) {
                    const double d = Outside(t, x + 0.5, y + 0.5);
                    uint8_t& z = zones[size_t(y) * size_t(w_) + size_t(x)];
                    if (d < 0) {
                        z = 1;
                    } else if (d < margin && z == 0) {
                        z = 2;
                    }
                }
        }
        return zones;
    }

  private:
    struct Area {
        int32_t x0, y0, x1, y1;
    };
    // The pixels within `grow` of the hole's box, clipped to the page.
    Area AreaOf(const TruthHole& t, double grow) const {
        const double r = std::max(t.w, t.h) + grow;
        return {std::max(0, int32_t(t.cx - r)), std::max(0, int32_t(t.cy - r)),
                std::min(w_ - 1, int32_t(t.cx + r)), std::min(h_ - 1, int32_t(t.cy + r))};
    }

    // Whether (x, y) lies within the hole's box grown by the rim and 3 pixels.
    bool Reach(const TruthHole& t, double x, double y) const {
        const double r = std::max(t.w, t.h) + rimWidth_ + 3;
        return std::fabs(x - t.cx) < r && std::fabs(y - t.cy) < r;
    }

    bool Near(int32_t x, int32_t y) const {
        for (const TruthHole& t : holes_)
            if (Reach(t, x + 0.5, y + 0.5) && std::fabs(Outside(t, x + 0.5, y + 0.5)) < rimWidth_ + 2)
                return true;
        return false;
    }

    struct BlockArea {
        int32_t x0, y0, x1, y1;
        uint8_t level;
    };
    int32_t w_, h_, channels_;
    uint8_t paper_, backing_;
    double rimWidth_ = 0;
    uint8_t rimLevel_ = 0;
    std::vector<TruthHole> holes_;
    std::vector<BlockArea> blocks_;
};
