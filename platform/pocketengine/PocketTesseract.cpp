// The line recogniser on Tesseract: each line rectangle alone, on a white margin, in single-line mode;
// text from the symbol iterator, unit positions from its boxes fitted to the ink of the line.
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PocketApi.h"
#include "PocketLine.h"
#include "PocketReadAhead.h"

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

// The languages of a model list ("chi_sim+eng").
std::vector<std::string> LanguageNames(const std::string& list) {
    std::vector<std::string> names;
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find('+', start);
        if (end == std::string::npos) end = list.size();
        names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// One Tesseract per language of the model list, used by one thread at a time.
struct Recognisers {
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> apis;
    int psm = tesseract::PSM_SINGLE_LINE;

    // Starts every language of `param`; false, with none started, when Tesseract refuses one.
    bool Start(const pocket::Param& param, const std::vector<std::string>& names,
               const std::vector<std::string>& values) {
        RunOnThisThreadAlone();
        psm = param.psm;
        for (const std::string& language : LanguageNames(param.languages)) {
            auto api = std::make_unique<tesseract::TessBaseAPI>();
            if (api->Init(param.tessdata.c_str(), language.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0,
                          &names, &values, false) != 0) {
                End();
                return false;
            }
            api->SetPageSegMode(static_cast<tesseract::PageSegMode>(param.psm));
            apis.push_back(std::move(api));
        }
        return true;
    }
    void End() {
        for (auto& api : apis) api->End();
        apis.clear();
    }
    // The symbols of a crop read by one language, in single-line mode or as one raw line.
    pocket::Reading Read(const pocket::Crop& crop, size_t language, bool raw) {
        RunOnThisThreadAlone();
        tesseract::TessBaseAPI& api = *apis[language];
        if (raw) api.SetPageSegMode(tesseract::PSM_RAW_LINE);
        pocket::Reading reading = ReadCrop(api, crop);
        if (raw) api.SetPageSegMode(static_cast<tesseract::PageSegMode>(psm));
        return reading;
    }

  private:
    static pocket::Reading ReadCrop(tesseract::TessBaseAPI& api, const pocket::Crop& crop) {
        pocket::Reading reading;
        api.SetImage(crop.pixels.data(), crop.width, crop.height, 1, crop.width);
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
                reading.symbols.push_back(pocket::Symbol{std::string(text.get()), x0 + crop.shift,
                                                         x1 + crop.shift,
                                                         it->IsAtBeginningOf(tesseract::RIL_WORD)});
            } while (it->Next(tesseract::RIL_SYMBOL));
        }
        api.Clear();
        return reading;
    }
};

// Mean word confidence (0-100) from which a reading is kept without trying the other languages.
constexpr int kAcceptedConfidence = 70;
// Recognisers reading one slot's lines at once, the caller's included: each holds every language.
constexpr size_t kMostReaders = 4;
// Bytes of crops queued for reading ahead at most.
constexpr size_t kMostQueuedBytes = size_t{64} << 20;

// A reading of a crop by a language index, in raw-line mode or not.
using ReadFunction = std::function<pocket::Reading(size_t language, bool raw)>;

// What the languages read and how: the same for the caller's recognisers and the helpers'.
struct Languages {
    std::vector<bool> ideographic;  // per language
    int psm = tesseract::PSM_SINGLE_LINE;

    // The reading of the language `lead` when it is confident, else the most confident; `lead` becomes
    // the chosen language.
    pocket::Reading Choose(size_t* lead, bool raw, const ReadFunction& read) const {
        std::vector<pocket::Reading> readings(ideographic.size());
        *lead = pocket::ChooseLanguage(ideographic.size(), *lead, kAcceptedConfidence, [&](size_t k) {
            readings[k] = read(k, raw);
            return pocket::CountedConfidence(ideographic[k], readings[k].symbols, readings[k].confidence);
        });
        return std::move(readings[*lead]);
    }
    // Single-line mode reads nothing on some lines of large type (a few big blobs, which its line finder
    // leaves out): such a line is read again as one raw line, without the line finder.
    pocket::Reading ReadLine(size_t* lead, const ReadFunction& read) const {
        pocket::Reading reading = Choose(lead, false, read);
        if (!reading.symbols.empty() || psm != tesseract::PSM_SINGLE_LINE) return reading;
        pocket::Reading raw = Choose(lead, true, read);
        return raw.symbols.empty() ? reading : raw;
    }
};

struct Slot {
    Recognisers own;
    Languages languages;
    size_t lead = 0;
    pocket::Param param;
    std::vector<std::string> names, values;  // Tesseract settings of every start
    std::string dic_path, dic;               // the word list as it was at the start
    pocket::ReadAhead ahead;
};

Slot& SlotAt(int slot) {
    static Slot slots[pocket::kSlots];
    return slots[slot];
}

// Gray crop of the rectangle with `margin` white pixels round it; page x is crop x + crop.shift.
pocket::Crop GrayCrop(const unsigned char* image, int bitcount, long line_bytes, int left, int top, int right,
                      int bottom, int margin) {
    pocket::Crop crop;
    const int w = right - left + 2 * margin, h = bottom - top + 2 * margin;
    crop.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 255);
    for (int y = top; y < bottom; ++y) {
        const unsigned char* row = image + static_cast<size_t>(y) * static_cast<size_t>(line_bytes);
        uint8_t* out = &crop.pixels[static_cast<size_t>(y - top + margin) * w + margin];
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
    crop.width = w;
    crop.height = h;
    crop.shift = left - margin;
    return crop;
}

// Every reading that reading a crop with `lead` leading makes.
pocket::Readings ReadingsOfLine(const Languages& languages, Recognisers& recognisers,
                                const pocket::Crop& crop, size_t lead) {
    pocket::Readings made;
    languages.ReadLine(&lead, [&](size_t k, bool raw) {
        return made[{k, raw}] = recognisers.Read(crop, k, raw);
    });
    return made;
}

// Tesseract's process-wide settings among those a start sets: only the caller's start sets them, so that a
// helper starting beside the caller's readings changes nothing they read.
bool ProcessWideSetting(const std::string& name) {
    return name == "debug_file";
}

// A helper's reader: recognisers of its own, started like the slot's, reading as the caller reads.
pocket::ReadAhead::ReaderMaker HelperReaders(const Slot& slot) {
    std::vector<std::string> names, values;
    for (size_t i = 0; i < slot.names.size(); ++i) {
        if (ProcessWideSetting(slot.names[i])) continue;
        names.push_back(slot.names[i]);
        values.push_back(slot.values[i]);
    }
    return [param = slot.param, names, values, languages = slot.languages]() -> pocket::ReadAhead::Reader {
        auto recognisers = std::make_shared<Recognisers>();
        if (!recognisers->Start(param, names, values)) return nullptr;
        return [recognisers, languages](const pocket::Crop& crop, size_t lead) {
            return ReadingsOfLine(languages, *recognisers, crop, lead);
        };
    };
}

// Helpers for a slot's read-ahead: the readers the process may run, one less for the caller; none when the
// word list changed since the slot's start (a helper would read with another).
void StartHelpers(Slot& slot, size_t lines) {
    if (slot.ahead.Helpers() > 0) return;
    const size_t helpers = std::min(pocket::ReadersAllowed(kMostReaders) - 1, lines > 0 ? lines - 1 : 0);
    if (helpers == 0) return;
    std::string dic;
    if (!slot.dic_path.empty() &&
        (!pocket::ReadModelFile(slot.dic_path.c_str(), pocket::kMaxModelFile, &dic) || dic != slot.dic)) {
        return;
    }
    slot.ahead.Start(helpers, HelperReaders(slot));
}

void StopSlot(Slot& slot) {
    slot.ahead.Stop();
    slot.own.End();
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
    Recognisers recognisers;
    if (!recognisers.Start(param, names, values)) return -2;
    Slot& s = SlotAt(slot);
    StopSlot(s);
    s.own = std::move(recognisers);
    s.languages.ideographic.clear();
    for (const std::string& language : LanguageNames(param.languages)) {
        s.languages.ideographic.push_back(pocket::IdeographicLanguage(language));
    }
    s.languages.psm = param.psm;
    s.lead = 0;
    s.param = param;
    s.names = std::move(names);
    s.values = std::move(values);
    s.dic_path = words.empty() ? std::string() : std::string(dic_path);
    s.dic = words.empty() ? std::string() : dic;
    return 0;
}
#endif

#ifndef POCKET_OMIT_ds_pocket_uninit
POCKET_API void ds_pocket_uninit(int slot) {
    if (!pocket::SlotValid(slot)) return;
    StopSlot(SlotAt(slot));
    SlotAt(slot).languages.ideographic.clear();
}
#endif

#ifndef POCKET_OMIT_ds_pocket_read_ahead
// Queues the rectangles (left, top, right, bottom each, clipped to the image) the caller will read next,
// in that order, for helpers to read ahead; answers how many were queued (-1 for a bad request).
POCKET_API int ds_pocket_read_ahead(const unsigned char* image, int cols, int rows, int bitcount,
                                    int line_bytes, const int* rects, int count, int slot) {
    if (!image || cols <= 0 || rows <= 0 || (!rects && count > 0) || count < 0 || !pocket::SlotValid(slot)) {
        return -1;
    }
    const long row = pocket::RowBytes(cols, bitcount);
    if (row == 0 || line_bytes < row) return -1;
    Slot& s = SlotAt(slot);
    if (s.own.apis.empty()) return -1;
    std::vector<pocket::Crop> crops;
    size_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        int left = rects[4 * i], top = rects[4 * i + 1], right = rects[4 * i + 2], bottom = rects[4 * i + 3];
        if (!pocket::Clip(cols, rows, &left, &top, &right, &bottom)) continue;
        pocket::Crop crop = GrayCrop(image, bitcount, line_bytes, left, top, right, bottom, s.param.margin);
        bytes += crop.pixels.size();
        if (bytes > kMostQueuedBytes) break;
        crops.push_back(std::move(crop));
    }
    StartHelpers(s, crops.size());
    if (s.ahead.Helpers() == 0) crops.clear();
    const int queued = static_cast<int>(crops.size());
    s.ahead.Queue(std::move(crops), s.lead);
    return queued;
}
#endif

#ifndef POCKET_OMIT_ds_pocket_recognize
// UTF-8 text of the rectangle (clipped to the image); "" when it is empty or the slot has no models.
POCKET_API const char* ds_pocket_recognize(const unsigned char* image, int cols, int rows, int bitcount,
                                           int line_bytes, int left, int top, int right, int bottom,
                                           const float*, bool, int slot) {
    pocket::LastLine& last = pocket::Last();
    if (!pocket::Request(image, cols, rows, bitcount, line_bytes, &left, &top, &right, &bottom) ||
        !pocket::SlotValid(slot) || SlotAt(slot).own.apis.empty()) {
        return last.text.c_str();
    }
    Slot& reader = SlotAt(slot);
    const pocket::Crop crop =
        GrayCrop(image, bitcount, line_bytes, left, top, right, bottom, reader.param.margin);
    pocket::Readings ahead;
    reader.ahead.Take(
        crop,
        [&](const pocket::Crop& later, size_t lead) {
            return ReadingsOfLine(reader.languages, reader.own, later, lead);
        },
        &ahead);
    pocket::Reading reading = reader.languages.ReadLine(&reader.lead, [&](size_t k, bool raw) {
        const auto it = ahead.find({k, raw});
        return it != ahead.end() ? std::move(it->second) : reader.own.Read(crop, k, raw);
    });
    reader.ahead.SetLead(reader.lead);
    if (reading.confidence < 0) return last.text.c_str();
    std::vector<pocket::Symbol>& symbols = reading.symbols;
    for (size_t i = 1; i < symbols.size(); ++i) {
        if (pocket::WideForm(symbols[i - 1].utf8) && pocket::WideForm(symbols[i].utf8)) {
            symbols[i].word_start = false;
        }
    }
    int ink_rows = 0;
    const std::vector<bool> inked = pocket::InkedColumns(crop.pixels, crop.width, crop.height, &ink_rows);
    std::vector<std::pair<int, int>> runs = pocket::InkRuns(inked, crop.shift);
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
