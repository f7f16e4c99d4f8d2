/*
 * Drives the crop layer twice with one input: first as a page stored in strips under an id and
 * fetched strip by strip, then as a single whole-page call. A byte from the middle of the input
 * picks output form, quality and flags for both runs; a byte a third of the way in picks the edge
 * clean-up of the second. The header is read first, since the picture size bounds the work and the
 * bit depth sets up the second run. A failure in the stored run does not stop the whole-page run.
 */
#include "JpegCropFuzz.h"

#include "core/Memory.h"
#include "include/Lumetra.h"
#include "jpeg/JPGJpeg.h"
#include "jpeg/JPGLMJpegCrop.h"

namespace {

constexpr long kMaxPixels = 1L << 22;
// Ends the output loop even if the status goes on reporting more strips.
constexpr int kMaxOutputCalls = 64;

}  // namespace

JpegCropFuzzResult JpegCropFuzzOne(const uint8_t* data, size_t size) {
    JpegCropFuzzResult r{0, 0, 0};
    if (size == 0) return r;
    long bits = 0, width = 0, height = 0, status = 0;
    const long header = jpgGetJFIFImageInfo(data, size, &bits, &width, &height, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, &status);
    // A product of exactly 4194304, such as 2048 x 2048, still goes on. On this early return
    // output keeps its 0, as no page was stored.
    if (header != 0 || width * height > kMaxPixels) {
        r.input = r.whole = header != 0 ? header : static_cast<long>(ERR_NOTSUPPORT);
        return r;
    }
    const uint8_t pick = data[size / 2];
    const bool jpegOut = (pick & 1) != 0;
    const uint8_t quality = static_cast<uint8_t>(pick & 0x7F);  // bit 6 makes some invalid
    // A pick of 0x0B gives JPEG output, quality 11, code 5 and, through bit 3, automatic crop.
    const long code = (pick >> 1) % 6;

    uint8_t id = 0;
    jpgLMAssignedImageId(&id, &status);
    // A failed first strip skips the second, and the nonzero r.input then also bars the finish and
    // output steps below.
    for (int k = 0; k < 2 && r.input == 0; ++k) {
        r.input = jpgLMSetInput(&id, 0, 1, (pick >> 7) & 1, 0, jpegOut ? 1 : 0, quality, data, size, 0, 0, 0,
                                0, 0, 0, 0, &status);
    }
    if (r.input == 0) r.input = jpgLMFinishInput(&id, 0, jpegOut ? 1 : 0, quality, &status);
    if (r.input == 0) {
        NIDATA ni{};
        ni.InImage.ScanType = 1;
        ni.OutImage.InternalUse = id;
        ni.OutImage.AutoCrop = static_cast<uint8_t>((pick >> 3) & 1);
        ni.OutImage.OutMode =
            static_cast<uint16_t>(code == 2 ? LM_MODE_RGBX : (code == 5 ? LM_MODE_XRGB : 4));
        ni.OutImage.Gray.Compression = ni.OutImage.Color.Compression = jpegOut ? 2 : 0;
        ni.OutImage.Gray.JPEGQuality = ni.OutImage.Color.JPEGQuality = quality;
        for (int call = 0; call < kMaxOutputCalls; ++call) {
            // Reset for each call, so that FreeMemory gets what this call returned and not an
            // earlier strip.
            void* out = nullptr;
            unsigned long outSize = 0;
            long lines = 0;
            r.output = jpgLMJpegCropStrip(0, nullptr, 0, 0, &out, &outSize, &lines, &ni, nullptr, &status);
            FreeMemory(out);
            if (r.output != 0 || status != SS_MORESTRIPS) break;
        }
    }
    // Runs after failed input too, so that the id is not still taken when the next input arrives.
    jpgLMReset(&id, 0);

    NIDATA whole{};
    whole.InImage.ScanType = 1;
    whole.InImage.ScanMode = static_cast<uint8_t>(0x80 | (bits == 8 ? 2 : 4));
    whole.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
    // Gives 1 to 64, so the resolution is not zero.
    whole.InImage.YRes = static_cast<uint16_t>(1 + (pick >> 2));
    whole.OutImage.AutoCrop = static_cast<uint8_t>((pick >> 3) & 1);
    // Code 5 falls back to 4 here, while the stored page above turns it into LM_MODE_XRGB.
    whole.OutImage.OutMode = static_cast<uint16_t>(code == 2 ? LM_MODE_RGBX : 4);
    whole.OutImage.Gray.Compression = whole.OutImage.Color.Compression = jpegOut ? 2 : 0;
    whole.OutImage.Gray.JPEGQuality = whole.OutImage.Color.JPEGQuality = quality;
    // The whole page also goes through the automatic, torn-edge and card clean-ups of a raw output.
    const uint8_t edge = data[size / 3];
    const uint8_t cleanups[6] = {0,
                                 EDGE_AUTOMODE,
                                 EDGE_AUTOMODE | EDGE_AUTOTEARMODE,
                                 EDGE_TAIWANIDCARD,
                                 EDGE_TAIWANIDCARDBORDER,
                                 EDGE_TAIWANIDCARD | EDGE_AUTOMODE};
    // An edge byte of 100 picks entry 4, EDGE_TAIWANIDCARDBORDER, with the edge values 100, 50, 25
    // and 12.
    whole.OutImage.EdgeCleanup = cleanups[edge % 6];
    whole.OutImage.Edge = NIEDGE{edge, static_cast<uint16_t>(edge >> 1), static_cast<uint16_t>(edge >> 2),
                                 static_cast<uint16_t>(edge >> 3)};
    void* out = nullptr;
    unsigned long outSize = 0;
    r.whole = jpgLMJpegCrop(0, (pick >> 7) & 1, const_cast<uint8_t*>(data), size, nullptr, 0, 0, &out,
                            &outSize, &whole, nullptr, &status);
    FreeMemory(out);
    return r;
}
