// A carrier sheet drawn under its documents: body, header, the pattern's cells or bar, all at the pixel
// centre in the sheet frame; the outline with the documents' 4 x 4 coverage. On a rear side the sheet is
// mirrored (its pattern seen from behind).
#include "Carrier.h"

#include <algorithm>
#include <cmath>

#include "Random.h"

namespace synth {

namespace {

// Each character stands for one cell an eighth of an inch wide: '+' is light, '-' keeps the
// header's level, and '0' is settled by the seed in Cell. The cell count is taken from the first
// row of a pair and used for both, so a shorter second row would be read past its end.
const char* const kT5[2] = {"0-0---+---0----0------------+---------------------+--------------0-0",
                            "0-----0-----0++-0+++-----------------------------------------0-----0"};
const char* const kT12[2] = {"------+----------------------+----------------------+--------00+++++",
                             "------------------------------------------------------------0+00----"};
const char* const kT6[2] = {"-----+---------0+++0+++0", "---------------0+++++++0"};
constexpr double kHeader = 0.835;
constexpr double kCellDepth = 0.09;
constexpr double kBarFoot = 0.475;  // T3T4's header is its bar
constexpr uint64_t kCarrier = 77;
constexpr double kRim = 0.03;  // a clear sheet's sealed rim, inches
// The share of white a clear body and its rim add to what lies under them.
constexpr float kHaze = 0.04f, kRimHaze = 0.12f;

// Wraps the sheet's size and pose as a Document, so that Placement can turn and cover it just like
// a page; everything stays in inches here.
Document SheetDocument(const CarrierSheet& c) {
    Document d;
    d.width = c.Width();
    d.height = c.Height();
    d.x = c.x;
    d.y = c.y;
    d.angle = c.angle;
    return d;
}

}  // namespace

// The layer keeps references to the description and its carrier, so the description must outlive
// it.
CarrierLayer::CarrierLayer(const Description& d, double dpi, double imageWidth)
    : d_(d), c_(d.carrier), place_(SheetDocument(d.carrier), dpi, imageWidth, d.rear), dpi_(dpi) {
    w_ = c_.Width() * dpi;
    h_ = c_.Height() * dpi;
    // Depths are in inches here and turned into pixels further down, while delta_ stays in inches
    // because Truth multiplies it by dpi itself.
    switch (c_.kind) {
        case CarrierKind::T12:
            tpl_[0] = kT12[0], tpl_[1] = kT12[1], depth_[0] = 0.345, depth_[1] = 0.69, delta_ = 0.093;
            break;
        case CarrierKind::T5:
            tpl_[0] = kT5[0], tpl_[1] = kT5[1], depth_[0] = 0.236, depth_[1] = 0.472, delta_ = 0.093;
            break;
        case CarrierKind::T6:
            tpl_[0] = kT6[0], tpl_[1] = kT6[1], depth_[0] = 0.335, depth_[1] = 0.551, delta_ = -0.087;
            break;
        default:
            break;
    }
    if (tpl_[0] != nullptr) {
        cells_ = int(std::string(tpl_[0]).size());
        // A sheet narrower than its pattern starts the pattern at 0 and loses cells on the right,
        // instead of starting it off the sheet.
        start_ = std::max(0.0, (c_.Width() - cells_ / 8.0) / 2) * dpi;
        // For T6, 24 cells make 3 in, and 3 - 0.087 - 0.04 puts the header's end 2.873 in from the
        // pattern's start. For T5, 68 cells make 8.5 in and the end comes at 8.553 in, or at the
        // sheet's edge if that is nearer.
        headerEnd_ = std::min(w_, start_ + (cells_ / 8.0 + delta_ - 0.04) * dpi);
        depth_[0] *= dpi;
        depth_[1] *= dpi;
    } else {
        bar_ = (c_.longBar ? 8.593 : 8.396) * dpi;
        start_ = std::max(0.0, (w_ - bar_) / 2);
        headerEnd_ = w_;
    }
}

// Returns 1 or -1, not 0: a '0' cell takes the low bit of a hash over seed, row and cell number,
// so each pixel of the cell gets the same answer on every call.
int CarrierLayer::Cell(int row, int j) const {
    const char t = tpl_[row][j];
    if (t == '+') return 1;
    if (t == '-') return -1;
    return (Hash(d_.seed, kCarrier, uint64_t(row), uint64_t(j)) & 1) ? 1 : -1;
}

double CarrierLayer::Level(double u, double v) const {
    const bool black = c_.black && c_.kind == CarrierKind::T6;
    const double rim = kRim * dpi_;
    const bool onRim = u < rim || u >= w_ - rim;  // sealed at the sides, open at the foot
    // Black wins over clear. The clear results are negative codes outside the level range, which
    // Row turns into haze over what lies below; only the red channel of the sheet's colours is
    // read, so the sheet comes out grey.
    const double body = c_.clear && !black ? (onRim ? kClearRim : kClearBody)
                        : black            ? 255 - c_.sheetLevel.r
                                           : c_.sheetLevel.r;
    const double header = black ? 255 - c_.headerLevel.r : c_.headerLevel.r;
    const double light = black ? 255 - c_.cellLevel.r : c_.cellLevel.r;
    if (c_.kind == CarrierKind::T34)
        return v >= 0.03 * dpi_ && v < kBarFoot * dpi_ && u >= start_ && u < start_ + bar_ ? 15 : body;
    // There is no test on the left, so the header runs from the sheet's left edge even where the
    // pattern starts further in.
    if (v >= kHeader * dpi_ || u >= headerEnd_) return body;
    for (int r = 0; r < 2; ++r) {
        if (v < depth_[r] || v >= depth_[r] + kCellDepth * dpi_) continue;
        // The index stays a double until the range check, since converting -0.5 to int would give
        // 0 and draw the first cell left of the pattern. At 200 dpi a cell is 25 pixels wide, so
        // 60 pixels from the start gives 2.4, cell 2.
        const double j = (u - start_) / (dpi_ / 8);
        if (j < 0 || j >= cells_) return header;
        return Cell(r, int(j)) > 0 ? light : header;
    }
    return header;
}

void CarrierLayer::Row(uint32_t y, uint32_t width, float* row, float* shown) const {
    std::vector<float> cover(width, 0.0f);
    uint32_t first = 0, last = 0;
    place_.AddRowCoverage(y, cover, first, last);
    for (uint32_t x = first; x < last && x < width; ++x) {
        const float c = std::min(1.0f, cover[x]);
        if (c <= 0) continue;
        Point p = place_.ToDocument(x + 0.5, y + 0.5);
        // Level knows the front's frame only, so on a rear side the point is reflected across the
        // sheet's width before the lookup.
        if (d_.rear) p.x = w_ - p.x;
        const auto level = float(Level(p.x, p.y));
        for (int k = 0; k < 3; ++k) {
            const float under = row[3 * x + k];
            // Comparing floats for equality works because -1 and -2 are exact in float. With 100
            // underneath, the body gives 100 + 0.04 * 155 = 106.2 and the rim 118.6.
            const float over = level == kClearBody  ? under + kHaze * (255 - under)
                               : level == kClearRim ? under + kRimHaze * (255 - under)
                                                    : level;
            row[3 * x + k] = under * (1 - c) + over * c;
        }
        // A clear sheet reduces the background's share just as an opaque one does.
        shown[x] *= 1 - c;
    }
}

void CarrierLayer::Truth(Json& j) const {
    // Indexed by the enum's value, so the order must follow CarrierKind.
    static const char* const kNames[] = {"none", "t12", "t5", "t6", "t34"};
    j.Key("carrier").Open('{');
    j.Key("kind").String(kNames[int(c_.kind)]);
    j.Key("black").Bool(c_.black && c_.kind == CarrierKind::T6);
    j.Key("clear").Bool(c_.clear && !(c_.black && c_.kind == CarrierKind::T6));
    j.Key("long_bar").Bool(c_.longBar);
    j.Key("header_height").Number(c_.kind == CarrierKind::T34 ? kBarFoot : kHeader);
    // The recogniser's end points on the header's top line: front frame, then mirrored on a rear side.
    double left = 0, right = 0;
    if (c_.kind == CarrierKind::T34) {
        left = start_;
        right = start_ + bar_;
    } else {
        // The left end is the centre of the first cell, half of an eighth of an inch in; the right
        // end is the pattern's width plus delta_.
        left = start_ + dpi_ / 16;
        right = start_ + (cells_ / 8.0 + delta_) * dpi_;
    }
    bool mirrored = d_.rear;
    if (mirrored) {
        const double span = right - left;
        // The distance between the ends is kept in each case. T12 and T6 are plainly reflected,
        // and so is the bar, but T5's left end is set half a cell outside the reflected pattern's
        // edge.
        if (c_.kind == CarrierKind::T34) {
            left = w_ - (start_ + bar_);
        } else if (c_.kind == CarrierKind::T5) {
            left = w_ - start_ - cells_ / 8.0 * dpi_ - dpi_ / 16;
        } else {
            left = w_ - right;
        }
        right = left + span;
    }
    j.Key("mirrored").Bool(mirrored);
    const Point a = place_.ToImage(left, 0);
    const Point b = place_.ToImage(right, 0);
    j.Key("ends").Open('[');
    // Drawing uses dpi on both axes, so rows are rescaled for the output: at 300 dpi with ydpi
    // 150, row 600 is reported as 300. A ydpi of 0 means the same as dpi.
    j.Open('[').Number(a.x).Number(a.y * (d_.ydpi > 0 ? d_.ydpi : dpi_) / dpi_).Close(']');
    j.Open('[').Number(b.x).Number(b.y * (d_.ydpi > 0 ? d_.ydpi : dpi_) / dpi_).Close(']');
    j.Close(']');
    j.Key("sheet_size_in").Open('[').Number(c_.Width()).Number(c_.Height()).Close(']');
    j.Key("sheet_corners").Open('[');
    for (const Point& p : place_.Corners())
        j.Open('[').Number(p.x).Number(p.y * (d_.ydpi > 0 ? d_.ydpi : dpi_) / dpi_).Close(']');
    j.Close(']');
    j.Key("fold");
    if (c_.fold == 0) {
        j.Null();
    } else {
        j.Open('{');
        j.Key("kind").String(std::string(1, c_.fold));
        j.Key("half").Int(d_.rear ? 2 : 1);
        j.Key("unfolded_in").Open('[');
        for (const auto& s : d_.unfolded) j.Open('[').Number(s[0]).Number(s[1]).Close(']');
        j.Close(']');
        j.Close('}');
    }
    j.Close('}');
}

// Reads the carrier's kind, size and fold, so these must be set before the call. Sizes and
// documents are appended, so a second call would add them again.
void PlaceInCarrier(Description& d, const std::vector<std::array<double, 2>>& sizes,
                    const std::vector<std::array<double, 2>>& at, double sheetX, double sheetY,
                    const std::vector<double>& angles) {
    // An empty angle list throws here, before anything in the description is changed.
    const double angle = angles.at(0);
    CarrierSheet& c = d.carrier;
    c.x = sheetX;
    c.y = sheetY;
    c.angle = angle;
    const double a = angle * M_PI / 180, cs = std::cos(a), sn = std::sin(a);
    const double cx = sheetX + c.Width() / 2, cy = sheetY + c.Height() / 2;
    const double header = c.kind == CarrierKind::T34 ? kBarFoot : kHeader;
    double below = header + 0.3;
    for (size_t i = 0; i < sizes.size(); ++i) {
        double w = sizes[i][0], h = sizes[i][1];
        // The full size is recorded before the fold halves it; Truth reports it as unfolded_in.
        d.unfolded.push_back({w, h});
        if (c.fold == 'h') h /= 2;
        if (c.fold == 'v') w /= 2;
        double u = (c.Width() - w) / 2, v = below;
        // Given positions count from the sheet's left edge and the header's foot. Documents
        // without one are centred 0.3 in below the previous document: after one 5 in high at
        // 1.135, the next starts at 6.435.
        if (i < at.size()) {
            u = at[i][0];
            v = header + at[i][1];
        }
        below = v + h + 0.3;
        // The document's centre is turned about the sheet's centre, counter-clockwise on screen,
        // and then half the size is taken off, because x and y give the upright corner. At 90
        // degrees a document 2 in above the centre lands 2 in to its left.
        const double du = u + w / 2 - c.Width() / 2, dv = v + h / 2 - c.Height() / 2;
        Document doc;
        doc.width = w;
        doc.height = h;
        doc.x = cx + du * cs + dv * sn - w / 2;
        doc.y = cy - du * sn + dv * cs - h / 2;
        doc.angle = angle + (i + 1 < angles.size() ? angles[i + 1] : 0);
        d.documents.push_back(doc);
    }
}

}  // namespace synth
