/*
 * Reads typed values from an INI file, finds the folder the library was loaded from and serves a
 * table of product defaults. Each ReadIniFile call opens the file through OpenIni, lets an
 * IniSearch walk it line by line and closes it again; ReadScannerSettings chains such calls from
 * the most specific section to the global one. OpenIni depends on GetLibraryPath, which answers
 * from the folder cached in gLibraryFolder. GetProductSetting answers from gProductSettings, which
 * holds zeros until a call with index 0 loads the defaults. Both globals are used without a lock.
 */
#include "core/Config.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/debug.h"
#include "include/Lumetra.h"
#include "safe-file/SafeFile.h"

namespace {

constexpr uint32_t kLevelOpen = 0x80000009;
constexpr uint32_t kLevelLine = 0x8000000f;
constexpr uint32_t kLevelScanner = 0x80000003;
constexpr int kLineChunk = 260;  // a line holds at most 259 characters
constexpr size_t kMapsLineMax = 2048;

// ---- The library folder, found once per process from the memory map. ----

class LibraryFolder {
  public:
    // Returns the cached folder, looking it up on first use; empty when not found.
    const std::string& Get() {
        // An empty string stands for "not looked up yet", so a failed lookup is not remembered and
        // the next call tries again.
        if (folder_.empty()) folder_ = Lookup();
        return folder_;
    }
    // Null or "" clears the cache, which makes the next Get search the memory map again. Other
    // values get a closing slash, because callers expect the folder to end in one.
    void Set(const char* folder) {
        folder_ = folder != nullptr ? folder : "";
        if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
    }

  private:
    static std::string Lookup() {
        // The address of a function of this library serves as a probe: the mapping that contains
        // it belongs to the library's own file.
        const auto self = reinterpret_cast<uintptr_t>(&GetLibraryPath);
        char mapsPath[64];
        snprintf(mapsPath, sizeof mapsPath, "/proc/%d/maps", static_cast<int>(getpid()));
        FILE* maps = fopen(mapsPath, "re");
        if (maps == nullptr) return {};
        std::string found;
        char line[kMapsLineMax];
        while (ReadCutLine(maps, line, sizeof line)) {
            // The probe is code, so mappings that are not readable and executable cannot contain
            // it and are passed over.
            if (strstr(line, " r-xp ") == nullptr) continue;
            // The address, permission, offset, device and inode fields hold no slash, so the first
            // one begins the path. Anonymous mappings have none.
            const char* slash = strchr(line, '/');
            if (slash == nullptr) continue;
            char* end = nullptr;
            const uintmax_t start = strtoumax(line, &end, 16);
            if (end == nullptr || *end != '-') continue;
            const uintmax_t stop = strtoumax(end + 1, nullptr, 16);
            // The end address of a mapping is exclusive, hence >= on that side.
            if (self < start || self >= stop) continue;
            const char* last = strrchr(slash, '/');
            // Keeps the text through the last slash: "/opt/app/libx.so" gives "/opt/app/". The
            // last slash always exists, since the string starts with one.
            found.assign(slash, static_cast<size_t>(last - slash) + 1);
            break;
        }
        fclose(maps);
        return found;
    }

    // One line of the map, cut to the buffer; the rest of a longer line is skipped.
    static bool ReadCutLine(FILE* file, char* line, size_t size) {
        if (fgets(line, static_cast<int>(size), file) == nullptr) return false;
        size_t length = strlen(line);
        // No line feed means the line was cut or the file ended. Reading on to the line feed keeps
        // the next call from taking the remainder for a line of its own.
        if (length > 0 && line[length - 1] != '\n') {
            int c;
            while ((c = fgetc(file)) != EOF && c != '\n') {
            }
        }
        return true;
    }

    std::string folder_;
};

LibraryFolder gLibraryFolder;

// ---- Opening the file. ----

// Opens the file without blocking or following a link; a file that is there but not trusted is
// ignored with a log line.
FILE* OpenTrustedIni(const char* path) {
    SafeOpen status = SafeOpen::kOpened;
    const int fd = OpenConfigFile(path, &status);
    // A missing file is a normal case and is not logged here; OpenIni tries a second place and
    // logs its own failures.
    if (status != SafeOpen::kOpened && status != SafeOpen::kMissing) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Ignore INI file (%s)! Path=%s.\n", LM_HERE,
             SafeOpenText(status), path);
    }
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "r");
    // On success the stream owns the descriptor and fclose releases it; when fdopen fails the
    // descriptor must be closed here or it leaks.
    if (file == nullptr) close(fd);
    return file;
}

// Returns the open file, null when none, or sets *tooLong when the library-folder path does not fit.
FILE* OpenIni(const char* fileName, bool* tooLong) {
    *tooLong = false;
    char folder[kIniPathSize];
    // A result above 0 also guarantees that folder[length - 1] below exists.
    if (GetLibraryPath(kIniPathSize, folder) > 0) {
        const size_t length = strlen(folder);
        const bool separated = folder[length - 1] == '/' || folder[length - 1] == '\\';
        char path[kIniPathSize];
        const int n = snprintf(path, sizeof path, "%s%s%s", folder, separated ? "" : "/", fileName);
        // snprintf returns the length it wanted to write, so a value of 260 or more means the path
        // was cut. A cut path could name another file, so the search ends here without trying the
        // current directory.
        if (n < 0 || n >= static_cast<int>(sizeof path)) {
            MDBG(kLevelInOut, "", "", "[%s:%d] %s Path too long! Out=%d, Folder=%s.\n", LM_HERE,
                 ERR_ILLEGALDATA, folder);
            *tooLong = true;
            return nullptr;
        }
        FILE* file = OpenTrustedIni(path);
        if (file != nullptr) {
            MDBG(kLevelOpen, "", "", "[%s:%d] %s Open INI file succeed! Path=%s.\n", LM_HERE, path);
            return file;
        }
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Open INI file failed! Out=%d, Path=%s.\n", LM_HERE,
             ERR_ILLEGALDATA, path);
    }
    // Second choice: the name as the caller gave it, which for a relative name means the current
    // directory.
    FILE* file = OpenTrustedIni(fileName);
    if (file == nullptr) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Open INI file failed and can't get current path! Out=%d.\n",
             LM_HERE, ERR_ILLEGALDATA);
    }
    return file;
}

// ---- Lines. ----

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsEntryLead(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}
bool IsEntryTail(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A header "[name]": blanks before it and blanks and line ends after it are ignored.
bool HeaderName(const char* line, std::string* name) {
    while (IsBlank(*line)) ++line;
    size_t length = strlen(line);
    while (length > 0 && IsEntryTail(line[length - 1])) --length;
    // At least one character is needed between the brackets, so "[]" is not a header.
    if (length < 3 || line[0] != '[' || line[length - 1] != ']') return false;
    name->assign(line + 1, length - 2);
    return true;
}

// "key=value" split at the last "="; the key keeps any blanks it has.
bool SplitEntry(const char* line, std::string* key, std::string* value) {
    while (IsEntryLead(*line)) ++line;
    size_t length = strlen(line);
    while (length > 0 && IsEntryTail(line[length - 1])) --length;
    const std::string text(line, length);
    // With the last "=" as the divider, "a=b=3" gives key "a=b" and value "3". Blanks around the
    // divider stay in both parts, so "Gain =5" has the key "Gain " and does not match "Gain".
    const size_t eq = text.rfind('=');
    if (eq == std::string::npos) return false;
    *key = text.substr(0, eq);
    *value = text.substr(eq + 1);
    return true;
}

// ---- Values. ----

enum class Parse { kStored, kNotCounted, kWrongType };

// Skips everything before the first digit and lets the last sign seen there decide: "x-12mm" gives
// -12 and "-+5" gives 5. Four bytes are written whatever *pLength says, so the caller's buffer
// must hold them.
Parse ParseInt(const std::string& value, void* out, int* pLength) {
    bool minus = false;
    size_t i = 0;
    for (; i < value.size() && !isdigit(static_cast<unsigned char>(value[i])); ++i) {
        if (value[i] == '-') minus = true;
        if (value[i] == '+') minus = false;
    }
    // A value without a digit does not end the search; Run goes on to later entries with the same
    // key.
    if (i == value.size()) return Parse::kNotCounted;
    // Base 10 stops at the first character that is not a digit, so "0x10" reads as 0 here;
    // hexadecimal is left to type 'x'.
    const long number = strtol(value.c_str() + i, nullptr, 10);
    const int32_t result = static_cast<int32_t>(minus ? -number : number);
    memcpy(out, &result, sizeof result);
    *pLength = 4;
    return Parse::kStored;
}

// Reads an unsigned number from the first digit on, ignoring any sign before it. Values above 64
// bits wrap.
Parse ParseNumber64(const std::string& value, void* out) {
    size_t i = 0;
    while (i < value.size() && !isdigit(static_cast<unsigned char>(value[i]))) ++i;
    if (i == value.size()) return Parse::kNotCounted;
    const char* p = value.c_str() + i;
    uint64_t result = 0;
    // The prefix needs at least one character after it to count: "0x1F" gives 31, while a bare
    // "0x" is read as decimal 0.
    if (value.size() - i >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // The string's terminating zero is not a hex digit, so the loop stops at the end without a
        // length check.
        for (p += 2; isxdigit(static_cast<unsigned char>(*p)); ++p) {
            const int digit = isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (tolower(*p) - 'a' + 10);
            result = result * 16 + static_cast<uint64_t>(digit);
        }
    } else {
        for (; isdigit(static_cast<unsigned char>(*p)); ++p)
            result = result * 10 + static_cast<uint64_t>(*p - '0');
    }
    memcpy(out, &result, sizeof result);
    return Parse::kStored;
}

// Texts are cut to the caller's buffer, which always keeps its terminating zero.
Parse ParseText(const std::string& value, void* out, int* pLength) {
    size_t length = value.size();
    while (length > 0 && (value[length - 1] == '\r' || value[length - 1] == '\n')) --length;
    if (length == 0) return Parse::kNotCounted;
    // One byte is set aside for the terminator: with *pLength = 4, "ABCDE" is stored as "ABC" and
    // *pLength becomes 3. ParseValue has already made sure that *pLength is at least 1, which
    // keeps this from wrapping.
    const size_t room = static_cast<size_t>(*pLength) - 1;
    const size_t copied = length < room ? length : room;
    memcpy(out, value.data(), copied);
    static_cast<char*>(out)[copied] = '\0';
    *pLength = static_cast<int>(copied);
    return Parse::kStored;
}

// Checks the buffer length that belongs to the type before a parser writes. Out and *pLength
// change only when the result is kStored, which lets ReadScannerSettings retry with the same
// arguments.
Parse ParseValue(const std::string& value, void* out, int* pLength, char type) {
    switch (type) {
        case 'i':
            return ParseInt(value, out, pLength);
        case 'x':
            return *pLength == 8 ? ParseNumber64(value, out) : Parse::kWrongType;
        case 's':
            return *pLength >= 1 ? ParseText(value, out, pLength) : Parse::kWrongType;
        default:
            return Parse::kWrongType;
    }
}

// ---- The search. ----

class IniSearch {
  public:
    IniSearch(FILE* file, const char* section, const char* key) : file_(file), section_(section), key_(key) {}

    // Alternates between finding a matching section and scanning its entries. A section may occur
    // several times: if the first one lacks the key, the search goes on to the next of that name.
    // Without a section name, every line is a candidate.
    long Run(void* out, int* pLength, char type) {
        const bool sectioned = section_ != nullptr && section_[0] != '\0';
        bool haveLine = false;  // a header read during a key search is examined again as a header
        while (true) {
            if (sectioned && !FindSection(&haveLine)) return SS_NOIMAGE;
            while (true) {
                if (!haveLine && !Next("Key")) return SS_NOIMAGE;
                haveLine = false;
                std::string name;
                // The next header closes the current section. It stays in line_ with haveLine set,
                // so that FindSection tests this line instead of reading past it; it may open a
                // further section of the wanted name.
                if (sectioned && HeaderName(line_, &name)) {
                    haveLine = true;
                    break;
                }
                std::string key;
                std::string value;
                if (!SplitEntry(line_, &key, &value) || strcasecmp(key.c_str(), key_) != 0) continue;
                const Parse result = ParseValue(value, out, pLength, type);
                if (result == Parse::kStored) return 0;
                // The type is judged only once a matching key turns up, so a bad type together
                // with an absent key reports "not found" instead.
                if (result == Parse::kWrongType) {
                    MDBG(kLevelInOut, "", "", "[%s:%d] %s Using the wrong parameter.\n", LM_HERE);
                    return ERR_BADVALUE;
                }
            }
        }
    }

  private:
    // The next line that fits the line buffer; longer lines are skipped whole.
    bool Next(const char* what) {
        bool tooLong = false;
        while (true) {
            if (!ReadLine(&tooLong)) return false;
            if (!tooLong) break;
            MDBG(kLevelInOut, "", "", "[%s:%d] %s Skip a line longer than %d characters: %.32s\n", LM_HERE,
                 kLineChunk - 1, line_);
        }
        MDBG(kLevelLine, "", "", "[%s:%d] %s [%s, pStrTag]=%s, nLength=%d\n", LM_HERE, what, line_,
             static_cast<int>(strlen(line_)));
        return true;
    }

    // Reads up to and including the next line feed. The line buffer keeps at most kLineChunk - 1
    // characters (the line feed only where it fits); *tooLong when more came before the line feed.
    bool ReadLine(bool* tooLong) {
        size_t length = 0;
        int c;
        *tooLong = false;
        while ((c = fgetc(file_)) != EOF) {
            // One place is kept for the terminator. A line of 259 characters fits with its line
            // feed dropped, while 260 characters set *tooLong.
            if (length + 1 < sizeof line_) {
                line_[length++] = static_cast<char>(c);
            } else if (c != '\n') {
                *tooLong = true;
            }
            if (c == '\n') break;
        }
        line_[length] = '\0';
        // An empty line still stores its line feed, so a length of 0 can only mean the end of the
        // file.
        return length > 0;
    }

    bool FindSection(bool* haveLine) {
        while (true) {
            // A header left over from the key search is examined first; after that each round
            // reads a fresh line.
            if (!*haveLine && !Next("Section")) return false;
            *haveLine = false;
            std::string name;
            // Section names, like keys, are compared without regard to case.
            if (HeaderName(line_, &name) && strcasecmp(name.c_str(), section_) == 0) return true;
        }
    }

    FILE* file_;
    const char* section_;
    const char* key_;
    char line_[kLineChunk] = {};
};

// ---- Product settings. ----

ProductSettingTable gProductSettings = {};

}  // namespace

long ReadIniFile(const char* fileName, const char* sectionName, const char* keyName, void* out, int* pLength,
                 char type) {
    MDBG(kLevelOpen, "", "", "[%s:%d] %s In: fileName=%s\n", LM_HERE, fileName != nullptr ? fileName : "");
    MDBG(kLevelOpen, "", "", "[%s:%d] %s In: sectionName=%s, keyName=%s, cType=%c\n", LM_HERE,
         sectionName != nullptr ? sectionName : "", keyName != nullptr ? keyName : "", type);
    if (out == nullptr || keyName == nullptr || pLength == nullptr || fileName == nullptr) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Wrong input argv, Out=%d.\n", LM_HERE, ERR_BADVALUE);
        return ERR_BADVALUE;
    }
    bool tooLong = false;
    FILE* file = OpenIni(fileName, &tooLong);
    // A path that was too long and a file that could not be opened end in the same error code.
    if (file == nullptr) return ERR_ILLEGALDATA;
    const long result = IniSearch(file, sectionName, keyName).Run(out, pLength, type);
    fclose(file);
    MDBG(kLevelOpen, "", "", "[%s:%d] %s Out: lOut=%ld, nDoGetKey=%d\n", LM_HERE, result,
         result == 0 ? 1 : 0);
    return result;
}

// Each failed lookup, whatever its code, falls through to the next one, so the returned code is
// that of the last lookup made. The file is opened again for each step.
long ReadScannerSettings(const char* fileName, const char* pidVid, const char* keyName, void* out,
                         int* pLength, char type) {
    MDBG(kLevelScanner, "", "", "[%s:%d] %s In: strFileName=%s, strPIDVID=%s, strKeyName=%s, cType=%c\n",
         LM_HERE, fileName != nullptr ? fileName : "", pidVid != nullptr ? pidVid : "",
         keyName != nullptr ? keyName : "", type);
    if (out == nullptr || keyName == nullptr || pLength == nullptr || fileName == nullptr) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Wrong input argv, Out=%d.\n", LM_HERE, ERR_ILLEGALINPUTBUFFER);
        return ERR_ILLEGALINPUTBUFFER;
    }
    long result = SS_NOIMAGE;
    const bool haveModel = pidVid != nullptr && pidVid[0] != '\0';
    if (haveModel) {
        char series[kIniPathSize] = {};
        int seriesLength = kIniPathSize;
        // The model's own section may name a series. If [M1] has ModelSeries=S1 and Gain=5 while
        // [S1] has Gain=3, a request for Gain returns 3: the series section comes before the
        // model's.
        if (ReadIniFile(fileName, pidVid, "ModelSeries", series, &seriesLength, 's') == 0 &&
            series[0] != '\0') {
            result = ReadIniFile(fileName, series, keyName, out, pLength, type);
        }
        if (result != 0) result = ReadIniFile(fileName, pidVid, keyName, out, pLength, type);
    }
    if (result != 0) result = ReadIniFile(fileName, kIniGlobalSection, keyName, out, pLength, type);

    const int found = result == 0 ? 1 : 0;
    if (type == 'i' && result == 0) {
        int32_t value = 0;
        // Copied out because the caller's buffer need not be aligned for an int.
        memcpy(&value, out, sizeof value);
        MDBG(kLevelScanner, "", "", "[%s:%d] %s Out: lOut=%ld, nDoGetKey=%d, nKeyValue=%d\n", LM_HERE, result,
             found, value);
    } else if (type == 's' && result == 0) {
        MDBG(kLevelScanner, "", "", "[%s:%d] %s Out: lOut=%ld, nDoGetKey=%d, nKeyValue=%s\n", LM_HERE, result,
             found, static_cast<const char*>(out));
    } else {
        MDBG(kLevelScanner, "", "", "[%s:%d] %s Out: lOut=%ld, nDoGetKey=%d\n", LM_HERE, result, found);
    }
    return result;
}

long GetLibraryPath(long bufferSize, char* buffer) {
    if (buffer == nullptr || bufferSize <= 0) return 0;
    const std::string& folder = gLibraryFolder.Get();
    // Leaves one byte for the terminator. The result is the copied length, so a folder that was
    // cut cannot be told from one that fitted exactly.
    const size_t room = static_cast<size_t>(bufferSize) - 1;
    const size_t length = folder.size() < room ? folder.size() : room;
    memcpy(buffer, folder.data(), length);
    buffer[length] = '\0';
    return static_cast<long>(length);
}

void SetLibraryPathCache(const char* folder) {
    gLibraryFolder.Set(folder);
}

// Clears the table first, so entries without a default read as zero.
void ResetProductSetting(ProductSettingTable* table) {
    *table = {};
    struct Default {
        uint8_t index;
        uint8_t value;
    };
    const Default bytes[] = {{1, 20}, {2, 25}, {3, 0}, {4, 0}, {5, 50}, {6, 50}, {8, 37}, {40, 20}, {41, 0}};
    for (const Default& entry : bytes) table->byteValue[entry.index] = entry.value;
    for (int index = 35; index <= 38; ++index) table->realValue[index] = 2.0;
    table->realValue[39] = 12.7;
}

// The index decides how much is written: 8 bytes for 1 to 6, 8 and 40, one byte for 41, and a
// double for 35 to 39. Any other index leaves out untouched, and the result is 0 in each case.
long GetProductSetting(const char* /*dataFile*/, const char* /*id*/, long index, void* out) {
    if (index == 0) {
        ResetProductSetting(&gProductSettings);
        return 0;
    }
    if (out == nullptr) return 0;
    switch (index) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 8:
        case 40: {
            // The byte is widened before the copy, so index 8 writes the full 64-bit number 37
            // after a reset and the caller's buffer must have room for 8 bytes.
            const uint64_t word = gProductSettings.byteValue[index];
            memcpy(out, &word, sizeof word);
            break;
        }
        case 41:
            memcpy(out, &gProductSettings.byteValue[index], 1);
            break;
        case 35:
        case 36:
        case 37:
        case 38:
        case 39:
            memcpy(out, &gProductSettings.realValue[index], sizeof(double));
            break;
        default:
            break;
    }
    return 0;
}

long ReadPersistentSetting(const char* /*modelId*/, const char* /*name*/, void* out, void* /*reserved*/,
                           long length) {
    // The length is checked before the cast, since a negative one would turn into a huge size.
    if (out != nullptr && length > 0) memset(out, 0, static_cast<size_t>(length));
    return 0;
}
