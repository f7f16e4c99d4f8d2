/*
 * Turns the text of a scenario into a Scenario, and a single rule line into a Rule. A Parser takes
 * the text line by line, splits each line into words, and stores what each statement says in one
 * Scenario that it builds up; values that depend on other statements wait until the end. The
 * closing step then picks the model, fills in what was not given, and lays out the inquiry block
 * in a fixed order. Loading from a path adds work on top of parsing: it resolves and test-reads
 * the image files and derives a device name. Bad input ends in a ScenarioError that carries the
 * origin and, where one is known, the line.
 */
#include "Scenario.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "ClassicDevice.h"
#include "NvmRecord.h"
#include "PageImage.h"
#include "SynthSheet.h"
#include "orlix_usb_ids.h"

namespace vscan {

namespace {

constexpr size_t kMaxUsbString = 126;  // a string descriptor holds at most 126 UTF-16 units
// The inquiry length is stored in 16 bits, so neither a length nor a patch offset may go beyond
// this.
constexpr uint32_t kMaxInquiry = 0xFFFF;
constexpr uint32_t kMaxSheets = 100000;
constexpr size_t kAdfBackgroundBytes = 0x67;       // front, rear, flatbed: R, G, B each
constexpr size_t kFlatbedSizeBytes = 0x12;         // width, then length: 24 bits each, 1/300 inch
constexpr size_t kDeviceTypeByte = 0x37;           // low byte of the device type word at 0x36
constexpr size_t kClassicFlatbedSizeBytes = 0x51;  // classic: width, then length: 16 bits each, 1/300 inch
constexpr size_t kClassicScanMethodByte = 0x3E;    // classic: the scan methods, bit 7 the flatbed
// Marks a page that is drawn from keywords instead of read from an image file; 'sheet' and 'glass'
// share it.
constexpr const char* kSynthPrefix = "synth:";

// The words of a line: blanks separate them, double quotes keep blanks inside a word (the quotes
// are dropped), a word that begins with '#' starts a comment. Nothing: a quote is left open.
std::optional<std::vector<std::string>> Split(const std::string& line) {
    // Quotes may open and close in the middle of a word: a"b c"d is the one word ab cd. A pair of
    // quotes with nothing inside still sets inWord, so it yields an empty word rather than none.
    std::vector<std::string> words;
    std::string w;
    bool inWord = false, quoted = false;
    for (char c : line) {
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!quoted && blank) {
            if (inWord) words.push_back(w);
            w.clear();
            inWord = false;
            continue;
        }
        // Only a '#' at the start of a word counts, so a#b stays whole, and so does "#b", because
        // its quote has already begun the word. Returning here also means that an open quote
        // inside a comment is no error.
        if (!inWord && !quoted && c == '#') return words;
        inWord = true;
        if (c == '"')
            quoted = !quoted;
        else
            w += c;
    }
    // The quote check comes before the last word is stored; that word is pushed here because no
    // blank may follow it on the line.
    if (quoted) return std::nullopt;
    if (inWord) words.push_back(w);
    return words;
}

// LoadScenario cleans a name taken from a file name by the same rules, so a change here must be
// made there too.
bool IsDeviceName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    // The cast matters: isalnum is undefined for a negative char, which a byte above 0x7F can be.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    return true;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Good for one text or one rule: s_ gathers the result and is moved out at the end, so a second
// run on the same object would start from leftovers. words_ holds the current line, with the
// keyword at index 0, and the helpers below read it from there.
class Parser {
  public:
    explicit Parser(std::string origin) : origin_(std::move(origin)) {}

    // The raw line goes along with the words because free text needs its original blanks and
    // quotes, which the splitting drops. Blank and comment lines are skipped but still counted, so
    // the numbers in messages match the file.
    Scenario Run(const std::string& text) {
        std::istringstream in(text);
        std::string raw;
        while (std::getline(in, raw)) {
            ++line_;
            Words(raw);
            if (words_.empty()) continue;
            Statement(raw);
        }
        // What Finish finds wrong belongs to the scenario as a whole, so the messages carry no
        // line number unless Finish sets one again.
        line_ = 0;
        return Finish();
    }

    Rule OneRule(const std::string& statement) {
        Words(statement);
        if (words_.empty() || !IsRuleKeyword(words_[0]))
            Fail("expected a rule: sense, stall, wrong-control-id, short-status, status or unplug");
        RuleStatement();
        return s_.rules.back();
    }

    // RuleStatement turns the same words into a FaultKind, and its last branch takes whatever is
    // left as Unplug. A keyword added only here would therefore be accepted and act as an unplug.
    static bool IsRuleKeyword(const std::string& kw) {
        return kw == "sense" || kw == "stall" || kw == "wrong-control-id" || kw == "short-status" ||
               kw == "status" || kw == "unplug";
    }

  private:
    [[noreturn]] void Fail(const std::string& what) const {
        std::string where = origin_;
        if (line_ > 0) where += ":" + std::to_string(line_);
        throw ScenarioError(where + ": " + what);
    }

    // Replaces words_ as a whole, so references into the previous words do not survive this call.
    void Words(const std::string& line) {
        auto words = Split(line);
        if (!words) Fail("a double quote is not closed");
        words_ = std::move(*words);
    }

    uint32_t Number(const std::string& word, uint32_t max, const char* what) const {
        auto v = ParseNumber(word, max);
        if (!v)
            Fail(std::string("bad ") + what + " '" + word + "' (a number up to " + std::to_string(max) + ")");
        return *v;
    }

    // The words are joined before decoding, so blanks between the bytes make no difference: 12 34
    // and 1234 both decode from 1234.
    Bytes Hex(size_t from) const {
        std::string joined;
        for (size_t i = from; i < words_.size(); ++i) joined += words_[i];
        auto b = FromHex(joined);
        if (!b) Fail("bad hex bytes after '" + words_[0] + "'");
        return *b;
    }

    // The rest of the raw line after the keyword, as a USB string.
    std::string Text(const std::string& raw) const {
        // Works on the raw line so that inner blanks and quotes stay in the string: product A  "B"
        // # note gives A  "B". The line has been through Words already, so a text with an odd
        // number of quotes has failed before it gets here.
        std::string rest = raw.substr(raw.find(words_[0]) + words_[0].size());
        size_t hash = rest.find(" #");
        if (hash != std::string::npos) rest.resize(hash);
        rest = Trim(rest);
        if (rest.size() > kMaxUsbString)
            Fail("'" + words_[0] + "' text is longer than " + std::to_string(kMaxUsbString) + " characters");
        // Where char is signed, bytes above 0x7F are negative and fail the first test; where it is
        // unsigned, they fail the second. A tab inside the text is refused as well, while tabs at
        // the ends were trimmed away.
        for (char c : rest)
            if (c < 0x20 || c > 0x7E) Fail("'" + words_[0] + "' text must be printable ASCII");
        return rest;
    }

    // Counts the words after the keyword. words_ must not be empty, or the subtraction would wrap
    // around; SIZE_MAX as max means no upper limit.
    void Arity(size_t min, size_t max) const {
        size_t n = words_.size() - 1;
        if (n < min || n > max)
            Fail("'" + words_[0] + "' takes " +
                 (min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max)) +
                 " argument(s)");
    }

    // Whether the statements so far make a classic device (its personality or its model's).
    bool ClassicSoFar() const {
        // A stated personality outranks the model's. While statements are still being read, the
        // answer covers only the lines above the current one; once Finish has filled in the
        // personality, it is final.
        if (!s_.personality.empty()) return s_.personality == "classic";
        for (const auto& m : kOrlixUsbModels)
            if (s_.model == m.model) return std::string(m.personality) == "classic";
        return false;
    }

    bool YesNo(const std::string& w) const {
        if (w == "yes") return true;
        if (w == "no") return false;
        Fail("'" + words_[0] + "' takes yes or no");
    }

    void Statement(const std::string& raw) {
        // kw refers into words_, so no branch may split another line before it is done with kw.
        // Branches that merely assign let the last statement win; others append, and a few refuse
        // a repeat.
        const std::string& kw = words_[0];
        if (kw == "model") {
            Arity(1, 1);
            s_.model = words_[1];
        } else if (kw == "name") {
            Arity(1, 1);
            if (!IsDeviceName(words_[1]))
                Fail("'name' may hold only letters, digits, '-', '_' and '.', and not begin with '.'");
            s_.name = words_[1];
        } else if (kw == "usb-id") {
            Arity(1, 1);
            size_t colon = words_[1].find(':');
            if (colon == std::string::npos) Fail("'usb-id' takes VENDOR:PRODUCT");
            usbId_ = std::make_pair(Number(words_[1].substr(0, colon), 0xFFFF, "vendor id"),
                                    Number(words_[1].substr(colon + 1), 0xFFFF, "product id"));
        } else if (kw == "personality") {
            Arity(1, 1);
            if (words_[1] != "hv" && words_[1] != "classic" && words_[1] != "none")
                Fail("unknown personality '" + words_[1] + "' (hv, classic or none)");
            s_.personality = words_[1];
        } else if (kw == "manufacturer") {
            manufacturer_ = Text(raw);
        } else if (kw == "product") {
            product_ = Text(raw);
        } else if (kw == "serial") {
            s_.serial = Text(raw);
        } else if (kw == "serial-string") {
            Arity(1, 1);
            if (words_[1] != "empty") Fail("'serial-string' takes 'empty'");
            s_.emptySerialString = true;
        } else if (kw == "bcd-device") {
            Arity(1, 1);
            s_.bcdDevice = static_cast<uint16_t>(Number(words_[1], 0xFFFF, "bcd-device"));
        } else if (kw == "interrupt-endpoint") {
            Arity(1, 1);
            s_.interruptEndpoint = YesNo(words_[1]);
        } else if (kw == "attached") {
            Arity(1, 1);
            s_.attached = YesNo(words_[1]);
        } else if (kw == "configuration") {
            Arity(1, 1);
            s_.configuration = static_cast<uint8_t>(Number(words_[1], 1, "configuration"));
        } else if (kw == "inquiry-length") {
            Arity(1, 1);
            inquiryLength_ = Number(words_[1], kMaxInquiry, "inquiry length");
            // Bytes 3 and 4 of the block hold its length, so it cannot be shorter than 5. The
            // check also keeps out 0, which stands for a length not given.
            if (inquiryLength_ < 5) Fail("inquiry length must be at least 5");
        } else if (kw == "inquiry-byte") {
            Arity(2, SIZE_MAX);
            uint32_t offset = Number(words_[1], kMaxInquiry, "inquiry offset");
            // Patches are only collected here, since the block they go into is built in Finish.
            // That lets them stand above 'inquiry-length', 'model' or 'personality' in the file;
            // the line is kept for a late error message.
            inquiryPatches_.push_back({offset, Hex(2), line_});
        } else if (kw == "inquiry-text") {
            Arity(2, SIZE_MAX);
            uint32_t offset = Number(words_[1], kMaxInquiry, "inquiry offset");
            std::string rest = raw.substr(raw.find(words_[1]) + words_[1].size());
            std::string text = Trim(rest.substr(0, rest.find(" #")));
            // The text gets a closing zero byte, which counts towards the space it needs: ABC at
            // offset 10 fills bytes 10 to 13.
            Bytes bytes(text.begin(), text.end());
            bytes.push_back(0);
            inquiryPatches_.push_back({offset, bytes, line_});
        } else if (kw == "nvm-version") {
            Arity(1, 1);
            uint32_t version = words_[1] == "classic" ? kNvmClassicVersion
                                                      : Number(words_[1], 2, "non-volatile record version");
            // Zero is refused because an nvmVersion of 0 means that there is no record yet; the
            // check for a repeat and the 'nvm' statement both rely on that.
            if (version == 0) Fail("'nvm-version' takes 1, 2 or classic");
            if (s_.nvmVersion != 0) Fail("'nvm-version' is given once, before the members");
            s_.nvmVersion = static_cast<int>(version);
            s_.nvm = NvmEmptyRecord(s_.nvmVersion);
        } else if (kw == "nvm") {
            Arity(2, 2);
            // A classic device needs no 'nvm-version': its first member creates the empty record.
            // This sees only the model or personality stated above it, and an 'nvm-version'
            // further down is then refused as a repeat.
            if (s_.nvmVersion == 0 && ClassicSoFar()) {
                s_.nvmVersion = kNvmClassicVersion;
                s_.nvm = NvmEmptyRecord(s_.nvmVersion);
            }
            if (s_.nvmVersion == 0) Fail("'nvm' needs 'nvm-version' first");
            if (auto error = NvmSetMember(s_.nvm, s_.nvmVersion, words_[1], words_[2])) Fail(*error);
        } else if (kw == "inquiry-page") {
            Arity(2, SIZE_MAX);
            uint32_t page = Number(words_[1], 0xFF, "inquiry page");
            if (page == 0) Fail("inquiry page 0 is the inquiry block (inquiry-length, inquiry-byte)");
            s_.inquiryPages[static_cast<uint8_t>(page)] = Hex(2);
        } else if (kw == "read") {
            Arity(2, SIZE_MAX);
            const auto type = static_cast<uint16_t>(Number(words_[1], 0xFFFF, "data type"));
            // Tagged data is kept by tag, and the last statement for a tag wins. Without a tag,
            // the first statement for a type goes to reads and each further one is queued in
            // laterReads in file order, so three 'read' lines for one type give one entry in reads
            // and two in laterReads.
            if (words_.size() > 2 && words_[2].rfind("tag=", 0) == 0) {
                if (type != 0xD2) Fail("'tag=' goes with data type 0xD2");
                s_.tagReads[static_cast<uint16_t>(Number(words_[2].substr(4), 0xFFFF, "tag"))] = Hex(3);
            } else if (s_.reads.count(type) != 0)
                s_.laterReads[type].push_back(Hex(2));
            else
                s_.reads[type] = Hex(2);
        } else if (kw == "imprinter") {
            Arity(0, 1);
            if (words_.size() == 2 && words_[1] != "head") Fail("'imprinter' takes nothing or 'head'");
            s_.imprinter = words_.size() == 2;
        } else if (kw == "media-check") {
            Arity(1, SIZE_MAX);
            s_.mediaCheck = Hex(1);
        } else if (kw == "lamp-warm") {
            Arity(1, 1);
            s_.lampWarm = Number(words_[1], 1000, "lamp polls");
        } else if (kw == "jam-number") {
            Arity(1, 1);
            s_.jamNumber = static_cast<uint8_t>(Number(words_[1], 99, "jam number"));
        } else if (kw == "button-report") {
            Arity(1, SIZE_MAX);
            Bytes r = Hex(1);
            if (r.size() != 8) Fail("'button-report' takes 8 bytes");
            s_.buttonReports.push_back(r);
        } else if (kw == "sheets") {
            Arity(1, 1);
            // Sheet numbers are checked against this count as they are read, so a later change
            // could leave options for sheets beyond the end. A count of 0 means not given, which
            // is why 0 itself is refused below.
            if (s_.feeder.sheets != 0) Fail("'sheets' is given once");
            s_.feeder.sheets = Number(words_[1], kMaxSheets, "sheet count");
            if (s_.feeder.sheets == 0) Fail("'sheets' takes 1 to " + std::to_string(kMaxSheets));
        } else if (kw == "sheet") {
            SheetStatement();
        } else if (kw == "duplex-mode") {
            Arity(1, 1);
            uint32_t mode = Number(words_[1], 7, "duplex mode");
            s_.feeder.duplexMode = static_cast<uint8_t>(mode);
        } else if (kw == "duplex-rear-first") {
            Arity(0, 0);
            s_.feeder.rearFirst = true;
        } else if (kw == "eop-carry") {
            Arity(0, 0);
            s_.feeder.eopCarry = true;
        } else if (kw == "contact-sensor") {
            Arity(0, 0);
            s_.feeder.contactSensor = true;
        } else if (kw == "duplex-unit") {
            Arity(1, 1);
            s_.feeder.duplexUnit = static_cast<uint16_t>(Number(words_[1], 0xFFFF, "duplex unit"));
            if (s_.feeder.duplexUnit == 0) Fail("'duplex-unit' takes 1 to 65535 lines");
        } else if (kw == "jpeg") {
            Arity(1, 1);
            if (words_[1] == "bare") {
                s_.feeder.jpeg = JpegForm::Bare;
            } else if (words_[1] == "jfif") {
                s_.feeder.jpeg = JpegForm::Jfif;
            } else {
                Fail("'jpeg' takes bare or jfif");
            }
        } else if (kw == "jpeg-corrupt") {
            Arity(1, 1);
            s_.feeder.jpegCorruptSheet = Number(words_[1], 0xFFFF, "sheet");
            if (s_.feeder.jpegCorruptSheet == 0) Fail("'jpeg-corrupt' takes a sheet from 1");
        } else if (kw == "flatbed") {
            Arity(2, 2);
            s_.feeder.flatbedWidth = Inches(words_[1], "flatbed width");
            s_.feeder.flatbedLength = Inches(words_[2], "flatbed length");
        } else if (kw == "glass") {
            Arity(1, 1);
            if (s_.feeder.glass) Fail("'glass' is given once");
            SheetSpec glass;
            const std::string& v = words_[1];
            if (v.rfind(kSynthPrefix, 0) == 0) {
                // Words has already dropped the quotes that held the keywords together, so v
                // contains no quote, and this second Split cannot return nothing. For "synth:a b"
                // it gets a b and returns two keywords.
                std::vector<std::string> keywords = *Split(v.substr(std::strlen(kSynthPrefix)));
                try {
                    // Checked now so that a bad keyword is reported with its line; the exception
                    // is turned into the parser's own error type.
                    CheckSynthKeywords(keywords);
                } catch (const std::invalid_argument& e) {
                    Fail(std::string("'glass' synthetic page: ") + e.what());
                }
                glass.frontSynth = std::move(keywords);
            } else {
                glass.front = v;
            }
            s_.feeder.glass = glass;
        } else if (kw == "background") {
            Arity(1, 1);
            s_.feeder.background = static_cast<uint8_t>(Number(words_[1], 0xFF, "background level"));
            s_.feeder.backgroundGiven = true;
        } else if (kw == "calibration") {
            Arity(1, 2);
            s_.feeder.calibrationWhite = static_cast<uint8_t>(Number(words_[1], 0xFF, "white level"));
            if (words_.size() > 2) {
                // The host trims and averages at most 255 values per column.
                s_.feeder.calibrationLines = static_cast<uint8_t>(Number(words_[2], 85, "calibration lines"));
                if (s_.feeder.calibrationLines == 0) Fail("calibration lines are 1 to 85");
            }
        } else if (IsRuleKeyword(kw)) {
            RuleStatement();
        } else {
            Fail("unknown statement '" + kw + "'");
        }
    }

    // A length in inches above 0 and at most 100.
    double Inches(const std::string& text, const char* what) {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // Rejects a text with no number at its start, anything left after the number, such as
        // 8.5in, and values out of range. The range test is written as a negation so that NaN, for
        // which every comparison is false, fails too.
        if (end == text.c_str() || *end != '\0' || !(v > 0 && v <= 100))
            Fail(std::string(what) + " '" + text + "' is not a length above 0 and at most 100 inches");
        return v;
    }

    void SheetStatement() {
        Arity(1, SIZE_MAX);
        if (s_.feeder.sheets == 0) Fail("'sheet' needs 'sheets' first");
        uint32_t number = Number(words_[1], s_.feeder.sheets, "sheet number");
        if (number == 0) Fail("sheets are counted from 1");
        // A second 'sheet' line for the same number continues the same entry, so its options add
        // to or replace the earlier ones. References into words_ stay good through the loop
        // because nothing here splits a new line into it.
        SheetSpec& sheet = s_.feeder.options[number];
        for (size_t i = 2; i < words_.size(); ++i) {
            const std::string& w = words_[i];
            if (w == "blank") {
                sheet.blank = true;
                continue;
            }
            size_t eq = w.find('=');
            if (eq == std::string::npos || eq == 0) Fail("expected an option of 'sheet', got '" + w + "'");
            std::string k = w.substr(0, eq), v = w.substr(eq + 1);
            if (k == "lines") {
                sheet.lines = Number(v, UINT32_MAX, "line count");
                if (sheet.lines == 0) Fail("a sheet has at least one line");
            } else if ((k == "front" || k == "rear") && v.rfind(kSynthPrefix, 0) == 0) {
                // A side of a sheet has one source, a synthetic page or a file: each of the two
                // branches clears what the other one set, so the last option given wins. As with
                // 'glass', the quotes are gone by now and Split cannot fail.
                std::vector<std::string> keywords = *Split(v.substr(std::strlen(kSynthPrefix)));
                try {
                    CheckSynthKeywords(keywords);
                } catch (const std::invalid_argument& e) {
                    Fail("'" + k + "=' synthetic page: " + e.what());
                }
                (k == "front" ? sheet.frontSynth : sheet.rearSynth) = std::move(keywords);
                (k == "front" ? sheet.front : sheet.rear).clear();
            } else if (k == "front" || k == "rear") {
                if (v.empty()) Fail("'" + k + "=' needs a file name");
                (k == "front" ? sheet.front : sheet.rear) = v;
                (k == "front" ? sheet.frontSynth : sheet.rearSynth).reset();
            } else if (k == "end") {
                if (v == "eop")
                    sheet.end = PageEnd::EndOfPage;
                else if (v == "eof")
                    sheet.end = PageEnd::EndOfFile;
                else if (v == "eos")
                    sheet.end = PageEnd::EndOfSession;
                else
                    Fail("'end' takes eop, eof or eos");
            } else if (k == "multifeed" && v == "end") {
                // The word end must be caught before the general case below, which would try to
                // read it as a byte offset.
                sheet.multifeedAtEnd = true;
            } else if (k == "multifeed") {
                sheet.multifeedAt = Number(v, UINT32_MAX, "byte offset");
            } else if (k == "jam") {
                sheet.jamAt = Number(v, UINT32_MAX, "byte offset");
            } else if (k == "cancel") {
                sheet.cancelAt = Number(v, UINT32_MAX, "byte offset");
            } else if (k == "media-check") {
                static const std::pair<const char*, MediaCheckAnswer> kAnswers[] = {
                    {"multifeed", MediaCheckAnswer::Multifeed},
                    {"skew", MediaCheckAnswer::Skew},
                    {"cancel", MediaCheckAnswer::Cancel},
                    {"error", MediaCheckAnswer::Error}};
                auto it = std::find_if(std::begin(kAnswers), std::end(kAnswers),
                                       [&](const auto& a) { return v == a.first; });
                if (it == std::end(kAnswers)) Fail("'media-check' takes multifeed, skew, cancel or error");
                sheet.mediaCheck = it->second;
            } else {
                Fail("'sheet' does not take '" + k + "'");
            }
        }
    }

    void RuleStatement() {
        Rule r;
        r.line = line_;
        const std::string& kw = words_[0];
        r.kind = kw == "sense"              ? FaultKind::Sense
                 : kw == "stall"            ? FaultKind::Stall
                 : kw == "wrong-control-id" ? FaultKind::WrongControlId
                 : kw == "short-status"     ? FaultKind::ShortStatus
                 : kw == "status"           ? FaultKind::Status
                                            : FaultKind::Unplug;
        // Without in=, the wrong id comes in the status phase; in=data moves it to the data phase.
        if (r.kind == FaultKind::WrongControlId) r.phase = Phase::Status;
        bool haveKey = false, haveValue = false;
        for (size_t i = 1; i < words_.size(); ++i) {
            const std::string& w = words_[i];
            size_t eq = w.find('=');
            if (eq == std::string::npos || eq == 0) Fail("expected key=value, got '" + w + "'");
            std::string k = w.substr(0, eq), v = w.substr(eq + 1);
            // The selector keys come first and apply to every kind of rule. What follows depends
            // on the kind, and a key that no branch takes ends in the error at the bottom.
            if (k == "cmd") {
                r.selector.cmd = Number(v, UINT32_MAX, "cmd");
                if (r.selector.cmd == 0) Fail("commands are counted from 1");
            } else if (k == "op") {
                r.selector.opcode = static_cast<int>(Number(v, 0xFF, "opcode"));
            } else if (k == "type") {
                r.selector.dataType = static_cast<int>(Number(v, 0xFFFF, "data type"));
            } else if (k == "nth") {
                r.selector.nth = Number(v, UINT32_MAX, "nth");
                if (r.selector.nth == 0) Fail("matches are counted from 1");
            } else if (r.kind == FaultKind::Sense && SenseField(r.sense, k, v)) {
                // SenseField has stored the value by the time this is reached, since it runs as
                // part of the condition. Only key= is noted, because the other sense fields may be
                // left out.
                haveKey = haveKey || k == "key";
            } else if (r.kind == FaultKind::Stall && k == "phase") {
                r.phase = PhaseWord(v, true);
            } else if (r.kind == FaultKind::WrongControlId && k == "in") {
                r.phase = PhaseWord(v, false);
            } else if (r.kind == FaultKind::Status && k == "value") {
                r.statusValue = static_cast<uint8_t>(Number(v, 0xFF, "status value"));
                haveValue = true;
            } else if (r.kind == FaultKind::Unplug && k == "after") {
                r.unplugAfterData = true;
                r.unplugAfter = Number(v, UINT32_MAX, "byte count");
            } else {
                Fail("'" + kw + "' does not take '" + k + "'");
            }
        }
        // Checked after the loop, so the required key may stand anywhere in the statement.
        if (r.kind == FaultKind::Sense && !haveKey) Fail("'sense' needs key=");
        if (r.kind == FaultKind::Status && !haveValue) Fail("'status' needs value=");
        s_.rules.push_back(r);
    }

    // Stores the field and returns true, or returns false with s untouched when k is no sense
    // field, so that the caller can report the key. A known field with a bad value throws instead.
    bool SenseField(SenseSpec& s, const std::string& k, const std::string& v) const {
        if (k == "key")
            s.key = static_cast<uint8_t>(Number(v, 15, "sense key"));
        else if (k == "asc")
            s.asc = static_cast<uint8_t>(Number(v, 0xFF, "asc"));
        else if (k == "ascq")
            s.ascq = static_cast<uint8_t>(Number(v, 0xFF, "ascq"));
        else if (k == "code")
            s.responseCode = static_cast<uint8_t>(Number(v, 0xFF, "response code"));
        else if (k == "info")
            s.info = Number(v, UINT32_MAX, "info");
        else if (k == "width")
            s.width = Number(v, UINT32_MAX, "width");
        else if (k == "height")
            s.height = Number(v, UINT32_MAX, "height");
        else if (k == "size")
            s.size = Number(v, UINT32_MAX, "size");
        else if (k == "dri")
            s.jpegDri = static_cast<uint16_t>(Number(v, 0xFFFF, "dri"));
        else if (k == "value")
            s.value = Number(v, UINT32_MAX, "value");
        else if (k == "mode")
            s.scanMode = Number(v, UINT32_MAX, "mode");
        else
            return false;
        return true;
    }

    // A wrong control id cannot be placed in the command phase, so that caller passes false and
    // the word command is refused.
    Phase PhaseWord(const std::string& v, bool allowCommand) const {
        if (v == "data") return Phase::Data;
        if (v == "status") return Phase::Status;
        if (v == "command" && allowCommand) return Phase::Command;
        Fail("bad phase '" + v + "'");
    }

    Scenario Finish() {
        const OrlixUsbModel* model = nullptr;
        if (!s_.model.empty()) {
            for (const auto& m : kOrlixUsbModels)
                if (s_.model == m.model) model = &m;
            if (!model) Fail("unknown model '" + s_.model + "' (not in models.tsv)");
        } else if (!usbId_) {
            Fail("a scenario needs 'model' or 'usb-id'");
        }
        // Past the checks above, a missing usbId_ means that model is set, so the dereference
        // holds. A given usb-id replaces both of the model's ids, while the model still supplies
        // the other defaults.
        s_.vendorId = static_cast<uint16_t>(usbId_ ? usbId_->first : model->vendorId);
        s_.productId = static_cast<uint16_t>(usbId_ ? usbId_->second : model->productId);
        if (s_.personality.empty()) s_.personality = model ? model->personality : "none";
        s_.manufacturer = manufacturer_ ? *manufacturer_ : model ? model->manufacturer : "";
        s_.product = product_ ? *product_ : model ? model->product : "";

        // The personality, manufacturer, product and length must be settled before this point. Any
        // personality but classic, none included, gets the general block; 0 selects the default of
        // 165 or 265 bytes.
        s_.inquiry =
            s_.personality == "classic"
                ? classic::DefaultInquiry(static_cast<uint16_t>(inquiryLength_ ? inquiryLength_ : 165),
                                          s_.manufacturer, s_.model.empty() ? s_.product : s_.model)
                : DefaultInquiry(static_cast<uint16_t>(inquiryLength_ ? inquiryLength_ : 265));
        // The order decides who wins. Synthetic backgrounds go in first so that the patches can
        // replace them; the flatbed size goes in last, replacing patches to those bytes.
        SynthBackgrounds();
        for (const auto& p : inquiryPatches_) {
            // In a block of 165 bytes, 5 bytes at offset 160 just fit and 6 do not. Offsets are at
            // most 0xFFFF, so the sum cannot wrap around. The patch's own line is put back so that
            // the message points at the statement.
            if (p.offset + p.bytes.size() > s_.inquiry.size()) {
                line_ = p.line;
                Fail("inquiry bytes beyond the inquiry length " + std::to_string(s_.inquiry.size()));
            }
            std::memcpy(s_.inquiry.data() + p.offset, p.bytes.data(), p.bytes.size());
        }
        Flatbed();
        return std::move(s_);
    }

    // The flatbed's size in 1/300 inch and its flag, where the personality's block keeps them: HV, 24 bits
    // each at 0x12 and device-type bit 7 at 0x37; classic, 16 bits each at 0x51 and scan-method bit 7 at
    // 0x3E (its 0x37 is the gray pixel boundary, 0x12 a byte of the product name).
    void Flatbed() {
        const FeederSpec& f = s_.feeder;
        const bool classic = ClassicSoFar();
        const size_t sizeAt = classic ? kClassicFlatbedSizeBytes : kFlatbedSizeBytes;
        const size_t width = classic ? 2 : 3;
        const size_t flag = classic ? kClassicScanMethodByte : kDeviceTypeByte;
        // The block must reach the last byte written: at least 56 bytes for HV, where the flag at
        // 0x37 comes last, and 85 for classic, where the length ends at 0x54. A shorter block is
        // left as it is, without an error.
        if (f.flatbedWidth <= 0 || s_.inquiry.size() <= std::max(flag, sizeAt + 2 * width - 1)) return;
        // 8.5 inches become 2550 units. The limit of 100 inches gives 30000, which fits the 16
        // bits of the classic layout too. Rounding keeps a product just below a whole number from
        // losing a unit.
        PutBE(&s_.inquiry[sizeAt], width, static_cast<uint32_t>(std::lround(f.flatbedWidth * 300)));
        PutBE(&s_.inquiry[sizeAt + width], width, static_cast<uint32_t>(std::lround(f.flatbedLength * 300)));
        // Only bit 7 is set, so the lower bits keep what the default block or a patch put there.
        s_.inquiry[flag] |= 0x80;
    }

    // The first synthetic sheet's backgrounds in the ADF background bytes of the inquiry block and
    // in the background raster; statements of the scenario then take precedence.
    void SynthBackgrounds() {
        // Nine background bytes start at 0x67, so the block must hold at least 112 bytes; the
        // flatbed's three are the last of them, at offset 6.
        if (s_.feeder.glass && s_.feeder.glass->frontSynth && s_.inquiry.size() >= kAdfBackgroundBytes + 9) {
            const std::array<uint8_t, 3> g = SynthBackground(*s_.feeder.glass->frontSynth);
            std::copy(g.begin(), g.end(), s_.inquiry.begin() + kAdfBackgroundBytes + 6);
        }
        for (const auto& [number, sheet] : s_.feeder.options) {
            // When only one side is synthetic, its background serves for both. Sheets without a
            // synthetic side are passed over, and the return below stops after the first one that
            // has one.
            const auto& front = sheet.frontSynth ? sheet.frontSynth : sheet.rearSynth;
            if (!front) continue;
            const auto& rear = sheet.rearSynth ? sheet.rearSynth : front;
            const std::array<uint8_t, 3> f = SynthBackground(*front), r = SynthBackground(*rear);
            if (s_.inquiry.size() >= kAdfBackgroundBytes + 9) {
                std::copy(f.begin(), f.end(), s_.inquiry.begin() + kAdfBackgroundBytes);
                std::copy(r.begin(), r.end(), s_.inquiry.begin() + kAdfBackgroundBytes + 3);
                // Without a glass page the flatbed bytes follow the sheet's front; with one, they
                // are left alone here.
                if (!s_.feeder.glass)
                    std::copy(f.begin(), f.end(), s_.inquiry.begin() + kAdfBackgroundBytes + 6);
            }
            // A 'background' statement wins, even one that gives the same level as the default;
            // that is why a separate flag records it.
            if (!s_.feeder.backgroundGiven) s_.feeder.background = GrayOf(f.data());
            return;
        }
    }

    struct Patch {
        uint32_t offset;
        Bytes bytes;
        int line;
    };

    std::string origin_;
    int line_ = 0;
    std::vector<std::string> words_;
    Scenario s_;
    // Optional, like the two strings below, so that Finish can tell a value that was stated from
    // one to be taken from the model.
    std::optional<std::pair<uint32_t, uint32_t>> usbId_;
    std::optional<std::string> manufacturer_, product_;
    uint32_t inquiryLength_ = 0;  // 0: the personality's default
    std::vector<Patch> inquiryPatches_;
};

}  // namespace

SheetSpec FeederSpec::Sheet(uint32_t number) const {
    // Number 0 stands for the glass; 'sheet' counts from 1 and so never creates an entry 0. A
    // sheet without options gets a default SheetSpec, and the count of sheets is not checked here.
    if (number == 0 && glass) return *glass;
    auto it = options.find(number);
    return it == options.end() ? SheetSpec{} : it->second;
}

Bytes DefaultInquiry(uint16_t length) {
    constexpr uint16_t kHeader = 5;  // up to the 16-bit length at bytes 3-4
    // A length below 5 is raised to 5, because bytes 2 to 4 are written below. The length stored
    // is that of the block as made, so 0 gives 5 bytes that say 5.
    Bytes b(std::max(length, kHeader), 0);
    b[2] = 2;  // inquiry version
    PutBE(&b[3], 2, static_cast<uint32_t>(b.size()));
    return b;
}

// Touches no files: image names stay as written and the name may be empty. LoadScenario deals with
// both.
Scenario ParseScenario(const std::string& text, const std::string& origin) {
    return Parser(origin).Run(text);
}

Rule ParseRule(const std::string& statement, const std::string& origin) {
    return Parser(origin).OneRule(statement);
}

Scenario LoadScenario(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScenarioError(path + ": cannot open scenario file");
    std::ostringstream text;
    text << in.rdbuf();
    Scenario s = ParseScenario(text.str(), path);
    // Image files are named relative to the scenario's folder and checked now.
    const size_t folderEnd = path.find_last_of('/');
    // The slash stays at the end so that a name can be appended directly: a/b.txt gives a/. A path
    // without a slash gives an empty folder, and the names then count from the working directory.
    const std::string folder = folderEnd == std::string::npos ? "" : path.substr(0, folderEnd + 1);
    for (auto& [number, sheet] : s.feeder.options) {
        for (std::string* file : {&sheet.front, &sheet.rear}) {
            if (file->empty()) continue;
            // Rewritten in place, so the scenario carries the full name from here on; names that
            // begin with a slash are kept.
            if ((*file)[0] != '/') *file = folder + *file;
            try {
                // The image itself is discarded. The call is there for its exception, so that an
                // unreadable file stops the loading rather than a later scan.
                ReadPnm(*file);
            } catch (const std::runtime_error& e) {
                throw ScenarioError(path + ": sheet " + std::to_string(number) + ": " + e.what());
            }
        }
    }
    // A synthetic glass page leaves front empty, so there is no file to check.
    if (s.feeder.glass && !s.feeder.glass->front.empty()) {
        std::string& file = s.feeder.glass->front;
        if (file[0] != '/') file = folder + file;
        try {
            ReadPnm(file);
        } catch (const std::runtime_error& e) {
            throw ScenarioError(path + ": glass: " + e.what());
        }
    }
    if (s.name.empty()) {
        size_t slash = path.find_last_of('/');
        std::string stem = path.substr(slash == std::string::npos ? 0 : slash + 1);
        size_t dot = stem.rfind('.');
        // Only the last extension goes, and a dot in first place is not taken for one: my
        // dev.v2.txt becomes my dev.v2, then my_dev.v2 once the blank is replaced.
        if (dot != std::string::npos && dot > 0) stem.resize(dot);
        for (char& c : stem)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) c = '_';
        // A device name must not be empty or begin with a dot, so .conf becomes s.conf.
        if (stem.empty() || stem[0] == '.') stem.insert(0, "s");
        s.name = stem;
    }
    return s;
}

}  // namespace vscan
