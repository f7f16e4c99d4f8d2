// The keywords of a page (see SynthPage.h) read into a Description: lengths to inches (mm / 25.4,
// px / dpi), levels 0 to 255, angles in degrees.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>

#include "Book.h"
#include "Carrier.h"
#include "Description.h"

namespace synth {
namespace {

// Thrown by the value readers below with just the reason. ParseKeywords catches it and puts the
// keyword's name in front. It does not derive from std::exception, so a setter or reader called
// from elsewhere needs its own catch for it.
struct Fail {
    std::string reason;
};

// Reads the whole text as one finite number. std::stod stops at the first character it cannot use,
// so used must reach the end: "12abc" leaves it at 2 and is refused. std::stod also takes inf and
// nan, which the finite test turns away, so callers can check ranges with plain comparisons.
double Number(const std::string& text) {
    if (text.empty()) throw Fail{"a number is missing"};
    size_t used = 0;
    double v = 0;
    // std::stod throws one type for text that is no number and another for a number out of range;
    // both derive from std::exception and end in the same message.
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        throw Fail{"'" + text + "' is not a number"};
    }
    if (used != text.size() || !std::isfinite(v)) throw Fail{"'" + text + "' is not a number"};
    return v;
}

// Zero is refused along with negative numbers, since resolutions read through here become
// divisors.
double Positive(const std::string& text) {
    double v = Number(text);
    if (v <= 0) throw Fail{"'" + text + "' must be above 0"};
    return v;
}

// Both ends are allowed. The value comes back as a double, and callers cast it to int where they
// need one, so hi has to fit the type it is cast to. "3.0" passes and "3.5" does not.
double Whole(const std::string& text, double lo, double hi) {
    double v = Number(text);
    if (v != std::floor(v) || v < lo || v > hi) {
        throw Fail{"'" + text + "' is not a whole number from " + std::to_string(int64_t(lo)) + " to " +
                   std::to_string(int64_t(hi))};
    }
    return v;
}

// Gives one part more than there are separators and keeps empty ones: "a,,b" gives three parts and
// "" gives one empty part. The result therefore has at least one element, so callers read parts[0]
// without a size check, and an empty part that should be a number fails in Number.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// The size test has to come first: without it the subtraction would wrap around for a text shorter
// than the ending.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A length with an optional unit: in (default), mm, px.
double Length(const std::string& text, double dpi) {
    // Signs are not checked here, so a negative length passes and each keyword sets its own range.
    // At 300 dpi "25.4mm" gives 1, "150px" gives 0.5 and a plain "2" gives 2.
    if (EndsWith(text, "mm")) return Number(text.substr(0, text.size() - 2)) / 25.4;
    if (EndsWith(text, "px")) return Number(text.substr(0, text.size() - 2)) / dpi;
    if (EndsWith(text, "in")) return Number(text.substr(0, text.size() - 2));
    return Number(text);
}

// Two values that belong together, mostly a width and height or an x and y in inches.
struct Pair {
    double a, b;
};

// WxH or XxY; a unit at the end applies to both (210x297mm, 600x900px).
Pair LengthPair(const std::string& text, double dpi) {
    // The unit is cut off the end before the split, because the x in "px" would otherwise count as
    // a separator.
    std::string unit, body = text;
    for (const char* u : {"mm", "px", "in"}) {
        if (EndsWith(text, u)) {
            unit = u;
            body = text.substr(0, text.size() - 2);
        }
    }
    auto parts = Split(body, 'x');
    if (parts.size() != 2) throw Fail{"'" + text + "' is not WxH"};
    // A letter left in the first part means it carries its own unit, so the shared one is not
    // added. "210mmx297mm" splits into "210mm" and "297" with unit mm; the first is read as it
    // stands and the second as "297mm". "4inx100mm" mixes units the same way. With no unit at all
    // both parts are inches.
    bool ownUnit = parts[0].find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos;
    return {Length(ownUnit ? parts[0] : parts[0] + unit, dpi), Length(parts[1] + unit, dpi)};
}

// Takes a known name or a measured pair. Both come back in inches and above 0, so callers need no
// further check.
Pair Size(const std::string& text, double dpi) {
    // Names are looked up before the text is parsed, as "a4" or "letter" would fail in LengthPair.
    // The values are in inches already and do not depend on the resolution: a4 is 210 / 25.4 =
    // 8.27 by 11.69.
    static const std::map<std::string, Pair> named = {{"a4", {210 / 25.4, 297 / 25.4}},
                                                      {"a5", {148 / 25.4, 210 / 25.4}},
                                                      {"letter", {8.5, 11}},
                                                      {"4x6", {4, 6}}};
    auto it = named.find(text);
    Pair p = it != named.end() ? it->second : LengthPair(text, dpi);
    if (p.a <= 0 || p.b <= 0) throw Fail{"'" + text + "' must be above 0 both ways"};
    return p;
}

// Fractions are allowed and both ends count, so 127.5 and 255 pass.
double Level(const std::string& text) {
    double v = Number(text);
    if (v < 0 || v > 255) throw Fail{"level '" + text + "' is not from 0 to 255"};
    return v;
}

// One value is a level and three are red, green and blue, each held to the range of Level. Two or
// four values are an error instead of being padded or cut.
Colour ColourOf(const std::string& text) {
    auto parts = Split(text, ',');
    if (parts.size() == 1) return Colour::Level(Level(parts[0]));
    if (parts.size() == 3) return {Level(parts[0]), Level(parts[1]), Level(parts[2])};
    throw Fail{"'" + text + "' is neither a level nor R,G,B"};
}

// Spreads the given levels over four marks. One level or one R,G,B triple serves all four, four
// levels go one to each mark, and twelve are four triples in a row: mark 2 takes parts 6, 7 and 8.
// Any other count throws in the first pass of the loop.
std::array<Colour, 4> MarkColours(const std::string& text) {
    auto parts = Split(text, ',');
    std::array<Colour, 4> out{};
    auto at = [&](size_t i) { return Level(parts[i]); };
    for (size_t k = 0; k < 4; ++k) {
        if (parts.size() == 1) {
            out[k] = Colour::Level(at(0));
        } else if (parts.size() == 3) {
            out[k] = {at(0), at(1), at(2)};
        } else if (parts.size() == 4) {
            out[k] = Colour::Level(at(k));
        } else if (parts.size() == 12) {
            out[k] = {at(3 * k), at(3 * k + 1), at(3 * k + 2)};
        } else {
            throw Fail{"give 1, 3, 4 or 12 levels"};
        }
    }
    return out;
}

// Matches the exact lower-case words, so "true" or "ON" is an error and does not quietly count as
// off.
bool Flag(const std::string& text) {
    if (text == "1" || text == "on" || text == "yes") return true;
    if (text == "0" || text == "off" || text == "no") return false;
    throw Fail{"'" + text + "' is not 0 or 1"};
}

// Maps a word to a value of the caller's type. On a miss the error lists what is accepted, in the
// map's sorted order, so a new entry in a keyword's table shows up in its message without further
// work.
template <typename T>
T Choice(const std::string& text, const std::map<std::string, T>& choices) {
    auto it = choices.find(text);
    if (it != choices.end()) return it->second;
    std::string names;
    for (const auto& c : choices) names += (names.empty() ? "" : ", ") + c.first;
    throw Fail{"'" + text + "' is not one of " + names};
}

// XxY,WxH[,REST]: a box of the document frame; REST is what follows the box.
Box BoxOf(const std::string& text, double dpi, std::string* rest) {
    // Each pair carries its own unit, so "1x1,50x80mm" puts the corner at 1 in and measures the
    // size in mm. The corner may be negative; the size may not be 0 or less.
    auto parts = Split(text, ',');
    // A null rest means that nothing may follow the box. With rest given, the extra text is handed
    // back and the caller decides whether it may be empty.
    if (parts.size() < 2 || (!rest && parts.size() != 2)) throw Fail{"'" + text + "' is not XxY,WxH"};
    Pair at = LengthPair(parts[0], dpi), size = LengthPair(parts[1], dpi);
    if (size.a <= 0 || size.b <= 0) throw Fail{"the box size must be above 0"};
    if (rest) {
        // The 2 stands for the two commas. For "1x2,3x4,10,20,30" cut is 3 + 3 + 2 = 8, which
        // leaves "10,20,30" with its own commas for ColourOf. With only "1x2,3x4" cut is 8 and the
        // text 7 long, so rest is empty.
        size_t cut = parts[0].size() + parts[1].size() + 2;
        *rest = cut < text.size() ? text.substr(cut) : "";
    }
    return {at.a, at.b, size.a, size.b};
}

// SIDES: letters of l, t, r, b (0 left, 1 top, 2 right, 3 bottom).
std::array<bool, 4> Sides(const std::string& text) {
    // The position of a letter in "ltrb" is its index, so "lb" sets 0 and 3. The edge arrays in
    // the Description use the same order. A repeated letter changes nothing.
    std::array<bool, 4> sides{};
    if (text.empty()) throw Fail{"no sides (letters of l, t, r, b)"};
    for (char c : text) {
        size_t at = std::string("ltrb").find(c);
        if (at == std::string::npos) throw Fail{"'" + text + "' is not sides of l, t, r, b"};
        sides[at] = true;
    }
    return sides;
}

// Result of SidesLengthThird. The third part stays text because the two keywords read it
// differently: rim as a kind, shadow as a level.
struct SideValue {
    std::array<bool, 4> sides;
    double length;  // inches, above 0 and at most 1
    std::string third;
};

// SIDES,LENGTH,THIRD as the rim and shadow keywords give it.
SideValue SidesLengthThird(const std::string& text, double dpi, const char* form, const char* lengthName) {
    // form and lengthName go into the error messages alone; they do not change how the text is
    // read.
    auto parts = Split(text, ',');
    if (parts.size() != 3) throw Fail{"'" + text + "' is not " + form};
    double length = Length(parts[1], dpi);
    if (length <= 0 || length > 1) {
        throw Fail{std::string(lengthName) + " '" + parts[1] + "' is not above 0 and at most 1 in"};
    }
    return {Sides(parts[0]), length, parts[2]};
}

// Everything the documents need once all keywords are read.
struct Pending {
    // Filled by doc, or replaced by the single card in ParseKeywords. Left empty, the page gets no
    // documents.
    std::vector<Pair> docSizes;
    Pair offset{0.5, 0.5};
    // Upright top-left of each document, in place of offset and gap stacking; in a carrier sheet, from
    // the sheet's left edge and the foot of its header.
    std::vector<Pair> at;
    // One gap below each document, in order; the last one repeats when there are more documents.
    // This list and angles must not become empty, since ParseKeywords indexes them with size() -
    // 1. The setters refill them from Split, which returns at least one part.
    std::vector<double> gaps{0.5};
    std::vector<double> angles{0};
    double ydpi = 0;  // the resolution of a size= height in px
};

using Setter = std::function<void(Description&, Pending&, const std::string&, double dpi)>;

// Maps each keyword to the code that reads it, built once on the first call. A setter writes to
// the Description when its value stands alone and to Pending when the result depends on other
// keywords. Setters throw Fail on bad input, and may have changed d by then, which does no harm
// because ParseKeywords gives up the whole Description. Giving a keyword again normally replaces
// its value, but block, photo, tintband and sines add to their lists, and rim and shadow change
// just the sides they name.
const std::map<std::string, Setter>& Setters() {
    static const std::map<std::string, Setter> table = {
        {"dpi", [](Description& d, Pending&, const std::string& v, double) { d.dpi = Positive(v); }},
        {"ydpi", [](Description& d, Pending&, const std::string& v, double) { d.ydpi = Positive(v); }},
        {"size",
         [](Description& d, Pending& pending, const std::string& v, double dpi) {
             Pair p = Size(v, dpi);
             // Size turned the height into inches with the horizontal resolution, so a pixel
             // height is rescaled here. With dpi 300 and ydpi 200, 900px first becomes 3 in, then
             // 3 * 300 / 200 = 4.5 in, which is 900 / 200.
             if (EndsWith(v, "px")) p.b *= dpi / pending.ydpi;
             d.width = p.a;
             d.height = p.b;
         }},
        {"mode",
         [](Description& d, Pending&, const std::string& v, double) {
             d.mode = Choice<Mode>(v, {{"bitonal", Mode::Bitonal},
                                       {"gray8", Mode::Gray8},
                                       {"gray16", Mode::Gray16},
                                       {"rgb8", Mode::Rgb8},
                                       {"rgb16", Mode::Rgb16}});
         }},
        {"seed",
         [](Description& d, Pending&, const std::string& v, double) { d.seed = Whole(v, 0, 4294967295.0); }},
        {"side",
         [](Description& d, Pending&, const std::string& v, double) {
             d.rear = Choice<bool>(v, {{"front", false}, {"rear", true}});
         }},
        {"background",
         [](Description& d, Pending&, const std::string& v, double) { d.background = ColourOf(v); }},
        {"noise", [](Description& d, Pending&, const std::string& v, double) { d.noise = Level(v); }},
        {"bgtexture",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             auto parts = Split(v, ',');
             if (parts.size() != 2) throw Fail{"'" + v + "' is not SIGMA,SCALE"};
             // The first part is a level from 0 to 255, the second a length with an optional unit,
             // which must be above 0.
             d.bgTexture = Level(parts[0]);
             d.bgTextureScale = Length(parts[1], dpi);
             if (!(d.bgTextureScale > 0)) throw Fail{"the scale must be above 0"};
         }},
        {"vignette",
         [](Description& d, Pending&, const std::string& v, double) {
             d.vignette = Number(v);
             if (d.vignette < 0 || d.vignette > 1) throw Fail{"'" + v + "' is not from 0 to 1"};
         }},
        {"bands",
         [](Description& d, Pending&, const std::string& v, double dpi) { d.bands = Length(v, dpi); }},
        {"bandlevel",
         [](Description& d, Pending&, const std::string& v, double) { d.bandLevel = ColourOf(v); }},
        {"stripe",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             auto parts = Split(v, ',');
             if (parts.size() != 2) throw Fail{"'" + v + "' is not X,W"};
             // The flag records that a stripe was asked for, since any position, 0 included, is a
             // valid X.
             d.stripe = true;
             d.stripeX = Length(parts[0], dpi);
             d.stripeW = Length(parts[1], dpi);
             if (d.stripeW <= 0) throw Fail{"the width must be above 0"};
         }},
        {"stripelevel",
         [](Description& d, Pending&, const std::string& v, double) { d.stripeLevel = ColourOf(v); }},
        {"stuck",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             // A second use starts a new list and does not extend the first.
             d.stuck.clear();
             for (const auto& p : Split(v, ',')) d.stuck.push_back(Length(p, dpi));
         }},
        {"stucklevel",
         [](Description& d, Pending&, const std::string& v, double) { d.stuckLevel = ColourOf(v); }},
        {"tail",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             d.tail = Length(v, dpi);
             if (d.tail < 0) throw Fail{"'" + v + "' is below 0"};
         }},
        {"taillevel",
         [](Description& d, Pending&, const std::string& v, double) {
             d.tailLevel = ColourOf(v);
             // Records that the level was given, so that a chosen level can be told from the
             // default even when the two are equal.
             d.tailLevelSet = true;
         }},
        {"carrier",
         [](Description& d, Pending&, const std::string& v, double) {
             // The first part picks the kind and the rest are options in any order, checked
             // against the kind just read. So "t6,black,clear" passes, while "t5,black" is
             // refused.
             auto parts = Split(v, ',');
             CarrierSheet& c = d.carrier;
             c.kind = Choice<CarrierKind>(parts[0], {{"t12", CarrierKind::T12},
                                                     {"t5", CarrierKind::T5},
                                                     {"t6", CarrierKind::T6},
                                                     {"t34", CarrierKind::T34}});
             for (size_t i = 1; i < parts.size(); ++i) {
                 if (parts[i] == "black" && c.kind == CarrierKind::T6) {
                     c.black = true;
                 } else if ((parts[i] == "long" || parts[i] == "short") && c.kind == CarrierKind::T34) {
                     // Both words are accepted so that either bar can be asked for by name; of two
                     // given, the later one counts.
                     c.longBar = parts[i] == "long";
                 } else if (parts[i] == "clear") {
                     c.clear = true;
                 } else {
                     throw Fail{"'" + parts[i] + "' is not black (t6), long|short (t34) or clear"};
                 }
             }
         }},
        {"contform",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             auto parts = Split(v, ',');
             if (parts.size() != 3 && parts.size() != 4) throw Fail{"'" + v + "' is not PAGES,LENGTH,HOLES[,WIDTH]"};
             ContinuousForm& f = d.contform;
             // Pages and holes are counts and must be at least 1; the length is one with an
             // optional unit.
             f.pages = int(Whole(parts[0], 1, 100));
             f.length = Length(parts[1], dpi);
             f.holes = int(Whole(parts[2], 1, 200));
             if (parts.size() == 4) f.width = Length(parts[3], dpi);
             // The width must exceed 2 * 0.25 + 0.156 = 0.656 in. The test comes after the
             // optional fourth part, so it covers a width given here as well as the one already in
             // the Description.
             if (f.length <= 0 || f.width <= 2 * 0.25 + 0.156) throw Fail{"'" + v + "': the web is too small"};
         }},
        {"leadin",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             d.contform.leadin = Length(v, dpi);
             if (d.contform.leadin < 0) throw Fail{"'" + v + "' is below 0"};
         }},
        {"sheet",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             Pair p = Size(v, dpi);
             d.carrier.width = p.a;
             d.carrier.height = p.b;
         }},
        {"sheetlevel",
         [](Description& d, Pending&, const std::string& v, double) { d.carrier.sheetLevel = Colour::Level(Level(v)); }},
        {"headerlevel",
         [](Description& d, Pending&, const std::string& v, double) { d.carrier.headerLevel = Colour::Level(Level(v)); }},
        {"celllevel",
         [](Description& d, Pending&, const std::string& v, double) { d.carrier.cellLevel = Colour::Level(Level(v)); }},
        {"fold",
         [](Description& d, Pending&, const std::string& v, double) {
             // Stored as a letter; 0 stands for no fold, which ParseKeywords tests after the loop.
             d.carrier.fold = Choice<char>(v, {{"h", 'h'}, {"v", 'v'}});
         }},
        {"doc",
         [](Description&, Pending& p, const std::string& v, double dpi) {
             // The list is cleared before the test for "none", so doc=none also takes back
             // documents from an earlier doc keyword.
             p.docSizes.clear();
             if (v == "none") return;
             for (const auto& s : Split(v, ',')) p.docSizes.push_back(Size(s, dpi));
         }},
        {"offset",
         [](Description&, Pending& p, const std::string& v, double dpi) { p.offset = LengthPair(v, dpi); }},
        {"at",
         [](Description&, Pending& p, const std::string& v, double dpi) {
             // Places pair up with documents by position in the list. There may be fewer of them
             // than documents; ParseKeywords stacks the rest.
             p.at.clear();
             for (const auto& a : Split(v, ',')) p.at.push_back(LengthPair(a, dpi));
         }},
        {"gap",
         [](Description&, Pending& p, const std::string& v, double dpi) {
             p.gaps.clear();
             for (const auto& g : Split(v, ',')) {
                 p.gaps.push_back(Length(g, dpi));
                 // A gap of 0 is allowed, so documents can touch.
                 if (p.gaps.back() < 0) throw Fail{"'" + g + "' is below 0"};
             }
         }},
        {"angle",
         [](Description&, Pending& p, const std::string& v, double) {
             p.angles.clear();
             for (const auto& a : Split(v, ',')) {
                 double deg = Number(a);
                 // Larger turns are left to the turn keyword, which takes quarter turns; this one
                 // covers skew up to 45 degrees either way.
                 if (std::fabs(deg) > 45) throw Fail{"'" + a + "' is not from -45 to 45"};
                 p.angles.push_back(deg);
             }
         }},
        {"block",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             std::string colour;
             Box box = BoxOf(v, dpi, &colour);
             // Checked here so that a missing level is reported with the full form of the keyword;
             // ColourOf would just say that a number is missing.
             if (colour.empty()) throw Fail{"'" + v + "' is not XxY,WxH,LEVEL"};
             d.content.blocks.push_back({box, ColourOf(colour)});
         }},
        {"text",
         [](Description& d, Pending&, const std::string& v, double) {
             d.content.text = Choice<Script>(v, {{"none", Script::None}, {"latin", Script::Latin},
                                                 {"chinese", Script::Chinese},
                                                 {"japanese", Script::Japanese}, {"korean", Script::Korean}});
         }},
        {"lines", [](Description& d, Pending&, const std::string& v, double) { d.content.lines = int(Whole(v, 0, 1000)); }},
        {"words", [](Description& d, Pending&, const std::string& v, double) { d.content.words = int(Whole(v, 1, 1000)); }},
        {"font",
         [](Description& d, Pending&, const std::string& v, double) {
             // The last colon splits the text, so a family name may hold colons itself. A colon in
             // first place would leave the family empty and is refused; an empty size fails in
             // Positive.
             size_t colon = v.rfind(':');
             if (colon == std::string::npos || colon == 0) throw Fail{"'" + v + "' is not FAMILY:POINTS"};
             std::string family = v.substr(0, colon);
             // Underscores stand for spaces, so "Some_Font:10.5" asks for the family "Some Font"
             // at 10.5 points.
             std::replace(family.begin(), family.end(), '_', ' ');
             d.content.fontFamily = family;
             d.content.fontPoints = Positive(v.substr(colon + 1));
             if (d.content.fontPoints > 200) throw Fail{"'" + v + "': at most 200 points"};
         }},
        {"ink", [](Description& d, Pending&, const std::string& v, double) { d.content.ink = ColourOf(v); }},
        {"align",
         [](Description& d, Pending&, const std::string& v, double) {
             d.content.align = Choice<Align>(v, {{"left", Align::Left}, {"center", Align::Center},
                                                 {"right", Align::Right}});
         }},
        {"title", [](Description& d, Pending&, const std::string& v, double) { d.content.title = Flag(v); }},
        {"number", [](Description& d, Pending&, const std::string& v, double) { d.content.number = int(Whole(v, 0, 99999)); }},
        {"margin",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             d.content.margin = Length(v, dpi);
             if (d.content.margin < 0) throw Fail{"'" + v + "' is below 0"};
         }},
        {"photo",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             // "page": the whole document (a negative size, resolved per document).
             d.content.photos.push_back(v == "page" ? Box{0, 0, -1, -1} : BoxOf(v, dpi, nullptr));
         }},
        {"tintband",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             auto parts = Split(v, ',');
             // Three parts end in a single level and five end in R,G,B, so four cannot be right.
             if (parts.size() != 3 && parts.size() != 5) throw Fail{"'" + v + "' is not Y,H,LEVEL"};
             double y = Length(parts[0], dpi), h = Length(parts[1], dpi);
             if (h <= 0) throw Fail{"the height must be above 0"};
             // Takes everything after the second comma. For "1,0.5,200,10,10" that is from
             // position 1 + 3 + 2 = 6, giving "200,10,10".
             std::string level = v.substr(parts[0].size() + parts[1].size() + 2);
             // A band is stored as a block with x 0 and width -1. BoxOf refuses sizes of 0 or
             // less, so a block given by its own keyword cannot be mistaken for a band. Blocks and
             // bands share one list in the order given.
             d.content.blocks.push_back({{0, y, -1, h}, ColourOf(level)});
         }},
        {"hatch",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             d.content.hatch = Length(v, dpi);
             if (d.content.hatch < 0 || d.content.hatch > 2) throw Fail{"'" + v + "' is not from 0 to 2 in"};
         }},
        {"hatchlevel", [](Description& d, Pending&, const std::string& v, double) { d.content.hatchLevel = ColourOf(v); }},
        {"sines",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             d.content.sines.push_back(BoxOf(v, dpi, nullptr));
         }},
        {"texture", [](Description& d, Pending&, const std::string& v, double) { d.content.texture = Level(v); }},
        {"papernoise", [](Description& d, Pending&, const std::string& v, double) { d.content.paperNoise = Level(v); }},
        {"specks", [](Description& d, Pending&, const std::string& v, double) { d.content.specks = int(Whole(v, 0, 100000)); }},
        {"gamma",
         [](Description& d, Pending&, const std::string& v, double) {
             // Must be above 0 and at most 10, unlike contrast, where 0 is a valid value.
             d.gamma = Positive(v);
             if (d.gamma > 10) throw Fail{"'" + v + "' is above 10"};
         }},
        {"contrast",
         [](Description& d, Pending&, const std::string& v, double) {
             d.contrast = Number(v);
             if (d.contrast < 0 || d.contrast > 10) throw Fail{"'" + v + "' is not from 0 to 10"};
         }},
        {"chroma", [](Description& d, Pending&, const std::string& v, double) { d.chroma = Level(v); }},
        {"jpeg", [](Description& d, Pending&, const std::string& v, double) { d.jpegQuality = int(Whole(v, 1, 100)); }},
        {"form",
         [](Description& d, Pending&, const std::string& v, double) {
             d.content.form.kind = Choice<FormKind>(v, {{"none", FormKind::None}, {"table", FormKind::Table},
                                                        {"list", FormKind::List}, {"writing", FormKind::Writing},
                                                        {"free", FormKind::Free}});
         }},
        {"formbox", [](Description& d, Pending&, const std::string& v, double dpi) { d.content.form.box = BoxOf(v, dpi, nullptr); }},
        {"formrows", [](Description& d, Pending&, const std::string& v, double) { d.content.form.rows = int(Whole(v, 1, 500)); }},
        {"formcols", [](Description& d, Pending&, const std::string& v, double) { d.content.form.cols = int(Whole(v, 1, 100)); }},
        {"rule",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             double w = Length(v, dpi);
             // The range is set in pixels, so whether a width passes depends on the resolution:
             // 0.01in is 3 px at 300 dpi and passes, but 10 px at 1000 dpi and fails. The 1e-9
             // lets 1px and 8px through when dividing by dpi and multiplying back rounds slightly
             // past the limit.
             if (w * dpi < 1 - 1e-9 || w * dpi > 8 + 1e-9) throw Fail{"'" + v + "' is not 1 to 8 px"};
             d.content.form.ruleWidth = w;
         }},
        {"rulestyle",
         [](Description& d, Pending&, const std::string& v, double) {
             d.content.form.style = Choice<RuleStyle>(v, {{"solid", RuleStyle::Solid}, {"dashed", RuleStyle::Dashed},
                                                          {"broken", RuleStyle::Broken}});
         }},
        {"slant",
         [](Description& d, Pending&, const std::string& v, double) {
             d.content.form.slant = Number(v);
             // The limit is in degrees and much tighter than the 45 of angle; this turns the form
             // within its document, not the document.
             if (std::fabs(d.content.form.slant) > 2) throw Fail{"'" + v + "' is not from -2 to 2"};
         }},
        {"formcolor",
         [](Description& d, Pending&, const std::string& v, double) {
             // A name is tried first and anything else goes to ColourOf, so "red" gives 220,30,30
             // and "128" or "10,20,30" still work. A misspelt name therefore ends in the message
             // that it is not a number.
             static const std::map<std::string, Colour> named = {
                 {"black", {0, 0, 0}}, {"red", {220, 30, 30}}, {"green", {20, 160, 60}}, {"blue", {30, 60, 210}}};
             auto it = named.find(v);
             d.content.form.colour = it != named.end() ? it->second : ColourOf(v);
         }},
        {"tint", [](Description& d, Pending&, const std::string& v, double) { d.content.form.tint = Flag(v); }},
        {"rules", [](Description& d, Pending&, const std::string& v, double) { d.content.form.rules = Flag(v); }},
        {"shade",
         [](Description& d, Pending&, const std::string& v, double) {
             auto parts = Split(v, ',');
             if (parts.size() != 2) throw Fail{"'" + v + "' is not TOP,BOTTOM"};
             // Set as soon as the keyword is present, so equal top and bottom levels still count
             // as a given shade.
             d.content.shade = true;
             d.content.shadeTop = Level(parts[0]);
             d.content.shadeBottom = Level(parts[1]);
         }},
        {"holes",
         [](Description& d, Pending&, const std::string& v, double) { d.content.holes.count = int(Whole(v, 0, 40)); }},
        {"holeshape",
         [](Description& d, Pending&, const std::string& v, double) {
             d.content.holes.shape = Choice<HoleShape>(v, {{"round", HoleShape::Round}, {"square", HoleShape::Square},
                                                           {"slot", HoleShape::Slot}, {"double", HoleShape::Double}});
         }},
        {"holesize",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             if (v.find('x') == std::string::npos) {
                 d.content.holes.w = d.content.holes.h = Length(v, dpi);
             } else {
                 const Pair size = LengthPair(v, dpi);
                 d.content.holes.w = size.a;
                 d.content.holes.h = size.b;
             }
             if (d.content.holes.w <= 0 || d.content.holes.h <= 0) throw Fail{"'" + v + "' is not a size"};
         }},
        {"holeedge",
         [](Description& d, Pending&, const std::string& v, double) {
             d.content.holes.edge = Choice<char>(v, {{"l", 'l'}, {"t", 't'}, {"r", 'r'}, {"b", 'b'}});
         }},
        {"holeinset", [](Description& d, Pending&, const std::string& v, double dpi) { d.content.holes.inset = Length(v, dpi); }},
        {"holepitch",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             d.content.holes.pitch = Length(v, dpi);
             // ParseKeywords reads a pitch of 0 as none given, so 0 must not come in through this
             // keyword.
             if (d.content.holes.pitch <= 0) throw Fail{"'" + v + "' is not a pitch"};
         }},
        {"holerim",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             auto parts = Split(v, ',');
             // With exactly two parts the rim takes one level, not R,G,B.
             if (parts.size() != 2) throw Fail{"'" + v + "' is not W,LEVEL"};
             d.content.holes.rimWidth = Length(parts[0], dpi);
             d.content.holes.rimLevel = Colour::Level(Level(parts[1]));
         }},
        {"patch",
         [](Description& d, Pending&, const std::string& v, double) {
             // "T" is another way to write 5. It must be upper case; "t" falls through to Whole
             // and is refused.
             d.content.patch = v == "T" ? 5 : int(Whole(v, 1, 10));
         }},
        {"patchbar",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             d.content.patchBar = Length(v, dpi);
             if (d.content.patchBar <= 0 || d.content.patchBar > 0.25) throw Fail{"'" + v + "' is not in (0, 0.25] in"};
         }},
        {"turn",
         [](Description& d, Pending&, const std::string& v, double) {
             // Kept as whole degrees, and limited to quarter turns.
             d.content.turn = Choice<int>(v, {{"0", 0}, {"90", 90}, {"180", 180}, {"270", 270}});
         }},
        {"rim",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             SideValue rim = SidesLengthThird(v, dpi, "SIDES,DEPTH,KIND", "depth");
             // The kind is read before the loop, so a bad one throws before any side has changed.
             RimKind kind = Choice<RimKind>(rim.third, {{"dark", RimKind::Dark}, {"ramp", RimKind::Ramp},
                                                        {"torn", RimKind::Torn}});
             for (size_t s = 0; s < 4; ++s) {
                 // Sides not named keep what an earlier rim gave them, so several rims build up.
                 // After "lt,0.1,dark" and then "t,0.2,torn" the left side is dark at 0.1 in and
                 // the top torn at 0.2 in.
                 if (!rim.sides[s]) continue;
                 d.edges.rim[s] = kind;
                 d.edges.rimDepth[s] = rim.length;
             }
         }},
        {"rimlevel", [](Description& d, Pending&, const std::string& v, double) { d.edges.rimLevel = ColourOf(v); }},
        {"shadow",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             // Works like rim, side by side, but the third part is a level. It is one number for
             // all the sides named; another shadow keyword gives other sides their own.
             SideValue shadow = SidesLengthThird(v, dpi, "SIDES,WIDTH,DEPTH", "width");
             double depth = Level(shadow.third);
             for (size_t s = 0; s < 4; ++s) {
                 if (!shadow.sides[s]) continue;
                 d.edges.shadowWidth[s] = shadow.length;
                 d.edges.shadowDepth[s] = depth;
             }
         }},
        {"cut",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             d.edges.cut = Length(v, dpi);
             if (d.edges.cut < 0 || d.edges.cut > 2) throw Fail{"'" + v + "' is not from 0 to 2 in"};
         }},
        {"linepairs",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             // Replaces the whole list, as stuck does.
             d.linePairs.clear();
             for (const auto& p : Split(v, ',')) d.linePairs.push_back(Length(p, dpi));
         }},
        {"pairgap",
         [](Description& d, Pending&, const std::string& v, double) { d.pairGap = Whole(v, 1, 100); }},
        {"linelevel", [](Description& d, Pending&, const std::string& v, double) { d.lineLevel = ColourOf(v); }},
        {"columns", [](Description& d, Pending&, const std::string& v, double) { d.content.columns = int(Whole(v, 1, 8)); }},
        {"scribble", [](Description& d, Pending&, const std::string& v, double) { d.content.scribbles = int(Whole(v, 0, 20)); }},
        {"signature", [](Description& d, Pending&, const std::string& v, double) { d.content.signature = Flag(v); }},
        {"pencil", [](Description& d, Pending&, const std::string& v, double) { d.content.pencil = Flag(v); }},
        {"pencildepth",
         [](Description& d, Pending&, const std::string& v, double) { d.content.pencilDepth = Whole(v, 1, 255); }},
        {"bleed", [](Description& d, Pending&, const std::string& v, double) { d.content.bleed = Level(v); }},
        {"stamp", [](Description& d, Pending&, const std::string& v, double) { d.content.stamp = Flag(v); }},
        {"logo", [](Description& d, Pending&, const std::string& v, double) { d.content.logo = Flag(v); }},
        {"drawink", [](Description& d, Pending&, const std::string& v, double) { d.content.drawInk = ColourOf(v); }},
        {"breaks", [](Description& d, Pending&, const std::string& v, double) { d.content.form.breaks = int(Whole(v, 1, 50)); }},
        {"wave",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             // Kept in pixels, where most lengths here are kept in inches. A plain number still
             // means inches: "0.1" at 300 dpi becomes 30 px, and "0.2" is refused at 60 px.
             double px = Length(v, dpi) * dpi;
             if (px < 0 || px > 50) throw Fail{"'" + v + "' is not from 0 to 50 px"};
             d.content.form.wave = px;
         }},
        {"card",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             auto parts = Split(v, ',');
             Card& c = d.card;
             // A new card keyword starts from defaults, so size, turn, side and border from an
             // earlier one do not leak into it. The two laminate values are carried over because
             // their keywords may come before this one.
             Card fresh;  // the rim keywords stay
             fresh.laminate = c.laminate;
             fresh.laminateLevel = c.laminateLevel;
             c = fresh;
             c.kind = Choice<CardKind>(parts[0], {{"none", CardKind::None}, {"id", CardKind::Id},
                                                  {"laminated", CardKind::Laminated}});
             // Index of the next part to read. Only a laminated card has its size at 1, so its
             // options begin at 2 and those of the other kinds at 1. "laminated,85x55mm,90" gives
             // 3.35 by 2.17 in and a turn of 90.
             size_t i = 1;
             if (c.kind == CardKind::Laminated) {
                 if (parts.size() < 2) throw Fail{"'" + v + "' is not laminated,WxH"};
                 Pair size = Size(parts[i++], dpi);
                 c.width = size.a;
                 c.height = size.b;
             }
             for (; i < parts.size(); ++i) {
                 const std::string& w = parts[i];
                 // Side and border words belong to the id kind. On a laminated card they reach the
                 // turn branch below and fail there as unknown turns.
                 if (c.kind == CardKind::Id && (w == "front" || w == "rear")) {
                     c.rear = w == "rear";
                 } else if (c.kind == CardKind::Id && w == "border") {
                     c.border = true;
                 } else if (c.kind != CardKind::None) {
                     // Whatever is left must be a turn, in any position after the kind and size;
                     // of several, the last counts.
                     c.turn = Choice<int>(w, {{"0", 0}, {"90", 90}, {"180", 180}, {"270", 270}});
                 } else {
                     throw Fail{"'" + v + "': none takes nothing more"};
                 }
             }
         }},
        {"laminate",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             d.card.laminate = Length(v, dpi);
             if (d.card.laminate <= 0 || d.card.laminate > 0.5) throw Fail{"'" + v + "' is not above 0 and at most 0.5 in"};
         }},
        {"laminatelevel",
         [](Description& d, Pending&, const std::string& v, double) { d.card.laminateLevel = ColourOf(v); }},
        {"paper", [](Description& d, Pending&, const std::string& v, double) { d.paper = ColourOf(v); }},
        {"marks", [](Description& d, Pending&, const std::string& v, double) { d.marks = Flag(v); }},
        {"markcolor",
         [](Description& d, Pending&, const std::string& v, double) { d.markColours = MarkColours(v); }},
        {"book",
         [](Description& d, Pending&, const std::string& v, double) {
             // Stored as a letter; 0 means no book, which is what the carrier check in
             // ParseKeywords tests for.
             d.book.binding = Choice<char>(v, {{"v", 'v'}, {"h", 'h'}});
         }},
        {"curl",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             auto parts = Split(v, ',');
             if (parts.size() != 2) throw Fail{"'" + v + "' is not H,W"};
             d.book.curlHeight = Length(parts[0], dpi);
             d.book.curlWidth = Length(parts[1], dpi);
             // A height of 0 is valid and means no rise, but the width must be above 0.
             if (d.book.curlHeight < 0 || d.book.curlWidth <= 0) throw Fail{"'" + v + "': H from 0, W above 0"};
         }},
        {"gutter",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             auto parts = Split(v, ',');
             if (parts.size() != 2) throw Fail{"'" + v + "' is not W,DEPTH"};
             d.book.gutterWidth = Length(parts[0], dpi);
             // The depth is a level from 0 to 255, not a length, so it takes no unit.
             d.book.gutterDepth = Level(parts[1]);
             if (d.book.gutterWidth <= 0) throw Fail{"'" + v + "': W must be above 0"};
         }},
        {"pageangle",
         [](Description& d, Pending&, const std::string& v, double) {
             auto parts = Split(v, ',');
             if (parts.size() != 2) throw Fail{"'" + v + "' is not A0,A1"};
             d.book.angle0 = Number(parts[0]);
             d.book.angle1 = Number(parts[1]);
             if (std::fabs(d.book.angle0) > 45 || std::fabs(d.book.angle1) > 45) throw Fail{"'" + v + "' is not from -45 to 45"};
             // Tells angles given as 0,0 from angles not given at all.
             d.book.angled = true;
         }},
        {"omr",
         [](Description& d, Pending&, const std::string& v, double) {
             // Both counts are plain whole numbers up to 200, so a grid has at most 40000 cells.
             auto parts = Split(v, 'x');
             if (parts.size() != 2) throw Fail{"'" + v + "' is not COLSxROWS"};
             d.omr.cols = int(Whole(parts[0], 1, 200));
             d.omr.rows = int(Whole(parts[1], 1, 200));
         }},
        {"omrcell",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             // A plain pair is in millimetres here, unlike the inches of other keywords, so mm is
             // added when no unit ends the text: "5x3" is read as "5x3mm", about 0.197 by 0.118
             // in.
             Pair p = LengthPair(EndsWith(v, "in") || EndsWith(v, "px") || EndsWith(v, "mm") ? v : v + "mm", dpi);
             if (p.a <= 0 || p.b <= 0) throw Fail{"'" + v + "' must be above 0 both ways"};
             d.omr.cellW = p.a;
             d.omr.cellH = p.b;
         }},
        {"omrmarks", [](Description& d, Pending&, const std::string& v, double) { d.omr.marks = int(Whole(v, 0, 100)); }},
        {"omrmarksize",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             // Millimetres by default, as for omrcell: "3" is 3 / 25.4 = 0.118 in.
             d.omr.markSize = Length(EndsWith(v, "in") || EndsWith(v, "px") || EndsWith(v, "mm") ? v : v + "mm", dpi);
             if (d.omr.markSize <= 0) throw Fail{"'" + v + "' must be above 0"};
         }},
        {"filled",
         [](Description& d, Pending&, const std::string& v, double) {
             auto parts = Split(v, ',');
             // A comma decides how the value is read. "0.3" is a share of the cells, while "3,7"
             // lists cells 3 and 7. A single cell needs a comma after it: "3," lists cell 3, but
             // "3" is read as a share and refused for being above 1.
             d.omr.listed = parts.size() > 1;
             // Cleared in both cases, so a share given after a list leaves no listed cells behind.
             d.omr.filledCells.clear();
             if (!d.omr.listed) {
                 d.omr.filledShare = Number(v);
                 if (d.omr.filledShare < 0 || d.omr.filledShare > 1) throw Fail{"share '" + v + "' is not from 0 to 1"};
                 return;
             }
             for (const auto& c : parts) {
                 // Skips the empty part that a trailing comma leaves. The upper limit matches the
                 // largest grid omr accepts, 200 by 200.
                 if (!c.empty()) d.omr.filledCells.push_back(int(Whole(c, 0, 40000)));
             }
         }},
        {"marksize",
         [](Description& d, Pending&, const std::string& v, double dpi) {
             d.markSize = Length(v, dpi);
             if (d.markSize <= 0 || d.markSize > 0.5)
                 throw Fail{"'" + v + "' is not above 0 and at most 0.5 in"};
         }},
    };
    return table;
}

}  // namespace

// Turns the keywords into a Description in four steps: find the resolutions, run the setters in
// the order given, check what involves several keywords, then place the documents. A dpi or ydpi
// above 0 from the caller is used for converting lengths in place of the keyword. Every Fail
// leaves as std::invalid_argument with the keyword's name in front.
Description ParseKeywords(const std::vector<std::string>& keywords, double dpi, double ydpi) {
    Description d;
    Pending pending;
    // Pixel lengths need the resolutions before anything else.
    auto given = [&](const std::string& name, double fallback) {
        // Goes through all keywords without stopping at a match, so the last of several wins, as
        // it does in the main loop.
        for (const auto& k : keywords) {
            // The "=" is part of the match and it must stand at the start, so looking for "dpi"
            // does not pick up "ydpi=200".
            if (k.rfind(name + "=", 0) != 0) continue;
            try {
                fallback = Positive(k.substr(name.size() + 1));
            } catch (const Fail& f) {
                throw std::invalid_argument(name + ": " + f.reason);
            }
        }
        return fallback;
    };
    if (dpi <= 0) dpi = given("dpi", d.dpi);
    // Without a value of its own ydpi equals dpi, and the height correction in the size setter
    // becomes a factor of 1.
    pending.ydpi = ydpi > 0 ? ydpi : given("ydpi", dpi);
    for (const auto& k : keywords) {
        // Splits at the first "=", so a value may contain more of them. An empty value is passed
        // on for the setter to judge.
        size_t eq = k.find('=');
        if (eq == std::string::npos || eq == 0) throw std::invalid_argument(k + ": not name=value");
        std::string name = k.substr(0, eq);
        const auto& table = Setters();
        auto it = table.find(name);
        if (it == table.end()) throw std::invalid_argument(name + ": unknown keyword");
        try {
            // The setter gets the resolution found above and not d.dpi, so a length in px means
            // the same before and after a dpi keyword.
            it->second(d, pending, k.substr(eq + 1), dpi);
        } catch (const Fail& f) {
            throw std::invalid_argument(name + ": " + f.reason);
        }
    }
    const PunchHoles& holes = d.content.holes;
    // Checked after the loop because holes and holepitch may come in either order. Without a
    // pitch, 0, 2, 3 and 4 holes pass and 1 or 5 do not; with one, any count the holes keyword
    // allows passes.
    if (holes.pitch == 0 && holes.count != 0 && (holes.count < 2 || holes.count > 4)) {
        throw std::invalid_argument("holes: give 2, 3 or 4 holes, or a holepitch for a row of them");
    }
    const Card& card = d.card;
    if (card.kind != CardKind::None) {
        // The rim runs along both sides, so twice its width must stay below the shorter outer
        // side. A 0.5 in rim on a side of 1 in leaves nothing and is refused.
        if (2 * card.Rim() >= std::min(card.OuterWidth(), card.OuterHeight())) {
            throw std::invalid_argument("laminate: the rim fills the whole card");
        }
        bool across = card.turn == 90 || card.turn == 270;
        Pair outer{card.OuterWidth(), card.OuterHeight()};
        // The card takes the place of any sizes from doc and becomes the one document. Its size is
        // the outer one as it lies on the page, so a quarter turn swaps the sides: 3 by 2 in
        // turned by 90 is 2 by 3.
        pending.docSizes = {across ? Pair{outer.b, outer.a} : outer};
    }
    if (d.carrier.kind != CarrierKind::None) {
        // This branch returns before LayOutBook, so a book has to be refused here or it would be
        // dropped without a word.
        if (d.book.binding != 0) throw std::invalid_argument("book: not in a carrier sheet");
        // Pair is local to this file, so sizes and places are copied into plain arrays for the
        // call. The gaps are not passed on and have no effect in a carrier sheet.
        std::vector<std::array<double, 2>> sizes;
        for (const Pair& p : pending.docSizes) sizes.push_back({p.a, p.b});
        std::vector<std::array<double, 2>> places;
        for (const Pair& p : pending.at) places.push_back({p.a, p.b});
        PlaceInCarrier(d, sizes, places, pending.offset.a, pending.offset.b, pending.angles);
        return d;
    }
    // Reached without a carrier sheet only, where nothing below would use the fold.
    if (d.carrier.fold != 0) throw std::invalid_argument("fold: only for documents in a carrier sheet");
    // Top of the next document. With offset 0.5x0.5, two 4x6 documents and a gap of 0.5, the first
    // lies at 0.5 and the second at 0.5 + 6 + 0.5 = 7.
    double y = pending.offset.b;
    for (size_t i = 0; i < pending.docSizes.size(); ++i) {
        Document doc;
        doc.width = pending.docSizes[i].a;
        doc.height = pending.docSizes[i].b;
        doc.x = pending.offset.a;
        doc.y = y;
        // A given place replaces both coordinates. Documents past the end of the list go back to
        // the offset's x and stack on from the last placed one.
        if (i < pending.at.size()) {
            doc.x = pending.at[i].a;
            doc.y = pending.at[i].b;
        }
        // The last angle repeats: angles 1,2 with three documents give 1, 2 and 2. The gaps below
        // work the same way.
        doc.angle = pending.angles[std::min(i, pending.angles.size() - 1)];
        // Counted from doc.y and not from the old y, so a document placed by hand also moves the
        // ones stacked after it. The height is the unturned one; the angle adds no room.
        y = doc.y + doc.height + pending.gaps[std::min(i, pending.gaps.size() - 1)];
        d.documents.push_back(doc);
    }
    // Comes last because the documents must be in the list by then. It is called with or without a
    // binding.
    LayOutBook(d);
    return d;
}

}  // namespace synth
