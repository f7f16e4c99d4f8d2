/*
 * Writes a decoded image's size, depth and resolution into the caller's block and derives sample
 * count and colour mode from the depth.
 */
#include "jpeg/JPGDecodedImage.h"

void jpgDescribeDecoded(NIDATA& ni, long bits, long width, long height, long bytesPerLine, long xRes,
                        long yRes) {
    NIINIMAGE& in = ni.InImage;
    in.BitsPerPixel = static_cast<uint8_t>(bits);
    in.Pixel = static_cast<uint32_t>(width);
    in.Line = static_cast<uint32_t>(height);
    in.BytesPerLine = static_cast<uint32_t>(bytesPerLine);
    ni.OutImage.ImageWidth = in.Pixel;
    ni.OutImage.ImageHeight = in.Line;
    // A resolution of 0 or less leaves the caller's value in place.
    if (xRes > 0) in.XRes = static_cast<uint16_t>(xRes);
    if (yRes > 0) in.YRes = static_cast<uint16_t>(yRes);
    uint8_t mode = in.ScanMode & LM_MODE_MASK;
    if (bits == 8) {
        in.SamplePerPixel = 1;
        mode = LM_MODE_GRAY;
    } else if (bits == 24) {
        in.SamplePerPixel = 3;
        mode = LM_MODE_RGB;
    } else if (bits == 32) {
        in.SamplePerPixel = 4;
        mode = static_cast<uint8_t>(ni.OutImage.OutMode & LM_MODE_MASK);
    }
    // Only LM_MODE_JPEG and the mode bits survive; depths other than 8, 24 and 32 keep the
    // previous mode.
    in.ScanMode = static_cast<uint8_t>((in.ScanMode & LM_MODE_JPEG) | mode);
}
