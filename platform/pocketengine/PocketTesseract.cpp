// The line recogniser on Tesseract: each line rectangle alone, on a white margin, in single-line mode;
// text from the symbol iterator, unit positions from its boxes fitted to the ink of the line.
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "PocketApi.h"
#include "PocketLine.h"

// The OpenMP runtime Tesseract runs on.
extern "C" void omp_set_max_active_levels(int levels);

namespace {

// Tesseract's parallel regions (four threads a step of its line network) cost more in waking and
// spinning workers than they gain on lines this short, and many times more on a loaded machine or
// beside a second recogniser: the calling thread runs them alone. Set on the calling thread before
// each call, since the runtime may have started (loaded with the program) before any limit was set.
void RunOnThisThreadAlone() {
    omp_set_max_active_levels(0);
}

// One Tesseract per language of the model list, tried from the one that read the last line.
struct Slot {
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> apis;
    std::vector<bool> ideographic;  // per language
    size_t lead = 0;
    pocket::Param param;
};

// Mean word confidence (0-100) from which a reading is kept without trying the other languages.
constexpr int kAcceptedConfidence = 70;

struct Reading {
    std::vector<pocket::Symbol> symbols;
    int confidence = -1;
};

Slot& SlotAt(int slot) {
    static Slot slots[pocket::kSlots];
    return slots[slot];
}

// Gray crop of the rectangle with `margin` white pixels round it.
std::vector<uint8_t> GrayCrop(const unsigned char* image, int bitcount, long line_bytes, int left, int top,
                              int right, int bottom, int margin, int* width, int* height) {
    const int w = right - left + 2 * margin, h = bottom - top + 2 * margin;
    std::vector<uint8_t> crop(static_cast<size_t>(w) * static_cast<size_t>(h), 255);
    for (int y = top; y < bottom; ++y) {
        const unsigned char* row = image + static_cast<size_t>(y) * static_cast<size_t>(line_bytes);
        uint8_t* out = &crop[static_cast<size_t>(y - top + margin) * w + margin];
        for (int x = left; x < right; ++x, ++out) {
            if (bitcount == 24) {
                const unsigned char* p = row + 3 * static_cast<size_t>(x);
                *out = static_cast<uint8_t>((114 * p[0] + 587 * p[1] + 299 * p[2]) / 1000);
            } else if (bitcount == 8) {
                *out = row[x];
            } else {
                *out = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
            }
        }
    }
    *width = w;
    *height = h;
    return crop;
}

// The symbols of a crop read by one language; page x is crop x + shift.
Reading ReadCrop(tesseract::TessBaseAPI& api, const std::vector<uint8_t>& crop, int w, int h, int shift) {
    Reading reading;
    api.SetImage(crop.data(), w, h, 1, w);
    api.SetSourceResolution(300);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        return reading;
    }
    reading.confidence = api.MeanTextConf();
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it && !it->Empty(tesseract::RIL_SYMBOL)) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_SYMBOL));
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            if (!text || !it->BoundingBox(tesseract::RIL_SYMBOL, &x0, &y0, &x1, &y1)) continue;
            reading.symbols.push_back(pocket::Symbol{std::string(text.get()), x0 + shift, x1 + shift,
                                                     it->IsAtBeginningOf(tesseract::RIL_WORD)});
        } while (it->Next(tesseract::RIL_SYMBOL));
    }
    api.Clear();
    return reading;
}

// The reading of the language that read the last line when it is confident, else the most confident.
Reading ChooseReading(Slot& slot, const std::vector<uint8_t>& crop, int w, int h, int shift) {
    std::vector<Reading> readings(slot.apis.size());
    slot.lead = pocket::ChooseLanguage(slot.apis.size(), slot.lead, kAcceptedConfidence, [&](size_t k) {
        readings[k] = ReadCrop(*slot.apis[k], crop, w, h, shift);
        return pocket::CountedConfidence(slot.ideographic[k], readings[k].symbols, readings[k].confidence);
    });
    return std::move(readings[slot.lead]);
}

// Single-line mode reads nothing on some lines of large type (a few big blobs, which its line finder
// leaves out): such a line is read again as one raw line, without the line finder.
Reading ReadLine(Slot& slot, const std::vector<uint8_t>& crop, int w, int h, int shift) {
    Reading reading = ChooseReading(slot, crop, w, h, shift);
    if (!reading.symbols.empty() || slot.param.psm != tesseract::PSM_SINGLE_LINE) return reading;
    for (auto& api : slot.apis) api->SetPageSegMode(tesseract::PSM_RAW_LINE);
    Reading raw = ChooseReading(slot, crop, w, h, shift);
    for (auto& api : slot.apis) api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    return raw.symbols.empty() ? reading : raw;
}

}  // namespace

#ifndef POCKET_OMIT_ds_pocket_init
// 0 models loaded; -1 a bad slot or model file; -2 Tesseract refused its data.
POCKET_API int ds_pocket_init(const char* param_path, const char* bin_path, const char* dic_path, int slot) {
    if (!pocket::SlotValid(slot)) return -1;
    RunOnThisThreadAlone();
    pocket::Param param;
    std::string dic;
    std::vector<std::string> words;
    if (!pocket::ReadModels(param_path, bin_path, dic_path, &param, &dic) ||
        !pocket::ParseWords(dic, &words)) {
        return -1;
    }
    std::vector<std::string> names{"debug_file"}, values{"/dev/null"};
    if (!words.empty()) {
        names.push_back("user_words_file");
        values.push_back(dic_path);
    }
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> apis;
    std::vector<bool> ideographic;
    for (size_t start = 0; start < param.languages.size();) {
        size_t end = param.languages.find('+', start);
        if (end == std::string::npos) end = param.languages.size();
        const std::string language = param.languages.substr(start, end - start);
        ideographic.push_back(pocket::IdeographicLanguage(language));
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        if (api->Init(param.tessdata.c_str(), language.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names,
                      &values, false) != 0) {
            for (auto& started : apis) started->End();
            return -2;
        }
        api->SetPageSegMode(static_cast<tesseract::PageSegMode>(param.psm));
        apis.push_back(std::move(api));
        start = end + 1;
    }
    SlotAt(slot).apis = std::move(apis);
    SlotAt(slot).ideographic = std::move(ideographic);
    SlotAt(slot).lead = 0;
    SlotAt(slot).param = param;
    return 0;
}
#endif

#ifndef POCKET_OMIT_ds_pocket_uninit
POCKET_API void ds_pocket_uninit(int slot) {
    if (!pocket::SlotValid(slot)) return;
    for (auto& api : SlotAt(slot).apis) api->End();
    SlotAt(slot).apis.clear();
    SlotAt(slot).ideographic.clear();
}
#endif

#ifndef POCKET_OMIT_ds_pocket_recognize
// UTF-8 text of the rectangle (clipped to the image); "" when it is empty or the slot has no models.
POCKET_API const char* ds_pocket_recognize(const unsigned char* image, int cols, int rows, int bitcount,
                                           int line_bytes, int left, int top, int right, int bottom,
                                           const float*, bool, int slot) {
    pocket::LastLine& last = pocket::Last();
    if (!pocket::Request(image, cols, rows, bitcount, line_bytes, &left, &top, &right, &bottom) ||
        !pocket::SlotValid(slot) || SlotAt(slot).apis.empty()) {
        return last.text.c_str();
    }
    RunOnThisThreadAlone();
    const int margin = SlotAt(slot).param.margin;
    int w = 0, h = 0;
    const std::vector<uint8_t> crop =
        GrayCrop(image, bitcount, line_bytes, left, top, right, bottom, margin, &w, &h);
    Reading reading = ReadLine(SlotAt(slot), crop, w, h, left - margin);
    if (reading.confidence < 0) return last.text.c_str();
    std::vector<pocket::Symbol>& symbols = reading.symbols;
    for (size_t i = 1; i < symbols.size(); ++i) {
        if (pocket::WideForm(symbols[i - 1].utf8) && pocket::WideForm(symbols[i].utf8)) {
            symbols[i].word_start = false;
        }
    }
    int ink_rows = 0;
    const std::vector<bool> inked = pocket::InkedColumns(crop, w, h, &ink_rows);
    std::vector<std::pair<int, int>> runs = pocket::InkRuns(inked, left - margin);
    if (std::any_of(symbols.begin(), symbols.end(),
                    [](const pocket::Symbol& s) { return pocket::Ideograph(s.utf8); }))
        runs = pocket::SplitTouchingIdeographs(runs, ink_rows);
    pocket::FitToInk(runs, (bottom - top) / 2, ink_rows, &symbols);
    std::vector<pocket::UnitSpan> spans;
    pocket::BuildLine(symbols, left, right, &last.text, &last.steps, &spans);
    pocket::CutBetweenInk(spans, bottom - top, &last.steps);
    // The moves stay within the spans; the rectangle and the reading order still bound every step.
    for (size_t i = 0; i < last.steps.size(); ++i) {
        last.steps[i] = std::clamp(last.steps[i], left, std::max(left, right - 1));
        if (i > 0) last.steps[i] = std::max(last.steps[i], last.steps[i - 1]);
    }
    return last.text.c_str();
}
#endif
