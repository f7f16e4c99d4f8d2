// Multistream output: the gray stream (document rendering, photo rendering or plain conversion) and the
// black-and-white stream (dynamic or fixed threshold, optionally G4-coded), appended to the stream list.
#include "threshold/MultiStream.h"

#include <optional>

#include "blankpage/BPstatistics.h"
#include "core/Convert.h"
#include "core/InputAsGray.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "grayquality/GrayQuality.h"
#include "threshold/DynamicThreshold.h"
#include "threshold/MultiStreamList.h"

namespace {

// Lets callers free their block and leave in one statement; the status is dropped when the caller
// passed no pointer.
long Failed(long* plStatus, long result, long status) {
    if (plStatus != nullptr) *plStatus = status;
    return result;
}

long Done(long* plStatus) {
    if (plStatus != nullptr) *plStatus = msNodeCount();
    return 0;
}

uint8_t* PageBlock(uint64_t bytes) {
    return static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, kAllocZeroFill));
}

// The gray stream of a 24-bit page into `gray`.
long RenderGray(const uint8_t* src, uint8_t* gray, NIDATA* pNi) {
    // Photo mode converts first and then renders in place, with gray as both input and output. Its
    // failures are all reported as ERR_LOWMEMORY, whereas the other calls hand back their own
    // result.
    NIDATA& ni = *pNi;
    switch (ni.OutImage.Gray.Mode) {
        case 0:
            return GrayDocument(src, gray, pNi, 0, 100, 100, 100);
        case 1: {
            long result = Color2Gray(gray, src, pNi);
            if (result == 0 && PhotoGray(gray, gray, ni.InImage.Pixel, ni.InImage.Line) != 0)
                result = ERR_LOWMEMORY;
            return result;
        }
        default:
            return Color2Gray(gray, src, pNi);
    }
}

// The black-and-white stream from `source` (the gray stream when `graySource`), G4-coded when `mayCode`.
long MakeBWStream(const uint8_t* source, bool graySource, bool mayCode, NIDATA* pNi, long* plStatus) {
    NIDATA& ni = *pNi;
    NIINIMAGE& in = ni.InImage;
    NIBWSETTING& bw = ni.OutImage.BW;
    // The derived row length is written back to the caller's settings, so later calls with the
    // same NIDATA find it set. 1700 pixels give 212 bytes and a stream width of 1696.
    if (bw.BytesPerLine == 0) bw.BytesPerLine = static_cast<uint16_t>(in.Pixel / 8);
    const uint32_t bytesPerLine = bw.BytesPerLine;
    const uint32_t width = bytesPerLine * 8;
    uint8_t* image = PageBlock(uint64_t{bytesPerLine} * in.Line);
    if (image == nullptr) return Failed(plStatus, ERR_LOWMEMORY, SS_LOWMEMORY);
    long result = 0;
    if (bw.Mode != 0) {
        long status = 0;
        std::optional<InputAsGray> asGray;
        // Held in an optional outside the if so that it lives through DoScanEye; it is destroyed
        // at the end of this branch, before the resolution is read for coding.
        if (graySource) asGray.emplace(in, in.Pixel);
        result = DoScanEye(image, source, pNi, in.Line, &status, 0);
    } else if (graySource || in.BitsPerPixel == 8) {
        // The gray stream has one byte per pixel and no row padding, hence in.Pixel as its row
        // length where the colour call passes in.BytesPerLine.
        result = Gray2BW(image, source, in.Line, in.Pixel, bytesPerLine, bw.BWThreshold, bw.BackgroundColor);
    } else {
        result = Color2BW(image, source, in.Line, in.BytesPerLine, bytesPerLine, bw.BWThreshold,
                          bw.BackgroundColor, bw.ColorFilter);
    }
    uint64_t coded = 0;
    if (result == 0 && mayCode && (bw.Compression == 1 || bw.Compression == 2)) {
        if (bw.Mode == 0) {
            ni.OutImage.ImageWidth = width;
            ni.OutImage.ImageHeight = in.Line;
        }
        uint32_t w = ni.OutImage.ImageWidth, h = ni.OutImage.ImageHeight;
        void* stream = image;
        result = SaveBWToG4Tiff(image, &w, &h, bytesPerLine, in.XRes, in.YRes, pNi, &stream);
        // Taken over before the result is tested, so the failure path frees the block the pointer
        // holds after coding, even if it was exchanged.
        image = static_cast<uint8_t*>(stream);
        // The size comes back split over three bytes: 1, 2 and 3 give 65536 + 512 + 3 = 66051. It
        // stays 0 for an uncoded stream.
        coded = (uint64_t{bw.G4SizeHighByte} << 16) | (uint64_t{bw.G4SizeMedianByte} << 8) | bw.G4SizeLowByte;
    }
    if (result != 0) {
        FreeMemory(image);
        return Failed(plStatus, result, SS_THRESHOLDFAIL);
    }
    // On success the list owns the image; until then each failure path has to free it here.
    if (!msAppendNode(image, width, in.Line, bytesPerLine, kStreamBW, coded)) {
        FreeMemory(image);
        return Failed(plStatus, ERR_LOWMEMORY, SS_LOWMEMORY);
    }
    return Done(plStatus);
}

}  // namespace

long DoMultiStream(const uint8_t* src, void* /*unused*/, NIDATA* pNi, long* plStatus) {
    msFreeMultiStreamList();
    NIDATA& ni = *pNi;
    const NIINIMAGE& in = ni.InImage;
    if (plStatus != nullptr) *plStatus = 0;
    // An 8-bit page ignores OutMode and, with mayCode false, also the Compression setting.
    if (in.BitsPerPixel == 8) return MakeBWStream(src, false, false, pNi, plStatus);
    if (in.BitsPerPixel != 24) return 0;
    const uint8_t* gray = nullptr;
    if ((ni.OutImage.OutMode & 2) != 0) {
        uint8_t* image = PageBlock(uint64_t{in.Pixel} * in.Line);
        if (image == nullptr) return Failed(plStatus, ERR_LOWMEMORY, SS_LOWMEMORY);
        const long result = RenderGray(src, image, pNi);
        if (result != 0) {
            FreeMemory(image);
            return Failed(plStatus, result, SS_THRESHOLDFAIL);
        }
        if (!msAppendNode(image, in.Pixel, in.Line, in.Pixel, kStreamGray)) {
            FreeMemory(image);
            return Failed(plStatus, ERR_LOWMEMORY, SS_LOWMEMORY);
        }
        // Only borrowed from here on, as the list owns the block. If the black-and-white stream
        // fails later, the gray one stays listed until it is fetched or the next call releases it.
        gray = image;
    }
    if ((ni.OutImage.OutMode & 1) == 0) return Done(plStatus);
    // The gray stream can stand in for the page only when both outputs use the same colour filter;
    // otherwise the threshold must start from the colour pixels.
    const bool fromGray = gray != nullptr && ni.OutImage.Gray.ColorFilter == ni.OutImage.BW.ColorFilter;
    return MakeBWStream(fromGray ? gray : src, fromGray, true, pNi, plStatus);
}
