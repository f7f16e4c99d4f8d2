// A page as its keywords describe it: lengths in inches, levels 0 to 255 per channel, angles in degrees
// (positive counter-clockwise on screen).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "BookSpec.h"
#include "OmrSpec.h"
#include "SynthPage.h"

namespace synth {

struct Colour {
    double r = 0, g = 0, b = 0;
    bool Gray() const { return r == g && g == b; }
    static Colour Level(double v) { return {v, v, v}; }
};

struct Box {  // x, y of the top-left corner, w, h
    double x = 0, y = 0, w = 0, h = 0;
};

struct ColourBlock {
    Box box;
    Colour colour;
};

enum class Script { None, Latin, Chinese, Japanese, Korean };
enum class HoleShape { Round, Square, Slot, Double };

// Punch holes along one edge of the document. Lengths in inches; size w across the page (u) and h down
// it (v); a double punch is two discs of diameter w whose centres lie 0.85 w apart along the edge.
struct PunchHoles {
    int count = 0;  // 0: none
    HoleShape shape = HoleShape::Round;
    double w = 6 / 25.4, h = 6 / 25.4;
    char edge = 'l';           // l, t, r or b
    double inset = 12 / 25.4;  // from the edge to the centres
    double pitch = 0;     // 0: the filing layouts of 2, 3 or 4 about the middle; else a row this far apart
    double rimWidth = 0;  // a ring of rimLevel this wide around each hole (what a light backing shows)
    Colour rimLevel = Colour::Level(110);
};
enum class FormKind { None, Table, List, Writing, Free };
enum class RuleStyle { Solid, Dashed, Broken };

struct Form {
    FormKind kind = FormKind::None;
    Box box;  // inches in the document; w = 0: the text area inside the margin
    int rows = 8, cols = 3;
    double ruleWidth = 0;  // inches; 0: 2 px
    RuleStyle style = RuleStyle::Solid;
    double slant = 0;   // degrees, counter-clockwise on screen, about the form's centre
    Colour colour;      // black by default
    bool tint = false;  // every other row tinted in the form colour (a quarter strong)
    bool rules = true;  // false: the same page without its rules
    int breaks = 3;     // gaps of a broken rule
    double wave = 0;    // waviness of the rules, pixels to either side
};
enum class Align { Left, Center, Right };

struct Content {
    Script text = Script::None;
    int lines = 20;
    int words = 1000;        // at most this many words (latin), characters' words or syllables' words a line
    std::string fontFamily;  // empty: the script's default
    double fontPoints = 11;
    Colour ink;
    Align align = Align::Left;
    bool title = false;
    int columns = 1;
    int scribbles = 0;  // handwriting-like lines
    bool signature = false, pencil = false, stamp = false, logo = false;
    Colour drawInk{20, 30, 120};
    int number = 0;  // a large page number at the foot; 0: none
    double margin = 0.6;
    std::vector<Box> photos;
    std::vector<Box> sines;
    std::vector<ColourBlock> blocks;
    double texture = 0;
    double paperNoise = 0;
    int specks = 0;
    bool shade = false;  // paper level from shadeTop at the top to shadeBottom at the bottom
    double shadeTop = 0, shadeBottom = 0;
    double hatch = 0;  // spacing of 45-degree hatching lines on the paper, inches; 0: none
    Colour hatchLevel = Colour::Level(200);
    PunchHoles holes;
    double bleed = 0;          // rear text showing through: levels under the paper at its darkest; 0: none
    double pencilDepth = 0;    // pencil line this many levels under the paper; 0: level 170 at half strength
    int turn = 0;              // text and form turned 0, 90, 180 or 270 degrees counter-clockwise on screen
    int patch = 0;             // patch-code sheet of this label 1..10; 0: none
    double patchBar = 0.0625;  // its narrow bar, inches
    Form form;
};

enum class RimKind { None, Dark, Ramp, Torn };

// What happens at each side of a document (0 left, 1 top, 2 right, 3 bottom): a rim inside its edge and a
// shadow cast outside it. Depths and widths in inches, levels 0 to 255.
struct Edges {
    std::array<RimKind, 4> rim{};
    std::array<double, 4> rimDepth{};
    Colour rimLevel = Colour::Level(60);
    std::array<double, 4> shadowWidth{};
    std::array<double, 4> shadowDepth{};  // levels taken off the background at the edge
    double cut = 0;                       // legs of the triangles cut off the four corners
};

enum class CardKind { None, Id, Laminated };

// A card as the page's one document: an ID card (3.14 x 1.89 in print, front or rear bands) or a laminated
// card of a given size; a clear rim `laminate` wide round it (always for a laminated card, with `border`
// for an ID card). Sizes are of the upright card, long side across, before it is turned.
struct Card {
    CardKind kind = CardKind::None;
    bool rear = false;
    int turn = 0;  // 0, 90, 180 or 270 degrees counter-clockwise on screen within the page
    bool border = false;
    double width = 0, height = 0;  // laminated: the whole card with its rim
    double laminate = 0.1;
    Colour laminateLevel = Colour::Level(160);
    // The card's upright size with its rim, inches.
    double OuterWidth() const { return kind == CardKind::Id ? 3.14 + Rim() * 2 : width; }
    double OuterHeight() const { return kind == CardKind::Id ? 1.89 + Rim() * 2 : height; }
    double Rim() const { return kind == CardKind::Laminated || border ? laminate : 0; }
};

enum class CarrierKind { None, T12, T5, T6, T34 };

// A carrier sheet holding the page's documents (inches, levels 0 to 255).
struct CarrierSheet {
    CarrierKind kind = CarrierKind::None;
    bool black = false;            // T6 only: the inverted sheet (light header, dark cells, dark body)
    bool longBar = true;           // T3T4: 8.593 in, else 8.396 in
    bool clear = false;            // a clear body: the backing seen through it, sealed rim at sheetLevel
    double width = 0, height = 0;  // 0: 8.5 x 11.7 (T6 3.5 x 5.8, T3T4 9 x 11.7 to hold the long bar)
    Colour sheetLevel = Colour::Level(140);
    Colour headerLevel = Colour::Level(50);
    Colour cellLevel = Colour::Level(230);
    char fold = 0;  // 0, 'h' (across: the front shows the top half) or 'v' (along: the left half)
    double x = 0, y = 0, angle = 0;  // the sheet's upright top-left on the page, its turn
    double Width() const {
        return width > 0 ? width : kind == CarrierKind::T6 ? 3.5 : kind == CarrierKind::T34 ? 9.0 : 8.5;
    }
    double Height() const { return height > 0 ? height : kind == CarrierKind::T6 ? 5.8 : 11.7; }
};

// Continuous form paper: a web of pages on the scanner background (inches).
struct ContinuousForm {
    int pages = 0;  // 0: none
    double length = 0;
    int holes = 0;  // per page and edge
    double width = 9.5;
    double leadin = 0.3;  // background above the web's top
};

struct Document {
    double width = 0, height = 0;  // inches, upright
    double x = 0, y = 0;           // top-left of the upright box
    double angle = 0;
};

struct Description {
    double dpi = 300;
    double ydpi = 0;                      // 0: dpi
    double width = 8.27, height = 11.69;  // inches
    Mode mode = Mode::Gray8;
    uint32_t seed = 1;
    bool rear = false;

    Colour background = Colour::Level(20);
    double noise = 0;
    double bgTexture = 0;         // deviation of the backdrop's smooth texture, levels; 0: none
    double bgTextureScale = 0.5;  // its feature size, inches
    double vignette = 0;          // share of the light lost at the picture's corners, 0 to 1
    double bands = 0;
    Colour bandLevel = Colour::Level(0);
    bool stripe = false;
    double stripeX = 0, stripeW = 0;
    Colour stripeLevel = Colour::Level(250);
    std::vector<double> stuck;      // inches; a column is the pixel whose centre is nearest
    std::vector<double> linePairs;  // inches: the left line of each pair of dark one-pixel lines
    double pairGap = 3;             // pixels from the left line to the right one
    Colour lineLevel = Colour::Level(5);
    Colour stuckLevel = Colour::Level(255);
    double tail = 0;
    bool tailLevelSet = false;
    Colour tailLevel;

    std::vector<Document> documents;
    Colour paper = Colour::Level(235);
    Edges edges;
    bool marks = false;
    std::array<Colour, 4> markColours{};
    double markSize = 0.1;
    Content content;
    Card card;
    CarrierSheet carrier;
    OmrSpec omr;
    BookSpec book;
    ContinuousForm contform;
    std::vector<std::array<double, 2>> unfolded;  // with a fold: each document's unfolded size

    double gamma = 1, contrast = 1, chroma = 0;
    int jpegQuality = 0;  // 0: none
};

// Parses the keywords; throws std::invalid_argument("KEYWORD: reason"). Lengths given in pixels are
// turned to inches at `dpi` when it is above 0, else at the keywords' own resolution; a size height in
// pixels at `ydpi` when it is above 0, else at the keywords' ydpi= (default: that dpi).
Description ParseKeywords(const std::vector<std::string>& keywords, double dpi = 0, double ydpi = 0);

}  // namespace synth
