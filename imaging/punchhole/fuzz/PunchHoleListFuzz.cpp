/*
 * Decodes a byte string into a page, its description and a list of hole boxes, runs
 * PunchHoleRepair on them once and checks what it hands back. Input supplies the drawn values, so
 * the order of the draws is the input format: moving one gives a saved input another meaning. The
 * page is drawn before the list, so an input that ends within the page leaves the four counts at 0
 * and the coordinates at -100. A broken expectation ends in abort, which the fuzzer reports as a
 * crash.
 */
#include "PunchHoleListFuzz.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "core/Memory.h"
#include "include/Lumetra.h"

namespace {

// Bytes of the input in order; zeros once they run out.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t word() {
        // Read in a statement of its own because the operands of | have no fixed order; two calls
        // in one expression could swap the bytes.
        const uint16_t low = next();
        return static_cast<uint16_t>(low | next() << 8);
    }
    // A signed coordinate around the page, beyond its edges too.
    int32_t coordinate() { return static_cast<int32_t>(word() % 700) - 100; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

template <typename T>
T* Array(size_t bytes) {
    return static_cast<T*>(AllocateMemory(nullptr, bytes, kAllocZeroFill));
}

}  // namespace

long PunchHoleListFuzzOne(const uint8_t* data, size_t size) {
    Input in(data, size);
    const bool colour = (in.next() & 1) != 0;
    const uint32_t width = 1 + in.word() % 480, height = 1 + in.word() % 480;
    // 50 to 1200 dpi, now and then 0.
    const uint16_t pick = in.word();
    const auto dpi = static_cast<uint16_t>(pick % 97 == 0 ? 0 : 50 + pick % 1151);
    const size_t bytes = size_t(width) * height * (colour ? 3 : 1);
    std::vector<uint8_t> page(bytes);
    // Once the input is used up next() gives 0, and the XOR still leaves the pattern i * 37 modulo
    // 256 instead of a flat page.
    for (size_t i = 0; i < bytes; ++i) page[i] = static_cast<uint8_t>(in.next() ^ (i * 37));

    PunchHoleList list{};
    // Room for the 128 entries that the loops below write: 16 bytes for a box, 32 for a double
    // one.
    list.pSquareHole = Array<HoleBox>(2048);
    list.pCircleHole = Array<HoleBox>(2048);
    list.pEllipseHole = Array<HoleBox>(2048);
    list.pDoublePunchHole = Array<DoubleHoleBox>(4096);
    // Counts around the limits, one array sometimes missing.
    auto count = [&] { return static_cast<int32_t>(in.next() % 140) - (in.next() == 255 ? 200 : 0); };
    list.nSquareHole = count();
    list.nCircleHole = count();
    list.nEllipseHole = count();
    list.nDoublePunchHole = count();
    for (HoleBox* boxes : {list.pSquareHole, list.pCircleHole, list.pEllipseHole})
        for (int i = 0; i < 128; ++i)
            boxes[i] = HoleBox{in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate()};
    for (int i = 0; i < 128; ++i)
        list.pDoublePunchHole[i] =
            DoubleHoleBox{in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate(),
                          in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate()};
    HoleBox* missing = nullptr;
    // The circle count stays as drawn while its array becomes null. The swap keeps the pointer in
    // missing, so the array is still released at the end.
    if (in.next() == 7) std::swap(missing, list.pCircleHole);

    NIDATA ni{};
    ni.InImage.Pixel = width;
    ni.InImage.Line = height;
    ni.InImage.ScanMode = colour ? LM_MODE_RGB : LM_MODE_GRAY;
    ni.InImage.BitsPerPixel = colour ? 24 : 8;
    ni.InImage.BytesPerLine = width * (colour ? 3 : 1);
    ni.InImage.XRes = ni.InImage.YRes = dpi;
    ni.InImage.BackgroundColor = in.next();
    void* out = nullptr;
    long status = 0;
    const long r = PunchHoleRepair(page.data(), &out, &ni, nullptr, &status, &list);
    if (r == 0) {
        // A repair releases the arrays and hands back a page.
        if (out == nullptr || list.pSquareHole != nullptr || list.pDoublePunchHole != nullptr) std::abort();
        // The whole page is readable (the sanitizer checks the last byte).
        volatile uint8_t last = static_cast<uint8_t*>(out)[bytes - 1];
        (void)last;
    } else if (out != nullptr) {
        std::abort();
    }
    FreeMemory(out);
    FreeMemory(missing);
    FreeMemory(list.pSquareHole);
    FreeMemory(list.pCircleHole);
    FreeMemory(list.pEllipseHole);
    FreeMemory(list.pDoublePunchHole);
    return r;
}
