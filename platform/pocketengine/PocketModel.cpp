// Bounded parsers of the line recogniser's model files.
#include "PocketModel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pocket {

namespace {

// Turns the bytes of the model files into checked values: ReadModelFile loads a file up to a
// limit, Lines splits the text, and the line-based parsers refuse the whole file at the first bad
// line. ParseParam, ParseWords and ParseAnswers fill a local result and hand it over only at the
// end, so a failure leaves the caller's object as it was. The line limit leaves room for a
// 12000-byte answer behind its four numbers, commas and tab, at most 32 bytes.
constexpr size_t kMaxLine = 16384;

// Splits into lines (without "\r\n"); false for a line over kMaxLine bytes or a zero byte.
bool Lines(const std::string& text, std::vector<std::string>* out) {
    // Empty lines are kept for the callers to skip; a final newline adds none, since start then
    // equals the size: "a\n\nb\n" gives "a", "" and "b".
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kMaxLine || line.find('\0') != std::string::npos) return false;
        out->push_back(std::move(line));
        start = end + 1;
    }
    return true;
}

// Decimal digits only, no sign or space; leading zeros pass ("007" is 7). Six digits at most keep
// the value below 1000000, so the int cannot overflow. `out` is written only on success, which
// lets ParseParam pass its default fields directly.
bool Integer(const std::string& text, int low, int high, int* out) {
    if (text.empty() || text.size() > 6) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return false;
    *out = value;
    return true;
}

// One leading minus at most: the rest goes through Integer, which refuses "-" and "--5". The range
// is -999999 to 999999.
bool SignedInteger(const std::string& text, int* out) {
    if (!text.empty() && text[0] == '-') {
        int v;
        if (!Integer(text.substr(1), 0, 999999, &v)) return false;
        *out = -v;
        return true;
    }
    return Integer(text, 0, 999999, out);
}

// Lowercase names joined by single plus signs: "chi_sim+eng" passes, "eng++jpn" does not. The look
// back at text[i - 1] stays in range because a leading plus is refused first.
bool LanguageList(const std::string& text) {
    if (text.empty() || text.size() > 64 || text.front() == '+' || text.back() == '+') return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' ? text[i - 1] == '+' : !((c >= 'a' && c <= 'z') || c == '_')) return false;
    }
    return true;
}

// An absolute path with a closing slash. That slash is required, so the "/../" search also finds a
// parent step at the very end.
bool Folder(const std::string& text) {
    return text.size() > 1 && text.size() < 4000 && text.front() == '/' && text.back() == '/' &&
           text.find("/../") == std::string::npos;
}

}  // namespace

bool ReadModelFile(const char* path, size_t limit, std::string* out) {
    if (!path) return false;
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    out->clear();
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        // Tested before appending, so `out` never exceeds `limit`; a file of exactly `limit` bytes
        // passes. On failure `out` may hold the part read so far.
        if (out->size() + n > limit) {
            std::fclose(file);
            return false;
        }
        out->append(chunk, n);
    }
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool ValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t follow;
        unsigned long c;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
            c = lead & 0x07;
        } else {
            return false;
        }
        if (text.size() - i - 1 < follow) return false;
        for (size_t k = 1; k <= follow; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            if ((byte & 0xC0) != 0x80) return false;
            c = (c << 6) | (byte & 0x3F);
        }
        // Smallest code point for each count of following bytes, which refuses overlong forms: E0
        // 80 80 decodes to 0, below 0x800, while E2 82 AC gives 0x20AC and passes.
        const unsigned long least[] = {0, 0x80, 0x800, 0x10000};
        if (c < least[follow] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += follow + 1;
    }
    return true;
}

bool ParseParam(const std::string& text, Param* out) {
    std::vector<std::string> lines;
    if (text.size() > kMaxModelFile || !Lines(text, &lines)) return false;
    Param param;
    bool languages = false, tessdata = false;
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) return false;
        // Split at the first '=' and not trimmed: "psm = 7" has the key "psm " and is refused.
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "languages" && !languages && LanguageList(value)) {
            param.languages = value;
            languages = true;
        } else if (key == "tessdata" && !tessdata && Folder(value)) {
            param.tessdata = value;
            tessdata = true;
        } else if (key == "psm" && Integer(value, 0, 13, &param.psm)) {
        } else if (key == "margin" && Integer(value, 0, 64, &param.margin)) {
        } else {
            // Reached by an unknown key, a bad value or a second languages or tessdata line. A
            // repeated psm or margin is accepted, and the last one counts.
            return false;
        }
    }
    if (!languages || !tessdata) return false;
    *out = param;
    return true;
}

// The whole text must match, so a "\r\n" ending or a second line is refused.
bool ParseBin(const std::string& text) {
    return text == "POCKETENGINE-MODEL 1\n" || text == "POCKETENGINE-MODEL 1";
}

bool ParseWords(const std::string& text, std::vector<std::string>* out) {
    std::vector<std::string> lines;
    if (text.size() > kMaxModelFile || !Lines(text, &lines) || !ValidUtf8(text)) return false;
    std::vector<std::string> words;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        if (line.size() > kMaxWord || words.size() >= kMaxWords) return false;
        for (char c : line) {
            // The cast matters where char is signed: bytes of multi-byte UTF-8 would be negative
            // there and count as control characters.
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
        }
        words.push_back(line);
    }
    *out = std::move(words);
    return true;
}

bool ParseAnswers(const std::string& text, std::vector<Answer>* out) {
    std::vector<std::string> lines;
    if (text.size() > kMaxModelFile || !Lines(text, &lines) || !ValidUtf8(text)) return false;
    std::vector<Answer> answers;
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || line.size() - tab - 1 > kMaxAnswer || answers.size() >= kMaxWords) {
            return false;
        }
        Answer answer{};
        int* fields[] = {&answer.left, &answer.top, &answer.right, &answer.bottom};
        size_t start = 0;
        for (int k = 0; k < 4; ++k) {
            // The first three numbers end at a comma, the fourth at the tab. A comma beyond the
            // tab belongs to the text: in "1,2\tHi, you" the second search finds index 6, past the
            // tab at 3, and the line is refused.
            const size_t end = k < 3 ? line.find(',', start) : tab;
            if (end == std::string::npos || end > tab ||
                !SignedInteger(line.substr(start, end - start), fields[k])) {
                return false;
            }
            start = end + 1;
        }
        // Right and bottom are exclusive, so equal edges would make a box that holds no point.
        if (answer.right <= answer.left || answer.bottom <= answer.top) return false;
        answer.text = line.substr(tab + 1);
        answers.push_back(std::move(answer));
    }
    *out = std::move(answers);
    return true;
}

}  // namespace pocket
