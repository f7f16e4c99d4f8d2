// The truth of a page as JSON, from its description: image pixels (x right, y down, pixel (i, j) covering
// [i, i+1) x [j, j+1)), angles in degrees counter-clockwise on screen, levels 0 to 255, boxes
// [x0, y0, x1, y1]. Corners run TL, TR, BR, BL of the upright document. Boxes of text are given in the
// image (around the turned box) and in the document frame ("doc_box": pixels from the upright top-left).
// Rims and shadows are given per side (left, top, right, bottom) in pixels: a torn rim's depth is the
// deepest point of its edge; "cut" is the legs of the corner triangles cut off, in pixels.
// Specks and holes are [x, y, radius]; a sines block's waves are level = mean + sum of amplitude *
// sin(2 pi (fu u + fv v) / dpi + phase), (u, v) in document-frame pixels. A page is blank when its
// documents hold nothing but paper, texture, noise and specks. "post" holds the changes after rendering,
// with the background level they give (the level the output shows where there is no noise or fault).
// A form's rules are centre lines [x0, y0, x1, y1] (for dashed and broken rules the whole line), its
// cells their four corners. "orientation" is the turn of text and form (degrees counter-clockwise on
// screen); a line's "doc_baseline" is the v of its baseline in the text frame (the document frame turned
// by the orientation). Image points and boxes have x at "dpi" and y at "ydpi", and a document's "size" is
// its upright width at dpi and height at ydpi; the document frame (doc_box, doc_baseline, rims, shadows,
// cut, radii of specks and holes, a card's rim, the waves' u and v) is in pixels at dpi on both axes.
#include "Json.h"
#include "Omr.h"
#include "PageImpl.h"
#include "Post.h"

namespace synth {

namespace {

const char* ModeName(Mode m) {
    switch (m) {
        case Mode::Bitonal:
            return "bitonal";
        case Mode::Gray8:
            return "gray8";
        case Mode::Gray16:
            return "gray16";
        case Mode::Rgb8:
            return "rgb8";
        case Mode::Rgb16:
            return "rgb16";
    }
    return "";
}

void ColourField(Json& j, const char* key, const Colour& c) {
    const double v[3] = {c.r, c.g, c.b};
    j.Key(key).Numbers(v, 3);
}

void SpanField(Json& j, const char* key, const Span& s) {
    j.Key(key);
    if (s.Empty()) {
        j.Null();
    } else {
        j.Open('[').Int(s.first).Int(s.last).Close(']');
    }
}

// A document's frame to image pixels, rows at the page's ydpi.
class ImageFrame {
  public:
    ImageFrame(const Page::Impl& p, const Placement& place) : p_(p), place_(place) {}
    Point operator()(double u, double v) const { return Scaled(place_.ToImage(u, v)); }
    Point Scaled(Point drawn) const { return {drawn.x, p_.ImageY(drawn.y)}; }

  private:
    const Page::Impl& p_;
    const Placement& place_;
};

void PointList(Json& j, const Point* p, size_t n) {
    j.Open('[');
    for (size_t i = 0; i < n; ++i) j.Open('[').Number(p[i].x).Number(p[i].y).Close(']');
    j.Close(']');
}

// The image box around a document-frame box turned with the document, and the frame box itself.
void BoxFields(Json& j, const ImageFrame& image, const std::array<double, 4>& b) {
    Point c[4] = {image(b[0], b[1]), image(b[2], b[1]), image(b[2], b[3]), image(b[0], b[3])};
    auto bounds = BoundsOf(c, 4);
    j.Key("box").Numbers(bounds.data(), 4);
    j.Key("doc_box").Numbers(b.data(), 4);
}

bool HoldsColour(const Page::Impl& p) {
    if (p.g.mode != Mode::Rgb8 && p.g.mode != Mode::Rgb16) return false;
    const Description& d = p.d;
    if (d.chroma > 0) return true;
    bool colour = !d.background.Gray() || (!p.sensor.leftBand.Empty() && !d.bandLevel.Gray()) ||
                  (!p.sensor.stripe.Empty() && !d.stripeLevel.Gray()) ||
                  (!p.sensor.stuck.empty() && !d.stuckLevel.Gray()) ||
                  (p.sensor.tailTop < p.g.height && d.tailLevelSet && !d.tailLevel.Gray());
    if (!d.documents.empty()) {
        colour = colour || !d.paper.Gray() || !d.content.photos.empty() ||
                 ((d.content.text != Script::None || d.content.title || d.content.number > 0) &&
                  !d.content.ink.Gray());
        if (d.marks) {
            for (const auto& c : d.markColours) colour = colour || !c.Gray();
        }
        for (const auto& b : d.content.blocks) colour = colour || !b.colour.Gray();
        for (const auto& b : p.contents[0]->CardPart().Bands()) colour = colour || !b.colour.Gray();
        colour = colour || (d.card.Rim() > 0 && !d.card.laminateLevel.Gray());
    }
    return colour;
}

// The card: its kind, side and turn, its rim (pixels), the corners of the whole card and of its print, and
// its bands; corners in the card's own order (TL, TR, BR, BL of the upright card, before its turn).
void CardTruth(Json& j, const ImageFrame& toImage, const CardLayout& card) {
    j.Key("card");
    if (!card.Present()) {
        j.Null();
        return;
    }
    const Card& c = card.Info();
    auto corners = [&](const char* key, const std::array<double, 4>& box) {
        auto doc = card.Corners(box);
        Point image[4];
        for (int n = 0; n < 4; ++n) image[n] = toImage(doc[n].x, doc[n].y);
        j.Key(key);
        PointList(j, image, 4);
        return BoundsOf(doc.data(), 4);
    };
    j.Open('{');
    j.Key("kind").String(c.kind == CardKind::Id ? "id" : "laminated");
    j.Key("side");
    if (c.kind == CardKind::Id) {
        j.String(c.rear ? "rear" : "front");
    } else {
        j.Null();
    }
    j.Key("orientation").Int(c.turn);
    j.Key("border").Bool(card.Rim() > 0);
    j.Key("card_size_in").Open('[').Number(c.OuterWidth()).Number(c.OuterHeight()).Close(']');
    j.Key("rim").Number(card.Rim());
    ColourField(j, "rim_level", c.laminateLevel);
    corners("card_corners", card.Outer());
    corners("print_corners", card.Print());
    j.Key("bands").Open('[');
    for (const auto& b : card.Bands()) {
        j.Open('{');
        j.Key("name").String(b.name);
        ColourField(j, "colour", b.colour);
        BoxFields(j, toImage, corners("corners", b.box));
        j.Close('}');
    }
    j.Close(']');
    j.Close('}');
}

void DocumentTruth(Json& j, const Page::Impl& p, size_t k) {
    const Placement& place = p.places[k];
    const ImageFrame image(p, place);
    const DocumentContent& content = *p.contents[k];
    j.Open('{');
    j.Key("size").Open('[').Number(place.Width()).Number(p.ImageY(place.Height())).Close(']');
    j.Key("size_in").Open('[').Number(p.d.documents[k].width).Number(p.d.documents[k].height).Close(']');
    j.Key("angle").Number(place.AngleDegrees());
    const Point centre = image.Scaled(place.Centre());
    j.Key("centre").Open('[').Number(centre.x).Number(centre.y).Close(']');
    auto corners = place.Corners();
    for (auto& c : corners) c = image.Scaled(c);
    j.Key("corners");
    PointList(j, corners.data(), 4);
    auto box = BoundsOf(corners.data(), 4);
    j.Key("box").Numbers(box.data(), 4);
    ColourField(j, "paper", p.d.paper);
    {
        const DocumentEdges& edges = *p.edges[k];
        const char* kinds[] = {"none", "dark", "ramp", "torn"};
        auto depths = edges.RimDepths();
        auto widths = edges.ShadowWidths();
        j.Key("rims").Open('[');
        for (size_t s = 0; s < 4; ++s) {
            j.Open('{')
                .Key("kind")
                .String(kinds[int(p.d.edges.rim[s])])
                .Key("depth")
                .Number(depths[s])
                .Close('}');
        }
        j.Close(']');
        j.Key("shadows").Open('[');
        for (size_t s = 0; s < 4; ++s) {
            j.Open('{')
                .Key("width")
                .Number(widths[s])
                .Key("depth")
                .Number(p.d.edges.shadowDepth[s])
                .Close('}');
        }
        j.Close(']');
        j.Key("cut").Number(p.d.edges.cut * p.g.dpi);
    }
    std::vector<Point> marks;
    for (const auto& m : content.MarkCentres()) marks.push_back(image(m.x, m.y));
    j.Key("marks");
    PointList(j, marks.data(), marks.size());
    j.Key("blocks").Open('[');
    for (const auto& b : content.Blocks()) {
        j.Open('{');
        BoxFields(j, image, {b.box.x, b.box.y, b.box.x + b.box.w, b.box.y + b.box.h});
        ColourField(j, "colour", b.colour);
        j.Close('}');
    }
    j.Close(']');
    j.Key("form");
    const FormLayout* form = content.HasForm() ? content.Form() : nullptr;
    if (!form) {
        j.Null();
    } else {
        const Form& f = p.d.content.form;
        const char* kinds[] = {"none", "table", "list", "writing", "free"};
        const char* styles[] = {"solid", "dashed", "broken"};
        j.Open('{');
        j.Key("kind").String(kinds[int(f.kind)]);
        j.Key("style").String(styles[int(f.style)]);
        ColourField(j, "colour", f.colour);
        j.Key("rule_width").Number(form->RuleWidth());
        j.Key("slant").Number(f.slant);
        j.Key("has_rules").Bool(f.rules);
        j.Key("wave").Number(f.wave);
        j.Key("rules").Open('[');
        for (const auto& r : form->Rules()) {
            Point ta = content.TextToDocument(r.u0, r.v0), tb = content.TextToDocument(r.u1, r.v1);
            Point a = image(ta.x, ta.y), b = image(tb.x, tb.y);
            j.Open('[').Number(a.x).Number(a.y).Number(b.x).Number(b.y).Close(']');
        }
        j.Close(']');
        j.Key("cells").Open('[');
        for (size_t i = 0; i < form->Cells().size(); ++i) {
            const auto& q = form->Cells()[i];
            Point c[4];
            for (int n = 0; n < 4; ++n) {
                Point t = content.TextToDocument(q[2 * n], q[2 * n + 1]);
                c[n] = image(t.x, t.y);
            }
            j.Open('{');
            j.Key("corners");
            PointList(j, c, 4);
            j.Key("tinted").Bool(form->Tinted()[i]);
            j.Close('}');
        }
        j.Close(']');
        j.Close('}');
    }
    const DocumentSurface& surface = *p.surfaces[k];
    j.Key("photos").Open('[');
    for (const auto& b : surface.Photos()) {
        j.Open('{');
        BoxFields(j, image, {b.x, b.y, b.x + b.w, b.y + b.h});
        j.Close('}');
    }
    j.Close(']');
    j.Key("sines").Open('[');
    for (const auto& s : surface.Sines()) {
        j.Open('{');
        BoxFields(j, image, {s.box.x, s.box.y, s.box.x + s.box.w, s.box.y + s.box.h});
        j.Key("mean").Number(128);
        j.Key("waves").Open('[');
        for (const auto& w : s.waves) {
            j.Open('{').Key("amplitude").Number(w.amplitude).Key("cycles_per_inch");
            j.Open('[').Number(w.fu).Number(w.fv).Close(']').Key("phase").Number(w.phase).Close('}');
        }
        j.Close(']');
        j.Close('}');
    }
    j.Close(']');
    j.Key("holes").Open('[');
    static const char* const kShapes[] = {"round", "square", "slot", "double"};
    for (const auto& h : surface.Holes()) {
        Point at = image(h.u, h.v);
        const auto holeBox = h.Box();
        j.Open('{').Key("shape").String(kShapes[int(h.shape)]);
        j.Key("centre").Open('[').Number(at.x).Number(at.y).Close(']');
        j.Key("size").Open('[').Number(holeBox[2] - holeBox[0]).Number(holeBox[3] - holeBox[1]).Close(']');
        BoxFields(j, image, holeBox);
        j.Key("rim").Number(p.d.content.holes.rimWidth * p.g.dpi);
        j.Close('}');
    }
    j.Close(']');
    j.Key("bleed");
    if (p.d.content.bleed > 0 && surface.BleedBox()[2] > 0) {
        j.Open('{').Key("depth").Number(p.d.content.bleed);
        BoxFields(j, image, surface.BleedBox());
        j.Close('}');
    } else {
        j.Null();
    }
    j.Key("shade");
    if (p.d.content.shade) {
        j.Open('[').Number(p.d.content.shadeTop).Number(p.d.content.shadeBottom).Close(']');
    } else {
        j.Null();
    }
    j.Key("drawings").Open('[');
    for (const auto& g : content.Drawings()) {
        j.Open('{');
        j.Key("kind").String(g.kind);
        BoxFields(j, image, g.box);
        j.Close('}');
    }
    j.Close(']');
    j.Key("specks").Open('[');
    for (const auto& s : content.Specks()) {
        Point at = image(s.u, s.v);
        j.Open('[').Number(at.x).Number(at.y).Number(s.radius).Close(']');
    }
    j.Close(']');
    j.Key("orientation").Int(p.d.content.turn);
    j.Key("patch");
    if (content.PatchBars().empty()) {
        j.Null();
    } else {
        j.Open('{').Key("label").Int(p.d.content.patch).Key("type").Int(PatchType(p.d.content.patch));
        j.Key("narrow").Number(p.d.content.patchBar * p.g.dpi);
        j.Key("bars").Open('[');
        for (const auto& bar : content.PatchBars()) {
            j.Open('{').Key("set").String(std::string(1, bar.set)).Key("index").Int(bar.index);
            j.Key("wide").Bool(bar.wide);
            BoxFields(j, image, content.TextBoxToDocument(bar.box));
            j.Close('}');
        }
        j.Close(']').Close('}');
    }
    CardTruth(j, image, content.CardPart());
    content.Omr().Truth(j, [&](double u, double v) { return image(u, v); });
    j.Key("lines").Open('[');
    for (const auto& line : content.Lines()) {
        j.Open('{');
        j.Key("text").String(line.text);
        BoxFields(j, image, line.box);
        j.Key("doc_baseline").Number(line.baseline);
        if (p.book) {
            p.book->Baseline(
                j,
                [&](double s, double t) {
                    return p.places[k].ToImage(content.TextToDocument(s, t).x,
                                               content.TextToDocument(s, t).y);
                },
                line.box[0], line.box[2], line.baseline);
        }
        j.Key("chars").Open('[');
        for (const auto& c : line.chars) {
            j.Open('{');
            j.Key("c").String(c.text);
            BoxFields(j, image, c.box);
            j.Close('}');
        }
        j.Close(']');
        j.Close('}');
    }
    j.Close(']');
    j.Close('}');
}

}  // namespace

std::string Page::Impl::Truth() const {
    Json j;
    j.Open('{');
    j.Key("dpi").Number(g.dpi);
    j.Key("ydpi").Number(g.ydpi);
    j.Key("width").Int(g.width);
    j.Key("height").Int(g.height);
    j.Key("mode").String(ModeName(g.mode));
    j.Key("side").String(d.rear ? "rear" : "front");
    j.Key("background").Open('{');
    ColourField(j, "level", d.background);
    j.Key("noise").Number(d.noise);
    j.Key("texture").Open('[').Number(d.bgTexture).Number(d.bgTextureScale).Close(']');
    j.Key("vignette").Number(d.vignette);
    SpanField(j, "left_band", sensor.leftBand);
    SpanField(j, "right_band", sensor.rightBand);
    ColourField(j, "band_level", d.bandLevel);
    SpanField(j, "stripe", sensor.stripe);
    j.Key("line_pairs").Open('[');
    for (const auto& pair : sensor.linePairs) j.Open('[').Int(pair[0]).Int(pair[1]).Close(']');
    j.Close(']');
    ColourField(j, "stripe_level", d.stripeLevel);
    j.Key("stuck").Open('[');
    for (uint32_t x : sensor.stuck) j.Int(x);
    j.Close(']');
    ColourField(j, "stuck_level", d.stuckLevel);
    j.Key("tail_top").Int(sensor.tailTop);
    ColourField(j, "tail_level", d.tailLevelSet ? d.tailLevel : d.background);
    j.Close('}');
    bool ink = false;
    for (const auto& c : contents) ink = ink || c->HasInk() || !c->CardPart().Bands().empty();
    for (const auto& s : surfaces) ink = ink || !s->Photos().empty() || !s->Sines().empty();
    j.Key("post").Open('{');
    j.Key("gamma").Number(d.gamma).Key("contrast").Number(d.contrast).Key("chroma").Number(d.chroma);
    j.Key("jpeg").Int(d.jpegQuality);
    const double toned[3] = {Tone(d, d.background.r), Tone(d, d.background.g), Tone(d, d.background.b)};
    j.Key("background_level").Numbers(toned, 3);
    j.Close('}');
    j.Key("blank").Bool(!ink);
    j.Key("colour").Bool(HoldsColour(*this));
    if (carrier) carrier->Truth(j);
    if (book) book->Truth(j);
    if (contform) contform->Truth(j, g.ydpi);
    j.Key("documents").Open('[');
    for (size_t k = 0; k < places.size(); ++k) DocumentTruth(j, *this, k);
    j.Close(']');
    j.Close('}');
    return j.Text() + "\n";
}

}  // namespace synth
