// What is drawn on a document, in the document frame: (u, v) pixels from its upright top-left corner,
// v down. Drawing goes through Cairo; the truth of each element is kept in the same frame.
#pragma once

#include <cairo.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Card.h"
#include "Description.h"
#include "Drawings.h"
#include "Form.h"
#include "Patch.h"
#include "Placement.h"

namespace synth {

class OmrLayout;

struct TextChar {
    std::string text;           // one character (UTF-8)
    std::array<double, 4> box;  // ink box [u0, v0, u1, v1]; empty (all 0) for a blank
};

struct Speck {
    double u, v, radius;  // document-frame pixels
    double level;
};

struct TextLine {
    std::string text;
    std::array<double, 4> box;  // ink box of the line rendered alone
    double baseline = 0;        // v of the baseline in the text frame
    std::vector<TextChar> chars;
};

// What is drawn, in the order it is laid over the paper: marks and text (Ink) go over the form.
enum class Layer { Under, Form, Rules, Ink };

class DocumentContent {
  public:
    DocumentContent(const Description& d, double widthPx, double heightPx, double dpi, uint32_t index);
    ~DocumentContent();
    DocumentContent(const DocumentContent&) = delete;
    DocumentContent& operator=(const DocumentContent&) = delete;

    // True when anything is drawn on a layer.
    bool Draws(Layer layer) const;
    // True when the content holds ink (marks included).
    bool HasInk() const;
    // True when it holds a form.
    bool HasForm() const { return form_ && !form_->Empty(); }
    // Draws a layer into a context whose user space is the document frame, clipped to the document.
    // Rules: the rules alone, opaque in the current source colour (for the rule mask).
    void Draw(cairo_t* cr, Layer layer) const;
    const FormLayout* Form() const { return form_.get(); }
    // The text frame (where text and form are laid out) to the document frame: the document frame turned
    // by the content's turn, counter-clockwise on screen.
    Point TextToDocument(double s, double t) const;
    // The document-frame box around a text-frame box.
    std::array<double, 4> TextBoxToDocument(const std::array<double, 4>& b) const;

    const std::vector<Point>& MarkCentres() const { return marks_; }
    const std::vector<TextLine>& Lines() const { return lines_; }
    const std::vector<ColourBlock>& Blocks() const { return blocksPx_; }
    const std::vector<Speck>& Specks() const { return specks_; }
    const std::vector<Drawing>& Drawings() const { return drawings_; }
    const CardLayout& CardPart() const { return card_; }
    const OmrLayout& Omr() const { return *omr_; }
    const std::vector<PatchBar>& PatchBars() const { return patchBars_; }

  private:
    void LayOutText();
    void DrawText(cairo_t* cr) const;

    const Description& d_;
    double w_, h_, dpi_;
    double fw_, fh_;  // size of the text frame
    uint32_t index_;
    std::vector<Point> marks_;
    std::vector<TextLine> lines_;
    std::vector<ColourBlock> blocksPx_;
    std::vector<Speck> specks_;
    std::vector<Drawing> drawings_;
    std::vector<PatchBar> patchBars_;
    std::unique_ptr<FormLayout> form_;
    CardLayout card_;
    std::shared_ptr<const OmrLayout> omr_;  // shared: the destructor needs no full type
    struct Text;
    Text* text_ = nullptr;
};

}  // namespace synth
