// Synthetic scanned pages with known truth: a scanner background, documents on it and their content,
// rendered band by band from a list of keywords, with the truth of the page as JSON.
//
// Coordinates: image pixels, x to the right, y down; pixel (i, j) covers [i, i+1) x [j, j+1), so its
// centre is (i + 0.5, j + 0.5). Angles in degrees; a positive angle turns a document counter-clockwise
// as seen on screen (with y down: a point right of the centre moves up, to smaller y).
//
// Keywords are `name=value`; lengths are inches unless suffixed `mm` or `px`; sizes are `WxH`; levels are
// 0 to 255 (one level for gray, `R,G,B` for a colour). Lists use `,`; where a list is given per document
// its last value repeats for the documents after it.
//
//  Page
//   dpi=N                 resolution (default 300); across the page when ydpi= is given
//   ydpi=N                resolution down the page (default: dpi); a size= height in px counts at it,
//                         every other px length at dpi
//   size=NAME|WxH         page size (default a4); names a4, a5, letter, 4x6 (portrait)
//   mode=M                bitonal (1 bit, set bit = ink), gray8, gray16, rgb8, rgb16 (default gray8)
//   seed=N                seed of every random choice (default 1)
//   side=front|rear       rear: the documents seen from behind, placed mirrored left to right with
//                         their angles negated; the background stays as it is
//  Scanner background
//   background=LEVEL      level or colour of the background (default 20)
//   noise=SIGMA           gaussian noise of the background, in levels (default 0)
//   bgtexture=SIGMA,SCALE a smooth texture of the background (a desk under a camera): value noise on a
//                         lattice SCALE apart, smoothly interpolated, deviation SIGMA levels (default none)
//   vignette=DEPTH        light falling off toward the picture's corners, over everything: each pixel
//                         keeps 1 - DEPTH (r / r_corner)^2 of its level, r from the centre (default 0)
//   bands=W               dark side bands of width W at the left and right edges (default 0)
//   bandlevel=LEVEL       their level or colour (default 0)
//   stripe=X,W            a bright calibration stripe: columns from X, W wide (default none)
//   stripelevel=LEVEL     its level (default 250); stripe and bands lie under the documents
//   stuck=X,...           stuck columns (pixel columns at X), over everything (default none)
//   stucklevel=LEVEL      their level (default 255)
//   linepairs=X,...       pairs of dark one-pixel lines: columns at X and X + pairgap (under documents)
//   pairgap=N             pixels between the two lines of a pair (default 3)
//   linelevel=LEVEL       their level (default 5)
//   tail=H                the last H of rows are one uniform level, over everything (default 0)
//   taillevel=LEVEL       their level (default: the background level)
//  Documents
//   doc=none|SIZE,...     documents one below the other (default none)
//   offset=XxY            top-left of the first document's upright box (default 0.5x0.5); may touch
//                         or cross the image edge
//   gap=G,...             vertical gap between upright boxes of following documents, one per gap, the
//                         last one repeated (default 0.5)
//   at=XxY,...            top-left of each document's upright box, in place of offset= and gap=;
//                         documents past the list are stacked below the one before (default none)
//   angle=A,...           angle of each document about its centre (default 0)
//   paper=LEVEL           paper level or colour (default 235)
//   marks=0|1             four corner disks 0.25 in inside each corner (default 0)
//   markcolor=C           1 gray, 3 RGB, 4 grays or 12 RGB values (one per mark, order TL TR BR BL of
//                         the upright document) (default 0)
//   marksize=D            diameter of the marks (default 0.1)
//   rim=SIDES,D,KIND      a rim D deep inside the sides SIDES (letters of l, t, r, b): dark (a strip of
//                         the rim level), ramp (rim level at the edge to paper at D) or torn (paper
//                         torn off up to a random walk between 0 and D); the keyword may repeat
//   rimlevel=LEVEL        the rims' level (default 60)
//   shadow=SIDES,W,DEPTH  a shadow cast on the background outside the sides: DEPTH levels darker at the
//                         edge, none W outside it
//   cut=S                 the four corners cut off: triangles whose legs are S (default 0)
//  Cards (the page's one document is the card: doc= is ignored; offset= and angle= place it)
//   card=none|id[,front|rear][,0|90|180|270][,border]   an ID card, 3.14 x 1.89 in, long side across, with
//                         the printed bands of its front (red: a head block with a side block under it at
//                         the near short edge, a title, a foot band at the far end) or of its rear (a dark
//                         code block and a green strip along the foot); turned 0, 90, 180 or 270 degrees
//                         counter-clockwise on screen (90, 270: portrait); border: a clear rim `laminate`
//                         wide round the card, which grows by it on every side (default front, 0, none)
//   card=laminated,SIZE[,0|90|180|270]   a laminated card SIZE (upright, with its rim) with a clear rim
//                         `laminate` wide; the content keywords draw on it as on any document
//   laminate=D            width of the clear rim (default 0.1; at most 0.5)
//   laminatelevel=LEVEL   the rim's level or colour (default 160)
//   carrier=t12|t5|t6|t34[,black][,long|short][,clear]   a carrier sheet as the page's outer document, its
//   upright
//                         top-left at offset=, turned by the first angle= with its documents: a clear body,
//                         a header 0.835 in deep whose foot is a strong edge line, holding the type's two
//                         rows of 1/8-in cells (t12 at 0.345 and 0.69 in, t5 0.236 and 0.472, t6 0.335 and
//                         0.551; cells 0.09 in deep, '+' light, '-' the header, '0' random) centred across
//                         the sheet; t34 a dark bar (level 15) 8.593 (long, default) or 8.396 in (short)
//                         long from 0.03 in down to its foot at 0.475 in on the clear body; black: the
//                         inverted t6 sheet; clear: the body shows what lies under it with 4 % haze,
//                         between sealed side rims 0.03 in wide with 12 % haze. A rear side shows the sheet
//                         mirrored. Truth `carrier`: kind, black, clear,
//                         the recogniser's end points on the header's top line (image pixels), header
//                         height, sheet size and corners, fold
//   contform=PAGES,LENGTH,HOLES[,WIDTH]   continuous form paper: a web of PAGES pages LENGTH long, WIDTH
//                         wide (default 9.5) centred across the page, from leadin= down, with round feed
//                         holes 0.156 in across centred 0.25 in inside each edge, LENGTH/HOLES apart, the
//                         first half a spacing below a page's top, and a faint dashed perforation (15
//                         levels under the paper) at each boundary between pages; documents lie over it.
//                         Truth `contform`: paper columns, the rows of the top, of each boundary and of
//                         the end, every hole centre (image pixels)
//   leadin=D              background above the web (default 0.3)
//   sheet=WxH             the carrier sheet's size (default 8.5x11.7, t6 3.5x5.8, t34 9x11.7)
//   sheetlevel=LEVEL, headerlevel=LEVEL, celllevel=LEVEL   body, header and light cells (140, 50, 230)
//   at=XxY[,XxY...]       documents' top-left inside the sheet, Y below the header (default centred
//                         across, each 0.3 in below the one above)
//   fold=h|v              each document folded across (h: the front shows the top half) or along (v:
//                         the left half); side=rear shows the other half (other content); truth gives the
//                         unfolded sizes
//  Content of every document (drawn upright in the document, turned with it)
//   block=XxY,WxH,LEVEL   a flat colour block at X,Y in the document (the keyword may repeat)
//   tintband=Y,H,LEVEL    a tinted band across the whole document, H high from Y (may repeat)
//   text=none|latin|chinese|japanese|korean   text lines of words (latin), characters (chinese; japanese:
//                             kana with Han) or Hangul syllables (korean) (default none)
//   lines=N               at most N text lines (default 20); fewer when the document is full
//   words=N               at most N words a line (default: as many as fit)
//   font=FAMILY:PT        font (default DejaVuSans:11 for latin, WenQuanYiZenHei:11 for chinese);
//                         spaces of the family name written as `_` or left out
//   ink=LEVEL             ink level or colour of the text (default 0)
//   align=left|center|right   alignment of the lines in their column (default left)
//   columns=N             text in N columns 0.3 in apart, filled one after the other (default 1)
//   title=0|1             a bold title line 2.2 times the font size above the lines (default 0)
//   number=N              a large bold page number N at the foot (default 0: none); with text=none (or
//                         without text=) the page number alone, in the latin font (title=1 likewise)
//   margin=M              margin of the text inside the document (default 0.6)
//   turn=0|90|180|270     text and form turned counter-clockwise on screen within the document (default 0)
//   patch=1..10|T         a patch-code sheet of that label (T: 5): four black bars along each edge, the first
//                         nearest the edge, wide or narrow by the label's pattern, the top set from 2 n + 0.6
//                         in down, the side sets from 1 + 2 n + 0.6 in down to as far above the foot, every
//                         set 2 n + 0.6 in inside its edges, bottom and right mirroring top and left; turned
//                         with turn=. Truth `patch`: label, type (-1024 - label), narrow (px), bars with
//                         their boxes
//   patchbar=N            the narrow bar n (default 1/16 in); wide bars 2 n, bar to bar 3 n
//   scribble=N            N handwriting-like lines from 55 % of the height down (default 0)
//   signature=0|1         a signature stroke at the lower right (default 0)
//   pencil=0|1            a faint pencil line across the document (default 0)
//   pencildepth=D         the pencil line D levels under the paper, opaque, 0.3 mm wide (default: level
//                         170 at half strength, 1 px at 300 dpi)
//   stamp=0|1             a red stamp disk at the upper right (default 0)
//   logo=0|1              a logo of red, green and blue disks at the upper left (default 0)
//   drawink=LEVEL         the colour of scribbles and signature (default 20,30,120)
//   photo=XxY,WxH|page    a photo-like block (a two-colour gradient under soft colour blobs) at X,Y in
//                         the document, or over the whole document (the keyword may repeat)
//   sines=XxY,WxH         a gray sum of three sinusoids of 2 to 24 cycles per inch (may repeat)
//   texture=SIGMA         paper texture: smooth level variation of the paper, deviation in levels (default 0)
//   papernoise=SIGMA      fine paper noise in levels (default 0)
//   specks=N              small dark specks on the paper (default 0); they are dirt, not ink
//   shade=TOP,BOTTOM      the paper level runs from TOP at the document's top to BOTTOM at its foot
//   hatch=S               45-degree hatching lines S apart on the paper (part of the paper, not ink)
//   hatchlevel=LEVEL      their level (default 200)
//   holes=N               punch holes (default 0): without holepitch 2, 3 or 4 in the filing layouts about
//                         the middle of the edge (at +-40 mm; 0, +-108 mm; +-40, +-120 mm), with it up to 40
//   holeshape=round|square|slot|double   their shape; a double punch is two discs of the size's width
//                         0.85 of it apart along the edge (default round)
//   holesize=D|WxH        diameter, or width across and height down the page (default 6mm)
//   holeedge=l|t|r|b      the edge they lie along (default l)
//   holeinset=D           from the edge to their centres (default 12mm)
//   holepitch=P           a row of holes P apart, centred on the edge (tractor rows) (default none)
//   holerim=W,LEVEL       a ring W wide of LEVEL around each hole, the dark rim a light backing shows
//                         (default none)
//   bleed=DEPTH           the rear's text showing through: blurred word blobs on lines 0.2 in apart inside
//                         a 0.8 in margin, DEPTH levels under the paper at their darkest; part of the paper,
//                         not ink (default 0)
//  Form of every document (under the text: baselines on writing rules, descenders crossing them)
//   form=table|list|writing|free   a grid of cells; a list (rows alternately 1 and 2.5 high); writing
//                         rules under the text lines (or at 1.5 font sizes without text); free long
//                         rules, formrows of them from the top to the foot of the box (default none)
//   formbox=XxY,WxH       the form's box in the document (default: inside the text margin)
//   formrows=N, formcols=M    rows and columns of a table or list (default 8 and 3)
//   rule=W                rule width, 1 to 8 px (default 2px)
//   rulestyle=solid|dashed|broken   dashed 0.12 in on, 0.06 off; broken: `breaks` gaps a rule (default solid)
//   breaks=N              gaps in each broken rule (default 3)
//   wave=A                rules bend A (px or inches) to either side, period 1 in (default 0)
//   slant=A               the form turned A degrees (-2 to 2) about its centre, counter-clockwise on screen
//   formcolor=C           black, red, green, blue or LEVEL or R,G,B (default black)
//   tint=0|1              every other row's cells tinted in the form colour, a quarter strong (default 0)
//   rules=0|1             0: the same page without its rules (tints and text stay) (default 1)
//  Answer sheets on every document (document-frame pixels are the template's; bare lengths in mm)
//   omr=COLSxROWS         answer cells: black square reference marks 5 mm inside the four corners and
//                         omrmarks between them along the top and the left edge; the cells' centres evenly
//                         from 2.5 mark sizes inside the top-left mark to one before the right and bottom
//                         marks; filled cells in the ink colour, empty ones as outlines of level 140 (0.2 mm)
//   omrcell=WxH           cell size (default 6x4 mm)
//   omrmarks=N            marks along each of the two edges besides the corners (default 6)
//   omrmarksize=D         side of the marks (default 4 mm)
//   filled=SHARE|LIST     share 0 to 1 of cells filled, drawn by the seed (default 0.4), or two or more
//                         cell numbers, row by row from 0 (a list of one: a trailing comma, filled=5,)
//  Open books (the first two documents, or the one doc= size twice, dpi = ydpi)
//   book=v|h              the pages side by side (v: a binding column) or one above the other (h: a
//                         binding row), the first at offset=
//   curl=H,W              the paper lifts H at the binding, falling off as (1 - d / W)^2 over W: the page
//                         foreshortens by its projection and moves away from the spread's middle along the
//                         binding by 1 + lift / 10 in (text lines bow); the whole image is drawn flat and
//                         resampled (bilinear) through it
//   gutter=W,DEPTH        paper and ink multiplied by 1 - (DEPTH / paper level)(1 - d / W)^3 within W of
//                         the binding (d on the image)
//   pageangle=A0,A1       each page turned about its centre (in place of angle=)
//  After rendering, on the whole page
//   gamma=G               v = 255 (v / 255)^(1 / G) (default 1)
//   contrast=C            then v = 127.5 + C (v - 127.5) (default 1)
//   chroma=SIGMA          colour noise: gaussian noise on each channel on its own, in levels (default 0)
//   jpeg=Q                a JPEG round trip at quality Q (1 to 100) of every 64-row band, each band its
//                         own JPEG image (gray modes: a gray JPEG) (default: none)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace synth {

enum class Mode { Bitonal, Gray8, Gray16, Rgb8, Rgb16 };  // Bitonal: 1 bit, set bit = ink (black)
struct Geometry {
    double dpi;      // across the page
    uint32_t width;  // pixels
    uint32_t height;
    Mode mode;
    double ydpi = 0;  // down the page (the rows); 0: dpi
};

// The answer sheet (omr=) of a page's first document, as its template holds it: the full size and each
// reference mark's inclusive box and centre, in document-frame pixels. Width 0: no sheet.
struct OmrTemplateData {
    int32_t width = 0, height = 0;
    std::vector<std::array<int32_t, 4>> marks;    // x0, y0, x1, y1
    std::vector<std::array<int32_t, 2>> centres;  // the sort points
};

class Page {
  public:
    // Throws std::invalid_argument("KEYWORD: reason") for an unknown keyword or a bad value.
    static std::unique_ptr<Page> FromKeywords(const std::vector<std::string>& keywords);
    // The same page rendered at an imposed geometry (a scanner window): dpi, ydpi, pixel size and mode
    // replace the page's own; the description stays in inches, so the page scales with the dpi. With
    // ydpi apart from dpi the page is drawn at dpi and its rows are area averages down to ydpi.
    static std::unique_ptr<Page> FromKeywords(const std::vector<std::string>& keywords,
                                              const Geometry& imposed);
    virtual ~Page();

    const Geometry& geometry() const;  // ydpi filled in
    // Packed rows in PNM order: 1-bit MSB first, 16-bit big-endian, RGB interleaved.
    size_t BytesPerRow() const;
    // The next rows, top to bottom. False, with nothing written, when fewer than `rows` rows are left.
    bool ReadRows(uint32_t rows, uint8_t* out);
    // True when the page has ink or a form, so that its masks say something.
    bool HasMasks() const;
    // ReadRows with the masks of the same rows (each may be null): one byte a pixel, the share 0 to 255 of
    // the pixel that is ink (text, marks), that is form colour seen through the ink, and that is rule
    // (whatever lies over it). Without post-processing a pixel is paper (1 - ink - form) + ink colour ink
    // + form colour form, where only paper lies under the form.
    bool ReadRows(uint32_t rows, uint8_t* out, uint8_t* ink, uint8_t* form, uint8_t* rule);
    // A book's page (book=): with the shade mask too, 255 times the factor each pixel's paper and ink were
    // multiplied by (255 where nothing was).
    bool HasShade() const;
    bool ReadRows(uint32_t rows, uint8_t* out, uint8_t* ink, uint8_t* form, uint8_t* rule, uint8_t* shade);
    // Rows not read yet.
    uint32_t RowsLeft() const;
    // The truth of the page, computed from the description.
    std::string TruthJson() const;
    // The answer sheet of the first document, for its template.
    OmrTemplateData OmrTemplate() const;

    class Impl;

  private:
    explicit Page(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Renders the whole page into a PNM file (P4/P5/P6, maxval 65535 for 16 bits) and its truth JSON
// (mask images as PNM files beside it, named in the JSON). Throws std::runtime_error naming the file.
void WritePage(Page& page, const std::string& pnmPath, const std::string& truthPath);

}  // namespace synth
