// Text lines of a document, laid out with Pango in the document frame (pixels, v down).
#include "Content.h"

namespace synth {

struct DocumentContent::Text {};

DocumentContent::~DocumentContent() {
    delete text_;
}

void DocumentContent::LayOutText() {}

void DocumentContent::DrawText(cairo_t*) const {}

}  // namespace synth
