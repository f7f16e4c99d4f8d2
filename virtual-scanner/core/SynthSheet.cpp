/*
 * Serves the rows of a generated page in order or again from any earlier row, and lets later
 * sources of the same page in this process reuse the finished bytes. The SynthSource constructor
 * settles the geometry, starts the generator and looks in RenderedPages; on a miss, Row renders
 * bands and KeepBand collects them until the page is whole and can be shared. Only the shared
 * store is locked; a source's own band and kept rows are not.
 */
#include "SynthSheet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace vscan {

namespace {

constexpr uint32_t kBandRows = 64;

synth::Mode ModeOfBits(uint32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1:
            return synth::Mode::Bitonal;
        case 16:
            return synth::Mode::Gray16;
        case 24:
            return synth::Mode::Rgb8;
        case 48:
            return synth::Mode::Rgb16;
        default:
            return synth::Mode::Gray8;
    }
}

// For these depths the generator's width is a pixel count. Any other depth renders as 8-bit gray,
// one sample per byte, so its width has to be the byte length of the line.
bool PixelsOfBits(uint32_t bitsPerPixel) {
    return bitsPerPixel == 1 || bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 24 ||
           bitsPerPixel == 48;
}

// Whole generated pages of this process by their keywords and geometry, at most kBytes in all (the
// oldest leaves first): a twin scanner fed the same sheets reads them instead of rendering them again.
class RenderedPages {
  public:
    static constexpr size_t kBytes = size_t{256} << 20;

    static RenderedPages& Shared() {
        static RenderedPages pages;
        return pages;
    }

    std::shared_ptr<const Bytes> Find(const std::string& key) {
        std::lock_guard<std::mutex> hold(lock_);
        for (const auto& page : pages_)
            if (page.first == key) return page.second;
        return nullptr;
    }

    void Keep(const std::string& key, std::shared_ptr<const Bytes> page) {
        // A page above the limit would push out all others and then itself, so it is turned away
        // first.
        if (page->size() > kBytes) return;
        std::lock_guard<std::mutex> hold(lock_);
        // Two sources can render the same page side by side; the first copy stays, so bytes_
        // counts each key once.
        for (const auto& kept : pages_)
            if (kept.first == key) return;
        bytes_ += page->size();
        pages_.emplace_back(key, std::move(page));
        // Dropping an entry gives up only the store's reference; a source that still holds the
        // page keeps its bytes alive.
        while (bytes_ > kBytes) {
            bytes_ -= pages_.front().second->size();
            pages_.pop_front();
        }
    }

  private:
    std::mutex lock_;
    std::deque<std::pair<std::string, std::shared_ptr<const Bytes>>> pages_;
    size_t bytes_ = 0;
};

std::string PageKey(const std::vector<std::string>& keywords, const synth::Geometry& g) {
    std::string key = std::to_string(g.dpi) + " " + std::to_string(g.ydpi) + " " +
                      std::to_string(static_cast<int>(g.mode)) + " " + std::to_string(g.width) + " " +
                      std::to_string(g.height);
    // The NUL before each keyword keeps the lists "ab", "c" and "a", "bc" from sharing a key.
    for (const auto& k : keywords) key += '\0' + k;
    return key;
}

}  // namespace

void CheckSynthKeywords(const std::vector<std::string>& keywords) {
    // The page is built only to be thrown away: the generator's exception is the check.
    synth::Page::FromKeywords(keywords);
}

std::array<uint8_t, 3> SynthBackground(const std::vector<std::string>& keywords) {
    // The truth's "background": {"level": [R, G, B] or LEVEL, ...}.
    const std::string truth = OneLineJson(synth::Page::FromKeywords(keywords)->TruthJson());
    const char* const kLevel = "\"background\":{\"level\":";
    const size_t at = truth.find(kLevel);
    if (at == std::string::npos) throw std::runtime_error("the page's truth has no background level");
    const char* p = truth.c_str() + at + std::strlen(kLevel);
    const bool list = *p == '[';
    if (list) ++p;
    std::array<uint8_t, 3> rgb{};
    for (size_t c = 0; c < 3; ++c) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p) throw std::runtime_error("the page's truth has a bad background level");
        // Rounded, then held to a byte: 254.6 and 300 both give 255.
        rgb[c] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
        // A single level stands for all three channels.
        if (!list) return {rgb[0], rgb[0], rgb[0]};
        // Steps over the comma. A list with fewer than three numbers leaves p on its closing
        // bracket, where the next strtod reads nothing and the function throws.
        p = *end == ',' ? end + 1 : end;
    }
    return rgb;
}

std::string OneLineJson(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    bool inString = false, escaped = false;
    for (char c : json) {
        if (inString) {
            out += c;
            // The character after a backslash is taken as it is, so an escaped quote does not end
            // the string and the blanks after it are kept.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
            out += c;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            out += c;
        }
    }
    return out;
}

SynthSource::SynthSource(std::vector<std::string> keywords, const PageGeometry& window)
    : keywords_(std::move(keywords)), geometry_(window) {
    const std::unique_ptr<synth::Page> own = synth::Page::FromKeywords(keywords_);
    const synth::Geometry& g = own->geometry();
    // The page's own resolution down is used only when the window gives neither; a window with
    // just dpi 200 gets 200 both ways.
    if (geometry_.dpi <= 0) {
        geometry_.dpi = g.dpi;
        if (geometry_.ydpi <= 0) geometry_.ydpi = g.ydpi;
    }
    if (geometry_.ydpi <= 0) geometry_.ydpi = geometry_.dpi;
    // Needs ydpi settled above. A page of 3300 rows at 300 dpi becomes 2200 lines at 200.
    if (geometry_.lines == 0)
        geometry_.lines = static_cast<uint32_t>(std::lround(g.height * geometry_.ydpi / g.ydpi));
    imposed_.dpi = geometry_.dpi;
    imposed_.ydpi = geometry_.ydpi;
    imposed_.mode = ModeOfBits(geometry_.bitsPerPixel);
    imposed_.width = PixelsOfBits(geometry_.bitsPerPixel) ? geometry_.pixels
                                                          : static_cast<uint32_t>(geometry_.LineBytes());
    imposed_.height = geometry_.lines;
    // Runs even when the store has the page, because the truth is read from the page at the
    // imposed geometry.
    Restart();
    truth_ = OneLineJson(page_->TruthJson());
    key_ = PageKey(keywords_, imposed_);
    whole_ = RenderedPages::Shared().Find(key_);
    fromMemory_ = whole_ != nullptr;
}

void SynthSource::Restart() {
    page_ = synth::Page::FromKeywords(keywords_, imposed_);
    // Row and KeepBand mix LineBytes and BytesPerRow in their offsets, so the two must be equal.
    if (page_->BytesPerRow() != geometry_.LineBytes())
        throw std::logic_error("generated rows of " + std::to_string(page_->BytesPerRow()) + " bytes, not " +
                               std::to_string(geometry_.LineBytes()));
    band_.resize(page_->BytesPerRow() * kBandRows);
    // An empty band at row 0 makes the next Row call render from the top.
    bandY_ = bandRows_ = 0;
    rendered_.clear();
    // Room for the whole page at once, when it may be kept: no copying as it grows.
    if (geometry_.PageBytes() <= RenderedPages::kBytes) rendered_.reserve(geometry_.PageBytes());
}

void SynthSource::KeepBand() {
    const size_t bpr = page_->BytesPerRow();
    // rendered_ holds rows without a gap from row 0, so a band is added only when it starts right
    // where the kept rows end. A page over the limit keeps none.
    if (geometry_.PageBytes() > RenderedPages::kBytes || rendered_.size() != size_t{bandY_} * bpr) return;
    rendered_.insert(rendered_.end(), band_.begin(), band_.begin() + ptrdiff_t(size_t{bandRows_} * bpr));
    if (rendered_.size() < geometry_.PageBytes()) return;
    // From here on Row answers from whole_ and the generator is no longer read; fromMemory_ stays
    // false, as this source did the rendering.
    whole_ = std::make_shared<const Bytes>(std::move(rendered_));
    rendered_.clear();
    RenderedPages::Shared().Keep(key_, whole_);
}

// A pointer into the band lasts only until a later call renders another band over it.
const uint8_t* SynthSource::Row(uint32_t y) {
    if (y >= geometry_.lines) throw std::out_of_range("row past the generated page");
    if (whole_) return whole_->data() + size_t{y} * geometry_.LineBytes();
    // A row before the band: from the rows kept, else the page again from its top.
    if (y < bandY_ && rendered_.size() > size_t{y} * geometry_.LineBytes())
        return rendered_.data() + size_t{y} * geometry_.LineBytes();
    if (y < bandY_) Restart();
    // Bands are rendered in sequence, with none skipped. From a fresh start, row 130 of a long
    // enough page takes the bands at 0, 64 and 128, and the result is row 2 of the third.
    while (y >= bandY_ + bandRows_) {
        bandY_ += bandRows_;
        const uint32_t rows = std::min(kBandRows, page_->RowsLeft());
        if (rows == 0 || !page_->ReadRows(rows, band_.data()))
            throw std::runtime_error("the generated page ended early");
        bandRows_ = rows;
        KeepBand();
    }
    return band_.data() + size_t{y - bandY_} * page_->BytesPerRow();
}

}  // namespace vscan
