// Line recognition through the line recogniser, dash filtering, and the result queries: whole text,
// lines, characters, the text file and the JSON text.
#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "MainProcess.h"
#include "StringFormat.h"

namespace {

// Used both as wide units and as UTF-8 bytes, so the same number holds fewer characters on the way
// back: three-byte characters fill 4095 bytes after 1365 of them.
constexpr size_t kWideText = 4096;
const float kMeanValue[3] = {116.0f, 118.0f, 118.0f};

// Hyphen, underscore and the U+2015 bar are the sole candidates for removal in
// filter_invalid_chars.
bool DashLike(uint16_t c) {
    return c == 0x2D || c == 0x5F || c == 0x2015;
}

}  // namespace

// Earlier results are cleared first, so they are gone even when layout finds no line and 2 is
// returned. Lines already in _line_info are used without a new layout run. A language other than 0
// or 1 gives 0 with empty results.
int MainProcess::recognize() {
    _ocr_info.clear();
    _ocr_string.clear();
    if (_line_info.empty() && run_layout() == 0) return 2;
    if (_language == 0) {
        recognize_chn();
    } else if (_language == 1) {
        recognize_tess();
    }
    return 0;
}

int MainProcess::recognize_tess() {
    return 0;
}

int MainProcess::recognize_chn() {
    // Sorting comes before read_ahead because the queue has to follow the order of the loop below;
    // the same order fixes the line ids and the sequence of _ocr_string.
    sort_reading_order(_line_info);
    read_ahead();
    for (const REGION_INFO& info : _line_info) {
        const RECT& r = info.region;
        if (!(r.top < r.bottom && r.left < r.right)) continue;
        const char* text = recognize_line(r.left, r.top, r.right, r.bottom);
        if (!text || !*text) continue;
        OCR_LINE line;
        line.ocrresult = text;
        line.region = r;
        std::vector<wchar_t> wide(kWideText, 0);
        ds::StringFormat::utf8towchar(wide.data(), line.ocrresult.c_str(), wide.size());
        // Built up to the first zero of the buffer, so its length is the number of steps asked
        // for: one per wide unit.
        const std::wstring units(wide.data());
        std::vector<int> steps(units.size(), 0);
        // A false answer leaves no steps: the text stays, without characters.
        if (units.empty() || !_cnn_engine.get_time_steps(steps.data(), static_cast<int>(steps.size()))) {
            steps.clear();
        }
        estimate_char_pos_mid2lr(units, r, info.arr_blks, steps, line.arraychars);
        // Filtering rewrites line.ocrresult, so it has to run before the text is appended. A line
        // such as "--" loses both characters here and is still stored, with empty text.
        filter_invalid_chars(line);
        _ocr_string += line.ocrresult;
        _ocr_string += "\r\n";
        _ocr_info.push_back(std::move(line));
    }
    return 0;
}

void MainProcess::read_ahead() {
    if (_image.IsEmpty()) return;
    std::vector<int> rects;
    for (const REGION_INFO& info : _line_info) {
        const RECT& r = info.region;
        if (!(r.top < r.bottom && r.left < r.right)) continue;
        // As recognize_line clips them; the recogniser reads the queued rectangles alike.
        const long left = std::max(r.left, 0L), top = std::max(r.top, 0L);
        const long right = std::min(r.right, static_cast<long>(_image.m_nWidth));
        const long bottom = std::min(r.bottom, static_cast<long>(_image.m_nHeight));
        // recognize_line returns before it reaches the recogniser for such a rectangle, so
        // queueing it would put the queue out of step. On a page 1000 wide, a line from -5 to 1010
        // is queued as 0 to 1000.
        if (right <= left || bottom <= top) continue;
        for (long v : {left, top, right, bottom}) rects.push_back(static_cast<int>(v));
    }
    _cnn_engine.read_ahead(_image.m_lpBuf, _image.m_nWidth, _image.m_nHeight, 24, _image.m_nLineLength,
                           rects.data(), static_cast<int>(rects.size() / 4), 0);
}

// Never returns null. Text from the recogniser is passed on uncopied, so recognize_chn copies it
// before its next call.
const char* MainProcess::recognize_line(long left, long top, long right, long bottom) {
    if (_image.IsEmpty()) return "";
    left = std::max(left, 0L);
    top = std::max(top, 0L);
    right = std::min(right, static_cast<long>(_image.m_nWidth));
    bottom = std::min(bottom, static_cast<long>(_image.m_nHeight));
    if (right <= left || bottom <= top) return "";
    const char* text = _cnn_engine.recognize_line(
        _image.m_lpBuf, _image.m_nWidth, _image.m_nHeight, 24, _image.m_nLineLength, static_cast<int>(left),
        static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom), kMeanValue, false, 0);
    return text ? text : "";
}

// Drops dashes that touch wide characters or certain other dashes, then rebuilds the text from the
// codes that remain. With fewer than two characters, text and boxes stay untouched, which also
// covers lines without steps.
bool MainProcess::filter_invalid_chars(OCR_LINE& line) {
    const std::vector<DS_CHAR_INFO>& c = line.arraychars;
    const size_t k = c.size();
    if (k < 2) return false;
    auto wide = [](uint16_t v) { return v > 255; };
    std::vector<DS_CHAR_INFO> kept;
    for (size_t i = 0; i < k; ++i) {
        bool drop = false;
        if (DashLike(c[i].code)) {
            if (i == 0) {
                drop = wide(c[1].code) || c[1].code == 0x5F || c[1].code == 0x2D;
            } else if (i == k - 1) {
                drop = wide(c[k - 2].code) || c[k - 2].code == 0x5F || c[k - 2].code == 0x2D;
            } else {
                // Neighbours are read from the unfiltered line, so a dropped one still counts. In
                // U+4E2D, "-", "-", "a" the first hyphen goes for its wide neighbour and the
                // second stays, because a hyphen neighbour condemns only at the ends of a line.
                drop = wide(c[i - 1].code) || wide(c[i + 1].code) || c[i - 1].code == 0x5F ||
                       c[i + 1].code == 0x5F;
            }
        }
        if (!drop) kept.push_back(c[i]);
    }
    std::vector<wchar_t> units(kept.size() + 1, 0);
    for (size_t i = 0; i < kept.size(); ++i) units[i] = kept[i].code;
    std::vector<char> text(kWideText, 0);
    const size_t n = ds::StringFormat::wchartoutf8(text.data(), units.data(), kWideText - 1);
    line.ocrresult.assign(text.data(), n);
    // c refers to this vector, so it is replaced only after the last read through c.
    line.arraychars = std::move(kept);
    return true;
}

// For an id out of range the four sides are left unset. The returned text belongs to _ocr_info and
// lasts until the next recognize clears it.
const char* MainProcess::get_line_info(int id, long& left, long& top, long& right, long& bottom) const {
    if (id < 0 || static_cast<size_t>(id) >= _ocr_info.size()) return nullptr;
    const OCR_LINE& line = _ocr_info[static_cast<size_t>(id)];
    SplitRect(_turns.ToCaller(line.region), left, top, right, bottom);
    return line.ocrresult.c_str();
}

// Call with null chars to learn the count, then with an array of that size. The second call fills
// at most count records and leaves count as it was: room for 10 on a line of 12 gives the first
// 10.
bool MainProcess::get_line_info_ex(int id, OCR_CHAR* chars, int& count) const {
    if (id < 0 || static_cast<size_t>(id) >= _ocr_info.size()) return false;
    const std::vector<DS_CHAR_INFO>& line = _ocr_info[static_cast<size_t>(id)].arraychars;
    if (!chars) {
        count = static_cast<int>(line.size());
        return true;
    }
    const size_t room = count > 0 ? static_cast<size_t>(count) : 0;
    // Character boxes stay in the engine's current page (ds_get_skew_angle tells the caller its turn).
    for (size_t i = 0; i < std::min(room, line.size()); ++i) {
        const RECT& box = line[i].rc;
        chars[i] = OCR_CHAR{box.left, box.top, box.right, box.bottom, line[i].code};
    }
    return true;
}

bool MainProcess::save_ocrfile(const char* path) const {
    if (!path) return false;
    // Binary mode keeps each line end a single "\n" on every platform, unlike the "\r\n" in
    // _ocr_string.
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    for (const OCR_LINE& line : _ocr_info) {
        std::fwrite(line.ocrresult.data(), 1, line.ocrresult.size(), file);
        std::fputc('\n', file);
        std::fflush(file);
    }
    std::fclose(file);
    return true;
}

std::string MainProcess::result_json() const {
    cJSON* root = cJSON_CreateObject();
    cJSON* lines = cJSON_AddArrayToObject(root, "result");
    for (const OCR_LINE& line : _ocr_info) {
        cJSON* item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "words", line.ocrresult.c_str());
        cJSON* position = cJSON_AddObjectToObject(item, "position");
        const RECT region = _turns.ToCaller(line.region);
        cJSON_AddNumberToObject(position, "left", static_cast<double>(region.left));
        cJSON_AddNumberToObject(position, "top", static_cast<double>(region.top));
        cJSON_AddNumberToObject(position, "right", static_cast<double>(region.right));
        cJSON_AddNumberToObject(position, "bottom", static_cast<double>(region.bottom));
        // The array takes ownership of item, so deleting root frees the whole tree; the printed
        // text is a separate allocation with its own free.
        cJSON_AddItemToArray(lines, item);
    }
    char* printed = cJSON_Print(root);
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    cJSON_Delete(root);
    return text;
}

// The text needs one byte more than its length: 10 bytes fit when len is 11, not 10. A null buffer
// gives 8 and still reports the length, so a caller can size the buffer as len + 1.
int MainProcess::copy_json(const std::string& json, char* buffer, int& len) {
    int result = 0;
    if (len < 0 || !buffer || static_cast<size_t>(len) <= json.size()) {
        result = 8;
    } else {
        std::memcpy(buffer, json.c_str(), json.size() + 1);
    }
    len = json.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(json.size());
    return result;
}

// Digits count as chn and other ASCII as eng. A later non-ASCII character counts as eng only
// between two ASCII ones, so text[count] must be readable, as a terminating zero is. U+4E2D,
// U+6587, "3", "a" gives chn 3 and eng 1.
void MainProcess::calculate_engchn_num(const wchar_t* text, int count, int& chn, int& eng) {
    chn = eng = 0;
    for (int i = 0; i < count; ++i) {
        const wchar_t c = text[i];
        if (c >= L'0' && c <= L'9') {
            ++chn;
        } else if (c < 128) {
            ++eng;
        } else if (i == 0 || text[i - 1] >= 128 || text[i + 1] >= 128) {
            ++chn;
        } else {
            ++eng;
        }
    }
}
