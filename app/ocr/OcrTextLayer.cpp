/*
 * Recognises a page and places its characters on an OFD layer. The page is copied into rows for
 * the engine, the characters are gathered line by line, and their boxes are mapped into the stored
 * page and scaled from pixels to millimetres. The caller starts and ends the engine; with one not
 * started there are no lines, and the layer stays as it was.
 */
#include "OcrTextLayer.h"

#include <optional>
#include <vector>

#include "DSOcrEngine.h"
#include "EngineRows.h"
#include "OFD.h"
#include "StoredPageBoxes.h"

void addOcrTextLayer(DSOcrEngine& engine, _OFD_LAYER* layer, FIBITMAP* page, float widthMm, float heightMm) {
    EngineRows page_rows;
    if (!engineRowsOf(page, page_rows)) return;
    const int w = page_rows.width;
    const int h = page_rows.height;
    engine.set_image_data(page_rows.rows.data(), w, h, page_rows.bpp, page_rows.pitch, 1);
    // Swapping with an empty vector frees the copy before recognition; clear() would keep its
    // capacity.
    std::vector<unsigned char>().swap(page_rows.rows);
    engine.recognize();
    std::vector<OCR_CHAR> chars;
    const int lines = engine.get_lines_num();
    for (int l = 0; l < lines; ++l) {
        int count = 0;
        // The call without a buffer only asks for the count, which sizes the buffer for the second
        // call.
        if (!engine.get_line_info_ex(l, nullptr, count) || count <= 0) continue;
        std::vector<OCR_CHAR> line(static_cast<size_t>(count));
        if (!engine.get_line_info_ex(l, line.data(), count)) continue;
        chars.insert(chars.end(), line.begin(), line.end());
    }
    const std::vector<std::optional<PixelBox>> boxes =
        StoredPageBoxes(page, engine.get_skew_angle()).map(chars);
    for (size_t k = 0; k < chars.size(); ++k) {
        if (!boxes[k]) continue;
        const PixelBox& b = *boxes[k];
        // The boxes hold doubles, so nothing is truncated: pixel 1240 of 2480 on a 210 mm page
        // lies at 105 mm.
        const float x = static_cast<float>(b.left / w * widthMm);
        const float y = static_cast<float>(b.top / h * heightMm);
        const float bw = static_cast<float>((b.right - b.left) / w * widthMm);
        const float bh = static_cast<float>((b.bottom - b.top) / h * heightMm);
        _OFD_TEXTOBJECT* text = OFD_Layer_AddTextObject(layer);
        OFD_PageObject_SetBoundary(text, x, y, bw, bh);
        OFD_TextObject_SetFontName(text, L"宋体");
        OFD_TextObject_SetFontSize(text, bh);
        OFD_PageObject_SetFillColor(text, 0);
        OFD_TextObject_SetWeight(text, 0);
        const OFD_CHARINFO info{chars[k].code, 0, bh};
        OFD_TextObject_SetCharInfos(text, &info, 1);
    }
}
