/*
 * Turns a byte string into a small synthetic page and a matching parameter block, then runs one
 * crop entry point on them. A single cursor feeds each step in turn: entry, mode, page geometry,
 * block fields, then extra arguments. Inserting or reordering a read therefore changes what
 * existing inputs mean. Results are judged only by invariants on output pointers, the busy flag
 * and memory use, never by the pixels produced.
 */
#include "CropEntryFuzz.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/Memory.h"
#include "crop/CDCCropDeskewCont.h"
#include "include/Lumetra.h"

namespace {

// Bytes of the input in order; zeros once they run out.
class Bytes {
  public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t word() { return static_cast<uint16_t>(next() | next() << 8); }
    size_t left() const { return size_ - at_; }
    // Peeks without moving the cursor, so bytes read through here are still delivered by next()
    // later.
    const uint8_t* rest() const { return data_ + at_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// stride counts bytes per row and is at least width * bytes; px may be longer than height *
// stride.
struct Page {
    int64_t width = 0, height = 0, stride = 0;
    int bytes = 1;
    std::vector<uint8_t> px;
};

// A dark or light background with a slanted paper rectangle, the rest of the input laid over it.
Page Draw(Bytes& in, int bytes) {
    Page p;
    p.bytes = bytes;
    p.width = 60 + in.next() % 200;
    p.height = 60 + in.next() % 200;
    p.stride = p.width * bytes + in.next() % 8;
    const int bg = in.next(), paper = in.next();
    // Tenths of a degree turned into radians: byte 178 gives 50 * 0.1 = 5 degrees, and the range
    // is -12.8 to 12.7.
    const double angle = (static_cast<int>(in.next()) - 128) * 0.1 * 0.01745329;
    const double cx = p.width * (0.3 + in.next() / 640.0), cy = p.height * (0.3 + in.next() / 640.0);
    // Half sizes reach about 0.46 of the page, so an off-centre paper can run past the border; the
    // loop below visits page pixels only, which clips it.
    const double hw = p.width * (0.1 + in.next() / 700.0), hh = p.height * (0.1 + in.next() / 700.0);
    const double c = std::cos(angle), s = std::sin(angle);
    // Room for strides and 4-byte pixels that the block may claim beyond the drawn ones.
    p.px.assign(static_cast<size_t>(p.height * (p.width * 4 + 16)), static_cast<uint8_t>(bg));
    for (int64_t y = 0; y < p.height; ++y)
        for (int64_t x = 0; x < p.width; ++x) {
            // Rotates the pixel's offset from the centre into the paper's own axes, where the
            // slanted rectangle becomes two plain range tests.
            const double u = (x - cx) * c + (y - cy) * s, v = (y - cy) * c - (x - cx) * s;
            if (std::fabs(u) <= hw && std::fabs(v) <= hh)
                std::memset(&p.px[static_cast<size_t>(y * p.stride + x * bytes)], paper,
                            static_cast<size_t>(bytes));
        }
    const size_t n = std::min(in.left(), p.px.size());
    // The step of 7 spreads the noise over more rows, and the modulo keeps it inside the buffer.
    // The cursor does not advance, so the same bytes also fill the block.
    for (size_t i = 0; i < n; ++i) p.px[i * 7 % p.px.size()] ^= in.rest()[i];
    return p;
}

NIDATA Block(Bytes& in, const Page& p, uint8_t mode) {
    NIDATA ni;
    // Fields not assigned below reach the entry points as zero.
    std::memset(&ni, 0, sizeof ni);
    std::memcpy(ni.Model, in.next() & 1 ? "0A1B04C5" : "00000000", 8);
    static const uint16_t kDpi[] = {0, 50, 100, 150, 200, 300, 600, 75};
    ni.InImage.ScanType = static_cast<uint8_t>(in.next() % 5);
    ni.InImage.ScanMode = mode;
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(p.bytes * 8);
    ni.InImage.SamplePerPixel = static_cast<uint8_t>(p.bytes);
    ni.InImage.Pixel = static_cast<uint32_t>(p.width);
    ni.InImage.Line = static_cast<uint32_t>(p.height);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(p.stride);
    // One byte picks both resolutions independently: 20 gives index 4 for X (200) and index 2 for
    // Y (100). Zero and unequal values are possible.
    const uint8_t d = in.next();
    ni.InImage.XRes = kDpi[d & 7];
    ni.InImage.YRes = kDpi[(d >> 3) & 7];
    ni.InImage.CurPages = static_cast<uint16_t>(1 + in.next() % 4);
    ni.InImage.BackgroundColor = in.next();
    ni.OutImage.AutoCrop = in.next();
    ni.OutImage.Rotate = static_cast<uint8_t>(in.next() % 7);
    ni.OutImage.EdgeCleanup = in.next();
    ni.OutImage.Edge = {static_cast<uint16_t>(in.next()), static_cast<uint16_t>(in.next()),
                        static_cast<uint16_t>(in.next()), static_cast<uint16_t>(in.next())};
    // The inner cast makes the offsets signed: byte 255 becomes -1, and the range is -128 to 127.
    ni.OutImage.AdjCrop = {static_cast<int16_t>(static_cast<int8_t>(in.next())),
                           static_cast<int16_t>(static_cast<int8_t>(in.next())),
                           static_cast<int16_t>(static_cast<int8_t>(in.next())),
                           static_cast<int16_t>(static_cast<int8_t>(in.next()))};
    ni.OutImage.Gray.BackgroundColor = in.next();
    ni.OutImage.Color.BackgroundColorR = in.next();
    ni.OutImage.Color.BackgroundColorG = in.next();
    ni.OutImage.Color.BackgroundColorB = in.next();
    return ni;
}

// A trap still fires in builds that define NDEBUG, where assert would vanish.
void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void Release(void* block) {
    if (block != nullptr) FreeMemory(block);
}

}  // namespace

long CropEntryFuzzOne(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    const uint8_t entry = in.next() % 6;
    static const uint8_t kModes[] = {2, 4, 8, 16, 1, 0, 3, 0x82};
    const uint8_t mode = kModes[in.next() % 8];
    // The pixel size must follow the mode before drawing, because the stride and the block's bit
    // depth derive from it.
    const int bytes = mode == 4 ? 3 : (mode == 8 || mode == 16) ? 4 : 1;
    Page page = Draw(in, bytes);
    NIDATA ni = Block(in, page, mode);
    const uint32_t before = MemoryUsage_Current();
    void* out = nullptr;
    long status = 0, result = 0;
    DeskewCropDocInfo info{};
    switch (entry) {
        case 0:
            result = DeskewCrop(page.px.data(), &out, &ni, &info, &status);
            break;
        case 1: {
            long request = 0;
            result = DeskewCropCont(page.px.data(), &out, &ni, &info, &status, &request);
            // The image is fetched only after the first call succeeds, and the fetch's result then
            // replaces it.
            if (result >= 0) result = GetDeskewCropContImage(page.px.data(), &out, &ni, nullptr, &status, 0);
            break;
        }
        case 2:
            out = page.px.data();
            result = EdgeCleanup(page.px.data(), &out, &ni, nullptr, &status);
            Check(out == page.px.data() || out == nullptr);
            // Here out points at the page's vector, so it is cleared to keep Release from freeing
            // that memory.
            out = nullptr;
            break;
        case 3:
            result = SwitchBackground(page.px.data(), &out, &ni, &info, &status);
            break;
        case 4: {
            DetectAngleResult records[3] = {};
            void* des = records;
            // Between 1 and 3, so the stated capacity never exceeds the records array.
            long max = 1 + in.next() % 3;
            result = DeskewCropOnlyDetectAngle(page.px.data(), &des, &ni, &max, &status);
            Check(des == records);
            break;
        }
        default: {
            void* rear = nullptr;
            result = TaiwanIDCard(page.px.data(), in.next() & 1 ? page.px.data() : nullptr, &out, &rear, &ni,
                                  nullptr, &status);
            Release(rear);
            break;
        }
    }
    // Failed calls hand out nothing; a finished page leaves the engine idle.
    if (result < 0) Check(out == nullptr);
    Release(out);
    Check(!cdcIsRunning());
    // Usage may end below the starting figure but not above it; successful calls are not compared.
    if (result < 0) Check(MemoryUsage_Current() <= before);
    return result;
}
