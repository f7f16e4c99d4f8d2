// The OMR template file: a keyword scanner (keys found by substring search, each value the decimal integer
// between the next two double quotes) reading the full size in pixels, the smallest pick-point number, the
// pick-point and mark lists and the sort points; and the writer that produces the reference layout.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/Memory.h"
#include "core/debug.h"
#include "omr/OMR.h"
#include "safe-file/SafeFile.h"

namespace {

constexpr size_t kNone = std::string_view::npos;
constexpr long kNoMemory = -4001;

// One value read: the number and the position after its closing quote.
struct Value {
    // When false, number and end are 0, so test it before continuing from end.
    bool ok;
    int32_t number;
    size_t end;
};

// Appends zeroed plain-heap nodes at a tail.
template <typename T>
T* Append(T** head, T** tail) {
    // Zeroing makes next null, which ends the list. On failure head and tail stay as they were.
    auto* node = static_cast<T*>(calloc(1, sizeof(T)));
    if (node == nullptr) return nullptr;
    if (*tail != nullptr) {
        (*tail)->next = node;
    } else {
        *head = node;
    }
    *tail = node;
    return node;
}

void Order(OMRMarkNode* node) {
    if (node->x0 > node->x1) std::swap(node->x0, node->x1);
    if (node->y0 > node->y1) std::swap(node->y0, node->y1);
}

class TemplateScanner {
  public:
    explicit TemplateScanner(std::string_view text) : text_(text) {}

    size_t Find(size_t from, std::string_view what) const {
        return from > text_.size() ? kNone : text_.find(what, from);
    }
    // Past the end it yields a zero character, so callers can look behind a brace without a bounds
    // test.
    char At(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

    // The value between the first quote from `from` and the next quote.
    Value QuotedFrom(size_t from) const {
        const size_t open = Find(from, "\"");
        if (open == kNone) return {false, 0, 0};
        const size_t close = Find(open + 1, "\"");
        // An overlong value counts as unreadable, like a missing quote.
        if (close == kNone || close - open - 1 > static_cast<size_t>(kOMRValueMax)) return {false, 0, 0};
        return {true, Number(open + 1, close), close + 1};
    }
    // A pick-point or full-size key: the name directly followed by `":`, the value after the colon.
    Value QuotedKey(size_t from, std::string_view name, size_t* at = nullptr) const {
        const size_t k = FindKeyColon(from, name);
        if (k == kNone) return {false, 0, 0};
        if (at != nullptr) *at = k;
        // Skips the name, its closing quote and the colon. Otherwise the key's own quote would be
        // taken for the opening one: in "x0":"12" the search must start at the quote before 12.
        return QuotedFrom(k + name.size() + 2);
    }
    size_t FindKeyColon(size_t from, std::string_view name) const {
        // The check behind the name keeps x from matching inside x0, where a 0 follows instead of
        // the quote. What precedes the name is not checked.
        for (size_t k = Find(from, name); k != kNone; k = Find(k + 1, name)) {
            if (At(k + name.size()) == '"' && At(k + name.size() + 1) == ':') return k;
        }
        return kNone;
    }
    // A mark-section key: the bare name, the value from the character after the key's closing quote.
    Value BareKey(size_t from, std::string_view name) const {
        const size_t k = Find(from, name);
        if (k == kNone) return {false, 0, 0};
        // The 1 steps over the key's closing quote; the next quote found then opens the value.
        return QuotedFrom(k + name.size() + 1);
    }

  private:
    // Leading white space, an optional sign, the digits; 0 without digits. Values wrap at 32 bits.
    int32_t Number(size_t begin, size_t end) const {
        size_t i = begin;
        while (i < end && (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\n' || text_[i] == '\r' ||
                           text_[i] == '\v' || text_[i] == '\f'))
            ++i;
        bool negative = false;
        if (i < end && (text_[i] == '-' || text_[i] == '+')) negative = text_[i++] == '-';
        // Unsigned arithmetic makes the wrap well defined. The digits stop at the first other
        // character, so 12a reads as 12.
        uint32_t v = 0;
        for (; i < end && text_[i] >= '0' && text_[i] <= '9'; ++i)
            v = v * 10u + static_cast<uint32_t>(text_[i] - '0');
        return static_cast<int32_t>(negative ? 0u - v : v);
    }

    std::string_view text_;
};

// The reader's state over one file's text.
class TemplateReader {
  public:
    TemplateReader(std::string_view text, OMRMarkNode** markHead, OMRMarkNode** markTail,
                   OMRPickPoint** pickHead, OMRPickPoint** pickTail)
        : scan_(text), markHead_(markHead), markTail_(markTail), pickHead_(pickHead), pickTail_(pickTail) {}

    void PickPoints(int32_t* smallest);
    void FullSize(int32_t* width, int32_t* height);
    void Marks();
    // 0, -1 when a point breaks off, -4001 without memory for the array.
    long SortPoints(OMRPoint** points, int32_t* count);
    long status() const { return status_; }

  private:
    bool MarkLists() const { return markHead_ != nullptr && markTail_ != nullptr; }
    bool PickLists() const { return pickHead_ != nullptr && pickTail_ != nullptr; }
    // Reads the box keys into `node` (bare keys), from *at; false when one is missing.
    bool ReadBox(size_t* at, OMRMarkNode* node, bool withCentre);

    TemplateScanner scan_;
    OMRMarkNode** markHead_;
    OMRMarkNode** markTail_;
    OMRPickPoint** pickHead_;
    OMRPickPoint** pickTail_;
    int32_t posCount_ = 0;
    long status_ = 0;
};

void TemplateReader::PickPoints(int32_t* smallest) {
    size_t at = scan_.Find(0, "pick point");
    if (at == kNone) return;
    for (;;) {
        // Reached again only after a brace and comma that announce another entry, so a missing x0
        // counts as a broken template.
        if (scan_.FindKeyColon(at, "x0") == kNone) break;
        if (PickLists()) {
            OMRPickPoint* p = Append(pickHead_, pickTail_);
            if (p == nullptr) break;
            int32_t* fields[6] = {&p->x0, &p->y0, &p->x1, &p->y1, &p->x, &p->y};
            static constexpr std::string_view kKeys[6] = {"x0", "y0", "x1", "y1", "x", "y"};
            bool ok = true;
            // Each search starts behind the previous value, which keeps a key of the next entry
            // from being taken while this one is complete.
            for (int i = 0; i < 6 && ok; ++i) {
                const Value v = scan_.QuotedKey(at, kKeys[i]);
                ok = v.ok;
                *fields[i] = v.number;
                at = v.end;
            }
            if (!ok) break;
        } else {
            at = scan_.FindKeyColon(at, "x0");
        }
        const Value number = scan_.QuotedKey(at, "number");
        if (!number.ok) break;
        if (PickLists()) (*pickTail_)->number = number.number;
        // 0 stands for not yet set, so the caller has to pass 0 at the start.
        if (*smallest == 0 || number.number < *smallest) *smallest = number.number;
        const size_t brace = scan_.Find(number.end, "}");
        // The comma must follow the brace directly; with white space between them the list ends
        // here. This is the normal exit and leaves the status untouched.
        if (brace == kNone || scan_.At(brace + 1) != ',') return;
        at = brace + 1;
    }
    status_ = kOMRTemplateFailed;
}

void TemplateReader::FullSize(int32_t* width, int32_t* height) {
    const size_t at = scan_.Find(0, "full size");
    // A template without this section is no error here; width and height then keep the caller's
    // values.
    if (at == kNone) return;
    const Value w = scan_.QuotedKey(at, "width");
    if (!w.ok) {
        status_ = kOMRTemplateFailed;
        return;
    }
    *width = w.number;
    const Value h = scan_.QuotedKey(w.end, "height");
    if (!h.ok) {
        status_ = kOMRTemplateFailed;
        return;
    }
    *height = h.number;
}

bool TemplateReader::ReadBox(size_t* at, OMRMarkNode* node, bool withCentre) {
    int32_t* fields[6] = {&node->x0, &node->y0, &node->x1, &node->y1, &node->centreX, &node->centreY};
    static constexpr std::string_view kKeys[6] = {"x0", "y0", "x1", "y1", "centre x", "centre y"};
    for (int i = 0; i < (withCentre ? 6 : 4); ++i) {
        const Value v = scan_.BareKey(*at, kKeys[i]);
        // Values read so far stay in the node. It is already linked into a list by then, so the
        // cleanup after a failure still reaches it.
        if (!v.ok) return false;
        *fields[i] = v.number;
        *at = v.end;
    }
    Order(node);
    return true;
}

// An entry is a range box followed by one or more pos boxes, which become the children of its
// node. Running out of range or pos keys ends the section without an error; a box with a missing
// value or a failed allocation sets the failure status.
void TemplateReader::Marks() {
    size_t at = scan_.Find(0, "mark");
    if (at == kNone) return;
    for (;;) {
        const size_t range = scan_.Find(at, "range");
        if (range == kNone) return;
        at = range;
        OMRMarkNode* mark = nullptr;
        if (MarkLists()) {
            mark = Append(markHead_, markTail_);
            if (mark == nullptr || !ReadBox(&at, mark, false)) break;
        }
        OMRMarkNode* posTail = nullptr;
        bool failed = false;
        size_t brace = kNone;
        for (;;) {
            const size_t pos = scan_.Find(at, "pos");
            if (pos == kNone) return;
            at = pos;
            if (mark != nullptr) {
                auto* node = static_cast<OMRMarkNode*>(calloc(1, sizeof(OMRMarkNode)));
                if (node != nullptr) (posTail != nullptr ? posTail->next : mark->child) = node;
                posTail = node != nullptr ? node : posTail;
                failed = node == nullptr || !ReadBox(&at, node, true);
                if (failed) break;
            }
            // Closes the pos box. Without lists no box values were read, and the search runs on
            // from the pos key to the same brace.
            brace = scan_.Find(at, "}");
            if (brace == kNone) return;
            ++posCount_;
            // "}," means another pos box in the same entry. A second brace, as in "}}", ends the
            // entry, and the search below finds that brace and looks for the comma behind it.
            if (scan_.At(brace + 1) != ',' || status_ != 0) break;
            at = brace + 1;
        }
        if (failed) break;
        const size_t next = scan_.Find(brace + 1, "}");
        if (next == kNone || scan_.At(next + 1) != ',' || status_ != 0) return;
        at = next + 1;
    }
    status_ = kOMRTemplateFailed;
}

long TemplateReader::SortPoints(OMRPoint** points, int32_t* count) {
    size_t at = scan_.Find(0, "sort");
    // Missing sort points are no error: the caller's array and count stay as they are, and
    // OMRReadTemplate can still succeed.
    if (at == kNone || posCount_ <= 0) return 0;
    // One place per pos box plus four. Points beyond that are still parsed but not stored.
    const int64_t room = int64_t{posCount_} + 4;
    auto* array = static_cast<OMRPoint*>(
        AllocateMemory(*points, static_cast<uint64_t>(room) * sizeof(OMRPoint), kAllocZeroFill));
    if (array == nullptr) return kNoMemory;
    memset(array, 0, static_cast<size_t>(room) * sizeof(OMRPoint));
    *points = array;
    *count = 0;
    for (;;) {
        const size_t key = scan_.Find(at, "\"x\"");
        if (key == kNone) return kOMRTemplateFailed;
        const Value x = scan_.QuotedFrom(key + 3);
        if (!x.ok) return kOMRTemplateFailed;
        const size_t letter = scan_.Find(x.end, "y");
        if (letter == kNone) return kOMRTemplateFailed;
        // Steps from the letter over its closing quote and the colon to the quote that opens the
        // value.
        const Value y = scan_.QuotedFrom(letter + 3);
        if (!y.ok) return kOMRTemplateFailed;
        if (*count < room) array[(*count)++] = OMRPoint{x.number, y.number};
        const size_t brace = scan_.Find(y.end, "}");
        if (brace == kNone || scan_.At(brace + 1) != ',' || status_ != 0) return 0;
        at = brace + 1;
    }
}

// The whole file into a zero-terminated block; 0, -4008 or -4001.
long LoadText(const char* path, char** text, uint64_t* length) {
    SafeOpen why = SafeOpen::kFailed;
    const int fd = path != nullptr ? OpenInputFile(path, kOMRTemplateMaxBytes, length, &why) : -1;
    if (fd < 0) {
        OMRLog(__FILE__, __LINE__, "template %s\n", SafeOpenText(why));
        return kOMRTemplateFile;
    }
    *text = static_cast<char*>(AllocateMemory(nullptr, *length + 1, kAllocZeroFill));
    // The extra byte requested above stays zero and terminates the text. From here both outcomes
    // run on to close, so the descriptor is not leaked.
    long result = *text == nullptr ? kNoMemory : 0;
    if (result == 0 && !ReadAll(fd, *text, *length)) {
        FreeMemoryInternal(*text);
        *text = nullptr;
        result = kOMRTemplateFile;
    }
    close(fd);
    return result;
}

}  // namespace

void OMRLog(const char* file, int line, const char* format, ...) {
    const char* slash = strrchr(file, '/');
    // Longer messages are cut to 511 characters by vsnprintf.
    char message[512];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    MDBG(1, "", "", "%d:[%s:%d] %s", 0, slash != nullptr ? slash + 1 : file, line, message);
}

void OMRFreeMarks(OMRMarkNode* marks) {
    while (marks != nullptr) {
        // Read before the node is freed. Siblings are handled by the loop and only children by
        // recursion, so a long list does not deepen the stack.
        OMRMarkNode* next = marks->next;
        OMRFreeMarks(marks->child);
        free(marks);
        marks = next;
    }
}

void OMRFreePickPoints(OMRPickPoint* picks) {
    while (picks != nullptr) {
        OMRPickPoint* next = picks->next;
        free(picks);
        picks = next;
    }
}

// On entry *sortPoints must be null or a block from AllocateMemory, and list tails must match
// their heads, since new nodes are appended. If the file cannot be loaded, no output is touched.
// If parsing fails, lists and sort points are released and cleared, but width, height and the
// smallest number may already have been written.
long OMRReadTemplate(const char* path, int32_t* width, int32_t* height, OMRMarkNode** markHead,
                     OMRMarkNode** markTail, OMRPickPoint** pickHead, OMRPickPoint** pickTail,
                     OMRPoint** sortPoints, int32_t* sortCount, int32_t* smallestNumber) {
    char* text = nullptr;
    uint64_t length = 0;
    const long loaded = LoadText(path, &text, &length);
    if (loaded != 0) return loaded;
    TemplateReader reader(std::string_view(text, static_cast<size_t>(length)), markHead, markTail, pickHead,
                          pickTail);
    reader.PickPoints(smallestNumber);
    reader.FullSize(width, height);
    reader.Marks();
    const long sorted = reader.SortPoints(sortPoints, sortCount);
    // The reader's view points into this block, so parsing must be finished; the results are plain
    // numbers and refer to none of it.
    FreeMemoryInternal(text);
    if (sorted == 0 && reader.status() == 0) return 0;
    if (markHead != nullptr && markTail != nullptr) {
        OMRFreeMarks(*markHead);
        *markHead = *markTail = nullptr;
    }
    if (pickHead != nullptr && pickTail != nullptr) {
        OMRFreePickPoints(*pickHead);
        *pickHead = *pickTail = nullptr;
    }
    if (*sortPoints != nullptr) FreeMemoryInternal(*sortPoints);
    *sortPoints = nullptr;
    *sortCount = 0;
    // Lack of memory is kept apart from a damaged template so that the caller can report it as
    // such.
    return sorted == kNoMemory ? kNoMemory : kOMRTemplateFailed;
}

namespace {

// Writes the layout line by line; every line ends with one line feed.
class TemplateWriter {
  public:
    explicit TemplateWriter(FILE* f) : f_(f) {}

    void Line(const char* text) { fprintf(f_, "%s\n", text); }
    void Field(const char* key, int32_t value, bool comma) {
        fprintf(f_, "\"%s\":\"%d\"%s\n", key, value, comma ? "," : "");
    }
    void Raw(const char* text) { fputs(text, f_); }

    void PickPoints(const OMRPickPoint* picks) {
        Line("\"pick point\":");
        Line("[");
        for (const OMRPickPoint* p = picks; p != nullptr; p = p->next) {
            Line("{");
            Field("x0", p->x0, true);
            Field("y0", p->y0, true);
            Field("x1", p->x1, true);
            Field("y1", p->y1, true);
            Field("x", p->x, true);
            Field("y", p->y, true);
            Field("number", p->number, false);
            Line(p->next != nullptr ? "}," : "}");
        }
    }
    void FullSize(int32_t width, int32_t height) {
        Line("\"full size\":");
        Line("[");
        Line("{");
        Field("width", width, true);
        Field("height", height, false);
        Line("}");
    }
    void Box(OMRMarkNode* node, bool withCentre) {
        // Swaps corners in the caller's node if needed, which is why the marks are passed as
        // non-const.
        Order(node);
        Line("{");
        Field("x0", node->x0, true);
        Field("y0", node->y0, true);
        Field("x1", node->x1, true);
        Field("y1", node->y1, withCentre);
        if (withCentre) {
            Field("centre x", node->centreX, true);
            Field("centre y", node->centreY, false);
        }
        // No line feed here: the caller's next line must touch this brace. It becomes "}," before
        // another pos box, "}}," before another mark and "}}" after the last, the forms
        // TemplateReader::Marks tells apart.
        Raw("}");
    }
    void Marks(OMRMarkNode* marks) {
        Line("\"mark\":");
        Line("[");
        for (OMRMarkNode* m = marks; m != nullptr; m = m->next) {
            Line("{");
            Line("\"range\":");
            Box(m, false);
            for (OMRMarkNode* p = m->child; p != nullptr; p = p->next) {
                Line(",");
                Line("\"pos\":");
                Box(p, true);
            }
            Line(m->next != nullptr ? "}," : "}");
        }
        Line("],");
    }
    void Sort(const OMRPoint* points, int32_t count) {
        if (count == 0) return;
        Line("]");
        Line("},");
        Line("{");
        Line("\"sort\":[");
        // The brace and comma between points keep the reader's loop going; the last point has no
        // comma, which ends it.
        for (int32_t i = 0; i < count; ++i)
            fprintf(f_, "{\"x\":\"%d\",\"y\":\"%d\"}%s\n", points[i].x, points[i].y,
                    i + 1 < count ? "," : "");
    }

  private:
    FILE* f_;
};

}  // namespace

long OMRWriteTemplate(const char* path, int32_t width, int32_t height, OMRMarkNode* marks,
                      OMRPickPoint* picks, const OMRPoint* sortPoints, int32_t sortCount) {
    if (path == nullptr || path[0] == '\0') return kOMRTemplateFile;
    // An existing file is emptied at once, before anything new is written.
    FILE* f = fopen(path, "w");
    if (f == nullptr) return kOMRTemplateFile;
    TemplateWriter w(f);
    w.Line("[");
    w.Line("{");
    if (picks != nullptr) {
        w.PickPoints(picks);
        if (marks != nullptr) w.Line("],");
    }
    w.FullSize(width, height);
    if (picks != nullptr && marks != nullptr) w.Line("],");
    if (marks != nullptr) {
        w.Marks(marks);
        // Sort points go out only together with marks, as the reader ignores them when it has
        // counted no pos box.
        if (sortPoints != nullptr) w.Sort(sortPoints, sortCount);
    }
    w.Line("]");
    w.Line("}");
    w.Line("]");
    fclose(f);
    return 0;
}
