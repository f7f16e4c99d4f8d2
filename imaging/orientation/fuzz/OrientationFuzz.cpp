// libFuzzer entry of the orientation hook: the first bytes choose the page's size, depth, stride,
// resolution, mode, angle type and area; the rest are its pixels (repeated to fill the rows).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "orientation/AOMain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    const long depths[] = {1, 8, 24, 32};
    const long mode = data[7] % 9, type = data[8] % 2;
    // Mode 6 sweeps 52 bands over every block: a dithered 800 x 800 page takes minutes under the fuzzer's
    // instrumentation, so its pages stay within 160 x 160.
    const long side = mode == 6 ? 160 : 200, big = mode == 6 ? 0 : 200;
    const long w = 1 + data[0] % side + big * (data[1] % 4), h = 1 + data[2] % side + big * (data[3] % 4);
    const long bits = depths[data[4] % 4];
    const long row = bits == 1 ? (w + 7) / 8 : w * bits / 8;
    const long bytes = row + data[5] % 16;
    const long dpi = 75 + 25 * (data[6] % 40);
    const long area[4] = {data[9] * 4L - 100, data[10] * 4L - 100, data[11] * 4L, data[9] * 3L};
    std::vector<uint8_t> page(static_cast<size_t>(bytes * (h - 1) + row));
    const uint8_t* pixels = data + 12;
    const size_t n = size - 12;
    for (size_t i = 0; i < page.size(); ++i) page[i] = n == 0 ? 255 : pixels[i % n];
    long angle = 0;
    DetectAngle(page.data(), &angle, bits, w, h, bytes, dpi, nullptr, nullptr, type, mode, area[0], area[1],
                area[2], area[3]);
    return 0;
}
