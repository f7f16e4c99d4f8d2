// A page made band by band: background, documents with 4 x 4 supersampled edges and their surface,
// their Cairo-drawn content, the sensor's faults, then the output mode. Levels are 0 to 255 floats until the
// output turns them to 8 bits (rounded), 16 bits (x 257, big-endian) or 1 bit (set = ink, below half).
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "PageImpl.h"
#include "Post.h"

namespace synth {

namespace {

Geometry OwnGeometry(const Description& d) {
    return {d.dpi, uint32_t(std::max(1.0, std::round(d.width * d.dpi))),
            uint32_t(std::max(1.0, std::round(d.height * d.dpi))), d.mode};
}

void CheckGeometry(const Geometry& g) {
    if (!(g.dpi > 0) || g.width == 0 || g.height == 0 || g.width > (1u << 18) || g.height > (1u << 22)) {
        throw std::invalid_argument("size: the page must be 1 to 262144 pixels wide and 1 to 4194304 high");
    }
}

}  // namespace

Page::Impl::Impl(Description desc, const Geometry& geometry) : d(std::move(desc)), g(geometry) {
    CheckGeometry(g);
    sensor = LayoutOf(d, g);
    places.reserve(d.documents.size());  // surfaces keep references to their places
    for (size_t i = 0; i < d.documents.size(); ++i) {
        places.emplace_back(d.documents[i], g.dpi, g.width, d.rear);
        contents.push_back(std::make_unique<DocumentContent>(d, places.back().Width(), places.back().Height(),
                                                             g.dpi, uint32_t(i)));
        edges.push_back(std::make_unique<DocumentEdges>(d, places.back(), g.dpi, uint32_t(i)));
        surfaces.push_back(
            std::make_unique<DocumentSurface>(d, places.back(), *edges.back(), g.dpi, uint32_t(i)));
        masks = masks || contents.back()->HasInk() || contents.back()->HasForm();
    }
}

size_t Page::Impl::BytesPerRow() const {
    switch (g.mode) {
        case Mode::Bitonal:
            return (size_t(g.width) + 7) / 8;
        case Mode::Gray8:
            return g.width;
        case Mode::Gray16:
            return size_t(g.width) * 2;
        case Mode::Rgb8:
            return size_t(g.width) * 3;
        case Mode::Rgb16:
            return size_t(g.width) * 6;
    }
    return 0;
}

bool Page::Impl::Read(uint32_t rows, uint8_t* out, uint8_t* ink, uint8_t* form, uint8_t* rule) {
    if (rows > g.height - next) return false;
    size_t bpr = BytesPerRow();
    for (uint32_t i = 0; i < rows; ++i, ++next) {
        uint32_t top = next / kBandRows * kBandRows;
        if (top != bandTop_) RenderBand(top);
        std::memcpy(out + size_t(i) * bpr, band_.data() + size_t(next - top) * bpr, bpr);
        uint8_t* maskOut[3] = {ink, form, rule};
        const std::vector<uint8_t>* maskBand[3] = {&inkMask_, &formMask_, &ruleMask_};
        for (int m = 0; m < 3; ++m) {
            if (!maskOut[m]) continue;
            uint8_t* to = maskOut[m] + size_t(i) * g.width;
            if (masks) {
                std::memcpy(to, maskBand[m]->data() + size_t(next - top) * g.width, g.width);
            } else {
                std::memset(to, 0, g.width);
            }
        }
    }
    return true;
}

void Page::Impl::RenderBand(uint32_t top) {
    uint32_t rows = std::min(kBandRows, g.height - top);
    size_t rowFloats = size_t(g.width) * 3;
    std::vector<float> rgb(rowFloats * rows);
    std::vector<float> cover(g.width);
    for (uint32_t r = 0; r < rows; ++r) {
        float* row = rgb.data() + r * rowFloats;
        uint32_t y = top + r;
        BackgroundRow(d, g, sensor, y, row);
        for (const auto& e : edges) {
            if (e->HasShadow()) e->ShadowRow(y, g.width, row);
        }
        for (size_t k = 0; k < places.size(); ++k) {
            uint32_t first = 0, last = 0;
            std::fill(cover.begin(), cover.end(), 0.0f);
            places[k].AddRowCoverage(y, cover, first, last);
            surfaces[k]->Row(y, cover, first, last, row);
        }
    }
    DrawContent(top, rows, rgb);
    for (uint32_t r = 0; r < rows; ++r) SensorRow(d, g, sensor, top + r, rgb.data() + r * rowFloats);
    if (HasPost(d)) PostProcess(d, g, top, rows, rgb);
    size_t bpr = BytesPerRow();
    band_.assign(bpr * rows, 0);
    for (uint32_t r = 0; r < rows; ++r) Quantise(rgb.data() + r * rowFloats, band_.data() + r * bpr);
    bandTop_ = top;
}

// Each document's content, drawn layer by layer in its frame into transparent bands and laid over the
// band's pixels in the order Under, Form, Ink; the masks come from the Form, Rules and Ink layers.
void Page::Impl::DrawContent(uint32_t top, uint32_t rows, std::vector<float>& rgb) {
    const Layer order[4] = {Layer::Under, Layer::Form, Layer::Rules, Layer::Ink};
    cairo_surface_t* surface[4] = {};
    cairo_t* cr[4] = {};
    for (size_t k = 0; k < places.size(); ++k) {
        uint32_t docTop = 0, docBottom = 0;
        places[k].RowSpan(g.height, docTop, docBottom);
        if (docBottom <= top || docTop >= top + rows) continue;
        auto m = places[k].Matrix();
        cairo_matrix_t matrix;
        cairo_matrix_init(&matrix, m[0], m[1], m[2], m[3], m[4], m[5] - top);
        for (int l = 0; l < 4; ++l) {
            if (!contents[k]->Draws(order[l]) || (order[l] == Layer::Rules && !masks)) continue;
            if (!surface[l]) {
                surface[l] = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(g.width), int(rows));
                cr[l] = cairo_create(surface[l]);
                cairo_set_antialias(cr[l], CAIRO_ANTIALIAS_GRAY);
                cairo_set_source_rgb(cr[l], 0, 0, 0);
            }
            cairo_save(cr[l]);
            cairo_set_matrix(cr[l], &matrix);
            cairo_rectangle(cr[l], 0, 0, places[k].Width(), places[k].Height());
            cairo_clip(cr[l]);
            contents[k]->Draw(cr[l], order[l]);
            cairo_restore(cr[l]);
        }
    }
    const unsigned char* data[4] = {};
    int stride[4] = {};
    for (int l = 0; l < 4; ++l) {
        if (!surface[l]) continue;
        cairo_surface_flush(surface[l]);
        data[l] = cairo_image_surface_get_data(surface[l]);
        stride[l] = cairo_image_surface_get_stride(surface[l]);
    }
    if (masks) {
        inkMask_.assign(size_t(g.width) * rows, 0);
        formMask_.assign(size_t(g.width) * rows, 0);
        ruleMask_.assign(size_t(g.width) * rows, 0);
    }
    auto pixel = [&](int l, uint32_t r, uint32_t x) {
        return data[l] ? reinterpret_cast<const uint32_t*>(data[l] + size_t(r) * size_t(stride[l]))[x] : 0u;
    };
    for (uint32_t r = 0; r < rows; ++r) {
        float* row = rgb.data() + size_t(r) * g.width * 3;
        for (uint32_t x = 0; x < g.width; ++x) {
            float alpha[4] = {};
            for (int l = 0; l < 4; ++l) {
                uint32_t v = pixel(l, r, x);
                alpha[l] = float(v >> 24) / 255.0f;
                if (order[l] == Layer::Rules || alpha[l] == 0) continue;
                float keep = 1.0f - alpha[l];
                row[3 * x] = row[3 * x] * keep + float((v >> 16) & 0xff);
                row[3 * x + 1] = row[3 * x + 1] * keep + float((v >> 8) & 0xff);
                row[3 * x + 2] = row[3 * x + 2] * keep + float(v & 0xff);
            }
            if (masks) {
                size_t at = size_t(r) * g.width + x;
                inkMask_[at] = uint8_t(std::lround(255 * alpha[3]));
                formMask_[at] = uint8_t(std::lround(255 * alpha[1] * (1 - alpha[3])));
                ruleMask_[at] = uint8_t(std::lround(255 * alpha[2]));
            }
        }
    }
    for (int l = 0; l < 4; ++l) {
        if (!surface[l]) continue;
        cairo_destroy(cr[l]);
        cairo_surface_destroy(surface[l]);
    }
}

void Page::Impl::Quantise(const float* rgb, uint8_t* out) const {
    auto level8 = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 255.0f))); };
    auto level16 = [](float v, uint8_t* o) {
        auto w = uint32_t(std::lround(std::clamp(v, 0.0f, 255.0f) * 257.0f));
        o[0] = uint8_t(w >> 8);
        o[1] = uint8_t(w);
    };
    for (uint32_t x = 0; x < g.width; ++x) {
        const float* p = rgb + 3 * size_t(x);
        switch (g.mode) {
            case Mode::Bitonal:
                if (Luma(p) < 127.5f) out[x / 8] |= uint8_t(0x80u >> (x % 8));
                break;
            case Mode::Gray8:
                out[x] = level8(Luma(p));
                break;
            case Mode::Gray16:
                level16(Luma(p), out + 2 * size_t(x));
                break;
            case Mode::Rgb8:
                for (int c = 0; c < 3; ++c) out[3 * size_t(x) + c] = level8(p[c]);
                break;
            case Mode::Rgb16:
                for (int c = 0; c < 3; ++c) level16(p[c], out + 6 * size_t(x) + 2 * c);
                break;
        }
    }
}

Page::Page(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Page::~Page() = default;

std::unique_ptr<Page> Page::FromKeywords(const std::vector<std::string>& keywords) {
    Description d = ParseKeywords(keywords);
    Geometry g = OwnGeometry(d);
    return std::unique_ptr<Page>(new Page(std::make_unique<Impl>(std::move(d), g)));
}

std::unique_ptr<Page> Page::FromKeywords(const std::vector<std::string>& keywords, const Geometry& imposed) {
    Description d = ParseKeywords(keywords, imposed.dpi);
    d.dpi = imposed.dpi;
    d.mode = imposed.mode;
    return std::unique_ptr<Page>(new Page(std::make_unique<Impl>(std::move(d), imposed)));
}

const Geometry& Page::geometry() const {
    return impl_->g;
}
size_t Page::BytesPerRow() const {
    return impl_->BytesPerRow();
}
bool Page::ReadRows(uint32_t rows, uint8_t* out) {
    return impl_->Read(rows, out);
}
bool Page::ReadRows(uint32_t rows, uint8_t* out, uint8_t* ink, uint8_t* form, uint8_t* rule) {
    return impl_->Read(rows, out, ink, form, rule);
}
bool Page::HasMasks() const {
    return impl_->masks;
}
uint32_t Page::RowsLeft() const {
    return impl_->g.height - impl_->next;
}
std::string Page::TruthJson() const {
    return impl_->Truth();
}

}  // namespace synth
