#include "OcrTextLayer.h"

#include <FreeImage.h>

#include <cstdint>
#include <vector>

#include "DSOcrEngine.h"
#include "OFD.h"

namespace {

int luma(const RGBQUAD& c) {
    return 299 * c.rgbRed + 587 * c.rgbGreen + 114 * c.rgbBlue;
}

}  // namespace

void addOcrTextLayer(DSOcrEngine& engine, _OFD_LAYER* layer, FIBITMAP* page, float widthMm, float heightMm) {
    const int w = static_cast<int>(FreeImage_GetWidth(page));
    const int h = static_cast<int>(FreeImage_GetHeight(page));
    const int bpp = static_cast<int>(FreeImage_GetBPP(page));
    const size_t pitch = FreeImage_GetPitch(page);
    if (w <= 0 || h <= 0 || pitch == 0 || static_cast<size_t>(h) > SIZE_MAX / pitch) return;
    const RGBQUAD* pal = FreeImage_GetPalette(page);
    const bool invert = bpp == 1 && pal && luma(pal[1]) > luma(pal[0]);
    std::vector<unsigned char> rows(static_cast<size_t>(h) * pitch);
    for (int k = 0; k < h; ++k) {
        const BYTE* src = FreeImage_GetScanLine(page, h - 1 - k);
        unsigned char* dst = rows.data() + static_cast<size_t>(k) * pitch;
        for (size_t i = 0; i < pitch; ++i) dst[i] = invert ? static_cast<unsigned char>(~src[i]) : src[i];
    }
    engine.set_image_data(rows.data(), w, h, bpp, static_cast<int>(pitch), 1);
    std::vector<unsigned char>().swap(rows);
    engine.recognize();
    const int lines = engine.get_lines_num();
    for (int l = 0; l < lines; ++l) {
        int count = 0;
        if (!engine.get_line_info_ex(l, nullptr, count) || count <= 0) continue;
        std::vector<OCR_CHAR> chars(static_cast<size_t>(count));
        if (!engine.get_line_info_ex(l, chars.data(), count)) continue;
        for (const OCR_CHAR& c : chars) {
            const float x = static_cast<float>(static_cast<double>(c.left) / w * widthMm);
            const float y = static_cast<float>(static_cast<double>(c.top) / h * heightMm);
            const float bw = static_cast<float>(static_cast<double>(c.right - c.left) / w * widthMm);
            const float bh = static_cast<float>(static_cast<double>(c.bottom - c.top) / h * heightMm);
            _OFD_TEXTOBJECT* text = OFD_Layer_AddTextObject(layer);
            OFD_PageObject_SetBoundary(text, x, y, bw, bh);
            OFD_TextObject_SetFontName(text, L"宋体");
            OFD_TextObject_SetFontSize(text, bh);
            OFD_PageObject_SetFillColor(text, 0);
            OFD_TextObject_SetWeight(text, 0);
            const OFD_CHARINFO info{c.code, 0, bh};
            OFD_TextObject_SetCharInfos(text, &info, 1);
        }
    }
}
