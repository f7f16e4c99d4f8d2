// The continuous-form core: holds the rows of a form per side (0 front, 1 rear) as its strips arrive and
// cuts pages out of them at the feed holes, the end of the paper or the paper length, moved to a blank
// row. Rows at nResolutionY (R), columns at nResolutionX (X); r(f) = R * f + 0.5 truncated, x(f) likewise.
#include "contform/CFPContFormPaperLib.h"

#include <algorithm>
#include <cstring>

#include "com/COMCommon.h"
#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"

// The state that outlives a call; a FormCut is rebuilt for every strip and reaches its side
// through s_. ImageStatus 0 means no form is held, so the next strip starts one. LMCFPReset is
// what brings an entry back to zero.
CFPSideState cfpSideStates[2] = {};

namespace {

// Success is 1 and not 0, which is why results are tested with r < 1 throughout.
constexpr int kOk = 1, kWrong = -2, kNotSupported = -4, kMemory = -9;
constexpr uint32_t kLevelCore = 0x80000003;
constexpr uint32_t kLevelError = 0x80000001;

int Wrong() {
    MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
    return kWrong;
}

// Sequence 0 gives one channel. CheckFormat limits sequences to 0 through 5 and accepts 0 only
// when source and destination both have it.
int OutputChannels(unsigned seq) {
    return seq == 2 || seq == 4 || seq == 5 ? 4 : seq == 1 || seq == 3 ? 3 : 1;
}

// A zero-filled array of 32-bit counts with `pad` spare entries before index 0 and after the last one.
class Counts {
  public:
    // A bad count, a size overflow or a failed allocation leaves block_ null, so ok() has to be
    // checked before at() is used.
    Counts(int64_t count, int64_t pad) : pad_(pad) {
        uint64_t bytes = 0;
        if (count >= 0 && pad >= 0 && MulSize(uint64_t(count + 2 * pad), sizeof(int32_t), &bytes))
            block_ = static_cast<int32_t*>(AllocateMemoryInternal(nullptr, bytes, kAllocZeroFill));
    }
    ~Counts() {
        if (block_ != nullptr) FreeMemoryInternal(block_);
    }
    Counts(const Counts&) = delete;
    Counts& operator=(const Counts&) = delete;
    bool ok() const { return block_ != nullptr; }
    int32_t* at() const { return block_ + pad_; }
    // Entries -1-k and count+k: the end values shifted right by k bits (k < n).
    void ExtendShifted(int count, int n) const {
        int32_t* c = at();
        // The first spare entry on either side repeats the end value and later ones halve it: c[0]
        // = 40 gives 40, 20, 10, 5 going outward. The bound of 31 keeps the shift valid for a
        // 32-bit value; spare entries beyond it stay zero.
        for (int k = 0; k < n && k < 31; ++k) {
            c[-1 - k] = c[0] >> k;
            c[count + k] = c[count - 1] >> k;
        }
    }
    // CutRow looks for the lowest sum of neighbouring entries. With zeros left in the spare
    // entries, rows at the ends of the window would look quieter than they are and draw the cut to
    // them.
    void ExtendCopies(int count, int n) const {
        int32_t* c = at();
        for (int k = 1; k <= n; ++k) {
            c[-k] = c[0];
            c[count - 1 + k] = c[count - 1];
        }
    }

  private:
    int64_t pad_;
    int32_t* block_ = nullptr;
};

// One call of LMCFPContFormPaper, its algorithm as named steps.
class FormCut {
  public:
    // Only the pointers are kept, so info, src and des must stay valid until Run returns.
    // CheckLengths also writes clamped overlaps back through info.
    FormCut(CFPInfo* info, const uint8_t* src, int depth, int channels, unsigned seq, int width, int height,
            int widthStep, int resX, int resY, unsigned seqDes, uint8_t** des)
        : info_(info),
          src_(src),
          depth_(depth),
          channels_(channels),
          seq_(seq),
          width_(width),
          height_(height),
          widthStep_(widthStep),
          resX_(resX),
          resY_(resY),
          seqDes_(seqDes),
          des_(des) {}

    int Run();
    bool delivered() const { return delivered_; }
    bool shiftFailed() const { return shiftFailed_; }
    int pageWidth() const { return pageW_; }
    int pageHeight() const { return pageH_; }
    int pageStride() const { return pageStride_; }

  private:
    // Inches to rows, rounded to nearest for values that are not negative: at 200 rows per inch
    // r(0.12) is 24 and r(0.24) is 48.
    int r(double f) const { return int(double(resY_) * f + 0.5); }
    int x(double f) const { return int(double(resX_) * f + 0.5); }
    // Row 0 is the first row of the current page. Negative rows are valid too: the KeptRows rows
    // before Data belong to what came before that page.
    uint8_t* Row(int row) const { return s_->Data + int64_t(row) * s_->BytesPerLine; }

    int CheckFormat() const;
    int CheckLengths();
    int StartForm();
    int Grow();
    void Append();
    // The span of paper rows among rows [first, first + count): 1, a failure, or -9 without work memory.
    int PaperRowSpan(int first, int count, int* found, int* start, int* end) const;
    int FindTop();
    int PageStep();
    int FindEdges();
    int FindHoles();
    int FindPaperEnd();
    int CutRow();
    int Deliver();
    int CopyPage(uint8_t* page, int first, int top) const;
    int Fail(int r) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Failed: nMsg=%d\n", LM_HERE, r);
        return r;
    }

    CFPInfo* info_;
    const uint8_t* src_;
    int depth_, channels_;
    unsigned seq_;
    int width_, height_, widthStep_, resX_, resY_;
    unsigned seqDes_;
    uint8_t** des_;
    CFPSideState* s_ = nullptr;

    // Becomes kMemory when an optional detection step had no work memory and a default was used
    // instead. The page is still cut, so a call can deliver a page and return -9 together.
    int result_ = kOk;
    // Set by CheckLengths, then switched off by FindEdges or FindHoles when the paper or the bands
    // are unsuitable. It means holes may be looked for; holeFound_ means a position was found.
    bool holes_ = false;
    int ny_ = 1, rowThreshold_ = 0;
    // A row counted from Data. Append sets it to the end of the stored rows; FindTop or
    // FindPaperEnd replaces it with a measured end and sets paperEndKnown_.
    int paperEnd_ = 0;
    bool paperEndKnown_ = false;
    int left_ = 0, paperWidth_ = 0;
    // The rows among which CutRow may place the cut, counted from Data.
    int windowStart_ = 0, windowEnd_ = 0;
    bool holeFound_ = false;
    int cut_ = 0;
    bool delivered_ = false;
    bool shiftFailed_ = false;
    int pageW_ = 0, pageH_ = 0, pageStride_ = 0;
};

int FormCut::CheckFormat() const {
    // Zero is a valid sequence only as a pair, since there is no conversion between it and the
    // sequences 1 to 5.
    const bool seqs = seq_ <= 5 && seqDes_ <= 5 && ((seq_ != 0 && seqDes_ != 0) || seq_ == seqDes_);
    if (depth_ != 8 || (channels_ != 1 && channels_ != 3 && channels_ != 4) || !seqs || resX_ < 50 ||
        resY_ < 50 || int64_t(widthStep_) < int64_t(channels_) * width_) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Not support mode.\n", LM_HERE);
        return kNotSupported;
    }
    return kOk;
}

// Overlaps out of range are corrected to 0 through one inch and the call goes on, while a paper
// length outside 1 to 14 inches fails it. This must run before StartForm and Grow, which size the
// buffer from these values.
int FormCut::CheckLengths() {
    const int one = r(1);
    for (int32_t* overlap : {&info_->nOverlappedT, &info_->nOverlappedB}) {
        const int32_t clamped = std::clamp<int32_t>(*overlap, 0, one);
        if (clamped == *overlap) continue;
        *overlap = clamped;
        MDBG(kLevelError, "", "", "[%s:%d] %s Warning!! Reset the parameter.\n", LM_HERE);
    }
    const int64_t total = int64_t(info_->nOverlappedT) + info_->nPaperLength + info_->nOverlappedB;
    if (info_->nPaperLength < one || info_->nPaperLength > r(14) || int64_t(r(14)) + 2 * one < total)
        return Wrong();
    // Hole detection needs a page of at least 2.5 inches and 5 to 50 holes. This also guarantees
    // that FindHoles never divides by zero.
    holes_ = info_->nPaperLength >= r(2.5) && info_->nHolesNum >= 5 && info_->nHolesNum <= 50;
    if (!holes_)
        MDBG(kLevelCore, "", "", "[%s:%d] %s Disable hole detection, pInfo->nHolesNum=%d\n", LM_HERE,
             info_->nHolesNum);
    return kOk;
}

// The buffer of (r(2) + top overlap + capacity) rows; data at row r(2) + top overlap.
uint8_t* AllocateRows(int64_t rows, int64_t stride) {
    uint64_t bytes = 0;
    if (rows <= 0 || !MulSize(uint64_t(rows), uint64_t(stride), &bytes)) return nullptr;
    auto* b = static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, bytes, kAllocZeroFill));
    if (b == nullptr)
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
             unsigned(bytes));
    return b;
}

// The reset comes first so that a buffer still held by the side is freed before its pointer is
// overwritten. If a later step fails, the side is left empty with ImageStatus 0.
int FormCut::StartForm() {
    LMCFPReset(info_->nSide);
    if (width_ < x(1)) return Wrong();
    // Room for one page with its overlaps plus five inches, or for the whole first strip if that
    // is taller. At 200 rows per inch, an 11-inch page without overlaps gets 2200 + 1000 = 3200
    // rows, above the 2800 at which Run starts to cut.
    const int64_t capacity = std::max<int64_t>(
        int64_t(info_->nOverlappedT) + info_->nPaperLength + info_->nOverlappedB + r(3) + r(2), height_);
    // These rows lie before Data and give the kept rows their place at negative indexes.
    const int64_t head = int64_t(r(2)) + info_->nOverlappedT;
    if (head + capacity > INT32_MAX) return kMemory;
    uint8_t* buffer = AllocateRows(head + capacity, widthStep_);
    if (buffer == nullptr) return kMemory;
    *s_ = {};
    s_->ImageStatus = 1;
    s_->Buffer = buffer;
    s_->Data = buffer + head * widthStep_;
    s_->Channels = channels_;
    s_->ColorSeq = seq_;
    s_->Width = width_;
    s_->BytesPerLine = widthStep_;
    s_->Capacity = int32_t(capacity);
    // The overlap is frozen for the whole form because the space before Data was sized with it. A
    // later call may pass another nOverlappedT, but cfpImageShift goes on keeping at most this
    // many rows.
    s_->RunOverlapT = info_->nOverlappedT;
    return kOk;
}

int FormCut::Grow() {
    const int T = s_->RunOverlapT;
    // T rows at the end stay free because cfpImageShift may move the rows down by up to T when the
    // paper starts among the kept rows.
    if (int64_t(s_->StoredRows) + height_ <= int64_t(s_->Capacity) - T) return kOk;
    const int64_t capacity = int64_t(info_->nOverlappedB) + T + s_->StoredRows + height_ + r(3) + r(2);
    const int64_t head = (s_->Data - s_->Buffer) / s_->BytesPerLine;  // r(2) + T of the first strip
    if (head + capacity > INT32_MAX) return kMemory;
    uint8_t* buffer = AllocateRows(head + capacity, s_->BytesPerLine);
    if (buffer == nullptr) return kMemory;
    // Copies the whole old block, including the rows before Data, so kept rows survive. It fits
    // because growth happens only when the stored and new rows exceed the old capacity less T, and
    // the new capacity adds at least five inches to that sum.
    std::memcpy(buffer, s_->Buffer, size_t((head + s_->Capacity) * s_->BytesPerLine));
    FreeMemoryInternal(s_->Buffer);
    s_->Buffer = buffer;
    s_->Data = buffer + head * s_->BytesPerLine;
    s_->Capacity = int32_t(capacity);
    return kOk;
}

void FormCut::Append() {
    if (s_->Width < x(1.6))
        MDBG(kLevelError, "", "",
             "[%s:%d] %s Warning!!Too small document. Disable cropping left/right sides.\n", LM_HERE);
    // A finishing call may bring no rows at all; it then works on what is already stored.
    if (height_ > 0 && src_ != nullptr) {
        // A later strip may have another stride. The buffer keeps the stride of the first strip,
        // so only the bytes both rows have are copied.
        const size_t bytes = size_t(std::min(s_->BytesPerLine, widthStep_));
        for (int i = 0; i < height_; ++i)
            std::memcpy(Row(s_->StoredRows + i), src_ + int64_t(i) * widthStep_, bytes);
        s_->StoredRows += height_;
    }
    paperEnd_ = s_->StoredRows;
}

int FormCut::PaperRowSpan(int first, int count, int* found, int* start, int* end) const {
    // The spare entries let the sums over ny_ rows run past both ends. The start and end found are
    // counted from `first`, not from Data, so a caller that passes a negative `first` has to
    // convert them.
    Counts rows(count, ny_);
    if (!rows.ok()) return kMemory;
    const int r = cfpPositionHistogram(Row(first), 8, s_->Channels, int(s_->ColorSeq), s_->Width, count,
                                       s_->BytesPerLine, nullptr, rows.at());
    if (r < 1) return r;
    rows.ExtendShifted(count, ny_);
    return cfpGetPosition(rows.at(), count, ny_, rowThreshold_, 0, found, start, end);
}

int FormCut::FindTop() {
    const int kept = s_->KeptRows;
    int found = 0, start = 0, end = 0;
    // The kept rows are searched as well, since the top of the paper may lie in rows already moved
    // before Data by an earlier cut.
    int r = PaperRowSpan(-kept, kept + s_->StoredRows, &found, &start, &end);
    if (r == kMemory) {
        MDBG(kLevelError, "", "",
             "[%s:%d] %s Warning!!Cropping Top failed! Use the default position. nMsg=%d\n", LM_HERE,
             kMemory);
        // TopFound stays 0, so the search is repeated with the next strip. Unlike the other steps,
        // this one does not record the lack of memory in result_.
        return kOk;
    }
    if (r < 1) return Fail(r);
    if (!found) return kOk;
    s_->TopFound = 1;
    paperEnd_ = end - kept;
    paperEndKnown_ = true;
    // Brings the first paper row to row 0; the measured end moves with it. With no kept rows,
    // start 120 and end 900, the rows move up by 120 and paperEnd_ becomes 780. With 30 kept rows
    // and start 10, the shift is -20 and the rows move down.
    r = cfpImageShift(s_, info_, start - kept);
    if (r < 1) return Fail(r);
    paperEnd_ -= start - kept;
    return kOk;
}

int FormCut::FindEdges() {
    // The full width is the fallback for each path below that finds no usable edges.
    left_ = 0;
    paperWidth_ = s_->Width;
    const int nx = std::max(1, x(0.02));
    Counts columns(s_->Width, nx);
    if (!columns.ok()) {
        result_ = kMemory;
        MDBG(kLevelError, "", "",
             "[%s:%d] %s Warning!!Cropping Left and Right failed! Use the original width. nMsg=%d\n", LM_HERE,
             kMemory);
        return kOk;
    }
    // Columns are measured over the page length less half an inch, but at least one inch: for 11
    // inches at 200 rows per inch that is 2100 rows, or fewer if fewer are stored.
    const double inches = std::max(1.0, double(info_->nPaperLength) / resY_ - 0.5);
    const int rows = std::min(s_->StoredRows, int(inches * resY_ + 0.5));
    int r = cfpPositionHistogram(Row(0), 8, s_->Channels, int(s_->ColorSeq), s_->Width, rows,
                                 s_->BytesPerLine, columns.at(), nullptr);
    if (r < 1) return Fail(r);
    columns.ExtendShifted(s_->Width, nx);
    int found = 0, start = 0, end = 0;
    r = cfpGetPosition(columns.at(), s_->Width, nx, int(resY_ * 0.48 * nx + 0.5), x(1.6), &found, &start,
                       &end);
    if (r < 1) return Fail(r);
    if (!found) {
        MDBG(kLevelError, "", "",
             "[%s:%d] %s Warning!!Cropping left and Right failed! Disable hole detection.\n", LM_HERE);
        holes_ = false;
        return kOk;
    }
    left_ = start;
    paperWidth_ = std::min(s_->Width, end) - start;
    // FindHoles looks at a band of 0.6 inch inside each edge, so narrower paper cannot hold both
    // bands side by side.
    if (double(paperWidth_) / resX_ < 1.2) {
        MDBG(kLevelError, "", "",
             "[%s:%d] %s Warning!!Cropping width is too small! Disable hole detection.\n", LM_HERE);
        holes_ = false;
    }
    return kOk;
}

int FormCut::FindHoles() {
    const int L = info_->nPaperLength, stored = s_->StoredRows;
    // Worked example at 200 rows per inch: 2200 rows and 22 holes give spacing 100, edge 24 and
    // minLength 16. The check below needs more than 16 + 48 = 64, so detection goes on.
    const int spacing = int(double(L) / info_->nHolesNum + 0.5), edge = r(0.12);
    const int minLength = std::max(1, r(0.08000000000000002));
    const int minRun = std::max(1, x(0.08000000000000002)), maxRun = x(0.32), band = x(0.6);
    auto off = [&](const char* why) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Warning!!%s\n", LM_HERE, why);
        holes_ = false;
        return kOk;
    };
    if (spacing <= minLength + 2 * edge)
        return off("The value of hole number or paper length is unreasonable, disable hole detection!!");
    // Each band reaches 0.6 inch to either side of its paper edge, cut off at the image border. It
    // therefore depends on left_ and paperWidth_, and FindEdges must have run.
    const int leftStart = std::max(0, left_ - band),
              leftEnd = std::min(left_ + band, left_ + paperWidth_ - band);
    const int rightStart = std::max(left_ + band, left_ + paperWidth_ - band);
    const int rightEnd = std::min(s_->Width, left_ + paperWidth_ + band);
    if (leftEnd - leftStart < band || rightEnd - rightStart < band)
        return off("The width is too small, disable hole detection!!");
    const int pad = r(2);
    Counts leftValues(stored, pad), rightValues(stored, pad);
    if (!leftValues.ok() || !rightValues.ok()) {
        result_ = kMemory;
        MDBG(kLevelError, "", "",
             "[%s:%d] %s Warning!!Detect hole failed! Use the default position. nMsg=%d\n", LM_HERE, kMemory);
        holes_ = false;
        return kOk;
    }
    const int ch = s_->Channels;
    int rr =
        cfpHolesHistogram(Row(0) + int64_t(leftStart) * ch, 8, ch, int(s_->ColorSeq), leftEnd - leftStart,
                          stored, s_->BytesPerLine, 1, band, 64, 48, 12, minRun, maxRun, leftValues.at());
    if (rr < 1) return Fail(rr);
    // The right band starts at its last column and steps by -1, so both bands are read from the
    // outside inwards.
    rr = cfpHolesHistogram(Row(0) + int64_t(rightEnd - 1) * ch, 8, ch, int(s_->ColorSeq),
                           rightEnd - rightStart, stored, s_->BytesPerLine, -1, band, 64, 48, 12, minRun,
                           maxRun, rightValues.at());
    if (rr < 1) return Fail(rr);
    // In the example above this is the smaller of 64 and 100 - 48, so 52 rows.
    const int maxLength = std::min(r(0.32), spacing - 2 * edge);
    const int far = int(1.2 * L + 0.5);
    int found[2] = {}, position[2] = {}, size[2] = {};
    const Counts* values[2] = {&leftValues, &rightValues};
    for (int k = 0; k < 2; ++k) {
        rr = cfpSeekHolePos(values[k]->at(), stored, info_->nHolesNum, 1, minLength, maxLength, &found[k],
                            &position[k], &size[k]);
        if (rr < 1) return Fail(rr);
        // A position at 1.2 page lengths or beyond is dropped, as it is too far from the expected
        // cut.
        if (found[k] && position[k] >= far) found[k] = 0;
    }
    int pick = -1;
    // With both sides found, the one nearer to the nominal page length wins; on a tie the right
    // side is taken.
    if (found[0] && found[1])
        pick = std::abs(position[0] - L) < std::abs(position[1] - L) ? 0 : 1;
    else if (found[0] || found[1])
        pick = found[0] ? 0 : 1;
    if (pick < 0) {
        holes_ = false;
        return kOk;
    }
    // The window shrinks as the found size grows. Spacing 100, edge 24 and size 30 leave half =
    // 22, so position 2190 gives rows 2168 to 2212. Clamping at the ends can leave an empty
    // window, which CutRow checks for.
    const int half = std::max(0, spacing - 2 * edge - size[pick]);
    windowStart_ = std::max(edge, position[pick] - half);
    windowEnd_ = std::min(stored - edge, position[pick] + half);
    holeFound_ = true;
    return kOk;
}

// Runs only when no hole position was found, and searches from row 0 because the kept rows belong
// before this page. Without memory, paperEnd_ keeps its earlier value.
int FormCut::FindPaperEnd() {
    int found = 0, start = 0, end = 0;
    const int r = PaperRowSpan(0, s_->StoredRows, &found, &start, &end);
    if (r == kMemory) {
        result_ = kMemory;
        MDBG(kLevelError, "", "",
             "[%s:%d] %s Warning!!Cropping Bottom failed! Use the default position. nMsg=%d\n", LM_HERE,
             kMemory);
        return kOk;
    }
    if (r < 1) return Fail(r);
    if (found) {
        paperEnd_ = end;
        paperEndKnown_ = true;
    }
    return kOk;
}

int FormCut::CutRow() {
    const int a = r(0.2);
    cut_ = (windowStart_ + windowEnd_) / 2;
    // A blank row is searched for only when the paper goes on for more than 0.2 inch past the
    // window. Otherwise the middle of the window is used, or the paper end if that comes first.
    if (info_->nDisableCutting == 0 && windowEnd_ + a < paperEnd_ && windowStart_ < windowEnd_) {
        cut_ = std::min(paperEnd_, cut_);
        const int g = std::max(1, x(0.01));
        // Half an inch at each paper edge is left out, which keeps the feed holes from counting as
        // content. At least g columns also stay free towards the image border.
        const int first = std::max(left_ + x(0.5), g);
        const int last = std::min(left_ + paperWidth_ - x(0.5), s_->Width - g);
        if (last - first < x(1)) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Warning!!The width is too small, disable cutting!!\n",
                 LM_HERE);
        } else {
            const int height = windowEnd_ - windowStart_, pad = r(2) - 1;
            Counts edges(height, std::max(pad, 0));
            if (!edges.ok()) {
                result_ = kMemory;
                MDBG(kLevelError, "", "",
                     "[%s:%d] %s Warning!!Cutting failed! Use the default position. nMsg=%d\n", LM_HERE,
                     kMemory);
            } else {
                const int ch = s_->Channels;
                const int rr = cfpEdgeHistogram(Row(windowStart_) + int64_t(first) * ch, 8, ch,
                                                int(s_->ColorSeq), last - first, height, s_->BytesPerLine, 64,
                                                x(0.1), g, 24, 24, edges.at());
                if (rr < 1) return Fail(rr);
                edges.ExtendCopies(height, pad);
                // Each sum covers 2w - 1 rows: with ny_ = 4 that is 7 rows around the candidate.
                // The spare entries number r(2) - 1, so the sum stays inside the array even at the
                // first and last row.
                const int w = std::min(ny_, r(2)), quiet = x(0.08);
                const int32_t* e = edges.at();
                auto sum = [&](int i) {
                    int64_t q = 0;
                    for (int k = i - (w - 1); k <= i + (w - 1); ++k) q += e[k];
                    return q;
                };
                const int m = height / 2;
                int chosen = m;
                int64_t best = sum(m);
                // The search moves outward from the middle, for a height of 96 in the order 47,
                // 49, 46, 50 and so on. Only a strictly lower sum replaces the best one, so equal
                // rows favour the one nearer the middle, and the first sum below `quiet` ends it.
                // For even heights the last m + d equals the height and is skipped.
                if (!(best < quiet || m <= 0)) {
                    for (int d = 1; d <= m; ++d) {
                        bool done = false;
                        for (int row : {m - d, m + d}) {
                            if (row >= height) continue;
                            const int64_t q = sum(row);
                            if (q >= best) continue;
                            best = q;
                            chosen = row;
                            if (q < quiet) {
                                done = true;
                                break;
                            }
                        }
                        if (done) break;
                    }
                }
                cut_ = windowStart_ + chosen;
            }
        }
    } else {
        cut_ = std::min(paperEnd_, cut_);
    }
    // On the last strip a remainder of up to 0.2 inch joins this page instead of becoming a page
    // of its own. At 200 rows per inch, a cut at 2180 with the paper end at 2210 moves to 2210.
    if (paperEndKnown_ && info_->nIsFinished == 1 && cut_ < paperEnd_ && paperEnd_ <= cut_ + a)
        cut_ = paperEnd_;
    return kOk;
}

int FormCut::CopyPage(uint8_t* page, int first, int top) const {
    const int outCh = OutputChannels(seqDes_), inCh = s_->Channels;
    // With equal layouts whole rows are copied. Here and below, i - top is negative for the first
    // `top` rows, which are read from the kept rows.
    if (seqDes_ == s_->ColorSeq && outCh == inCh) {
        for (int i = 0; i < pageH_; ++i)
            std::memcpy(page + int64_t(i) * pageStride_, Row(i - top) + int64_t(first) * inCh,
                        size_t(pageStride_));
        return kOk;
    }
    // For one-channel input the source indexes stay 0, so the single value goes to every output
    // channel.
    int in[4] = {0, 0, 0, 0}, out[4] = {0, 1, 2, 3};
    int r = inCh == 1 ? 1 : comGetRGBChannelSequence(inCh, int(s_->ColorSeq), in);
    if (r == 1) r = comGetRGBChannelSequence(outCh, int(seqDes_), out);
    if (r != 1) return r;
    // The fourth slot first, then R, G, B.
    const int order[4] = {3, 0, 1, 2};
    // The modulo keeps the source index inside the pixel: index 3 with three input channels reads
    // channel 0. Since the fourth slot is written first, a colour value would win if two slots
    // shared a byte.
    for (int i = 0; i < pageH_; ++i) {
        const uint8_t* from = Row(i - top) + int64_t(first) * inCh;
        uint8_t* to = page + int64_t(i) * pageStride_;
        for (int px = 0; px < pageW_; ++px, from += inCh, to += outCh)
            for (int slot : order)
                if (slot < outCh) to[out[slot]] = from[in[slot] % inCh];
    }
    return kOk;
}

int FormCut::Deliver() {
    // Nothing to deliver is not an error: delivered_ stays false and the buffered rows stay as
    // they are.
    if (cut_ <= 0 || (info_->nDoCrop == 1 && paperWidth_ < 1)) return kOk;
    const int outCh = OutputChannels(seqDes_);
    pageW_ = info_->nDoCrop == 1 ? paperWidth_ : s_->Width;
    const int first = info_->nDoCrop == 1 ? left_ : 0;
    cut_ = std::min(cut_, s_->StoredRows);
    // Overlaps use only rows that exist, so a page can be shorter than the full sum. With 10 kept
    // rows, a cut at 2200 and 10 rows available below, the page has 2220 rows.
    const int top = std::min(info_->nOverlappedT, s_->KeptRows);
    const int bottom = std::min(info_->nOverlappedB, s_->StoredRows - cut_);
    pageH_ = top + cut_ + bottom;
    pageStride_ = pageW_ * outCh;
    uint64_t bytes = 0;
    if (!MulSize(uint64_t(pageStride_), uint64_t(pageH_), &bytes)) return Wrong();
    // Records whether the caller passed in a buffer. If the copy fails, only a page first
    // allocated here is freed and the pointer cleared; otherwise the caller still holds the block
    // through *des_.
    const bool fresh = *des_ == nullptr;
    auto* page = static_cast<uint8_t*>(AllocateMemory(*des_, bytes, 0));
    if (page == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
             unsigned(bytes));
        return kMemory;
    }
    *des_ = page;
    const int r = CopyPage(page, first, top);
    if (r < 1) {
        if (fresh) {
            FreeMemory(page);
            *des_ = nullptr;
        }
        return r;
    }
    ++s_->PagesCut;
    delivered_ = true;
    // Must follow the copy, since it overwrites the rows just delivered. The row at the cut
    // becomes row 0 of the next page, and the last rows before it stay as its top overlap.
    const int shifted = cfpImageShift(s_, info_, cut_);
    if (shifted < 1) {
        // The page is already valid here, but the buffered rows are not usable for another one.
        // The flag makes LMCFPContFormPaper reset the side and still hand the page out.
        shiftFailed_ = true;
        return Fail(shifted);
    }
    return result_;
}

// The order matters: the edges place the hole bands, and the hole search or paper end settles the
// window and limit CutRow works with.
int FormCut::PageStep() {
    int r = FindEdges();
    if (r < 1) return r;
    // The default window is the nominal length plus or minus 0.24 inch, 2152 to 2248 for 2200 rows
    // at 200 per inch. FindHoles replaces it on success.
    windowStart_ = std::max(0, info_->nPaperLength - this->r(0.24));
    windowEnd_ = std::min(s_->StoredRows, info_->nPaperLength + this->r(0.24));
    if (holes_) {
        r = FindHoles();
        if (r < 1) return r;
    }
    if (!holeFound_) {
        r = FindPaperEnd();
        if (r < 1) return r;
    }
    r = CutRow();
    if (r < 1) return r;
    return Deliver();
}

int FormCut::Run() {
    if (int r = CheckFormat(); r < 1) return r;
    if (int r = CheckLengths(); r < 1) return r;
    s_ = &cfpSideStates[info_->nSide];
    if (s_->ImageStatus == 0) {
        if (int r = StartForm(); r < 1) return r;
    } else if (int r = Grow(); r < 1) {
        return r;
    }
    Append();
    // Less than an inch of rows is never analysed, even on a finishing call, so such a rest yields
    // no page.
    if (s_->StoredRows < r(1)) return kOk;
    ny_ = std::max(1, r(0.02));
    // Corresponds to paper 0.48 inch wide, summed over ny_ rows: at 200 by 200 per inch, ny_ is 4
    // and the threshold 384.
    rowThreshold_ = int(resX_ * 0.48 * ny_ + 0.5);
    if (s_->TopFound == 0) {
        if (int r = FindTop(); r < 1) return r;
    }
    // At most one page is cut per call. Before the finish this needs a known top and three inches
    // of rows beyond the page length; a caller drains the rest with repeated finishing calls.
    const bool step =
        info_->nIsFinished == 1 || (s_->TopFound && s_->StoredRows >= r(3) + info_->nPaperLength);
    if (!step) return result_;
    return PageStep();
}

}  // namespace

// Feeds one strip and returns at most one page. After a parameter error in the first check the
// output values are left untouched; after Run they are always written, as zeros when no page came
// out.
int LMCFPContFormPaper(CFPInfo* pInfo, const uint8_t* pSrc, int nDepth, int nChannels, unsigned nColorSeq,
                       int nWidth, int nHeight, int nWidthStep, int nResolutionX, int nResolutionY,
                       unsigned nColorSeqDes, int* pnDoGetDesImage, uint8_t** pDes, int* pnDesWidth,
                       int* pnDesHeight, int* pnDesWidthStep) {
    MDBG(kLevelCore, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (pInfo == nullptr || pDes == nullptr || pnDoGetDesImage == nullptr || pnDesWidth == nullptr ||
        pnDesHeight == nullptr || pnDesWidthStep == nullptr || nHeight < 0 || pInfo->nSide > 1 ||
        nWidth <= 0 || nWidthStep <= 0) {
        const int r = Wrong();
        if (pInfo != nullptr && pInfo->nSide <= 1) LMCFPReset(pInfo->nSide);
        MDBG(kLevelCore, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, r);
        return r;
    }
    MDBG(kLevelCore, "", "", "[%s:%d] %s In: nSide=%d, nIsFinished=%d\n", LM_HERE, int(pInfo->nSide),
         int(pInfo->nIsFinished));
    MDBG(kLevelCore, "", "",
         "[%s:%d] %s In: nPaperLength=%d, nHolesNum=%d, nOverlappedT=%d, nOverlappedB=%d\n", LM_HERE,
         pInfo->nPaperLength, pInfo->nHolesNum, pInfo->nOverlappedT, pInfo->nOverlappedB);
    MDBG(kLevelCore, "", "", "[%s:%d] %s In: nWidth=%d, nHeight=%d, nWidthStep=%d\n", LM_HERE, nWidth,
         nHeight, nWidthStep);
    FormCut cut(pInfo, pSrc, nDepth, nChannels, nColorSeq, nWidth, nHeight, nWidthStep, nResolutionX,
                nResolutionY, nColorSeqDes, pDes);
    const int r = cut.Run();
    const unsigned side = pInfo->nSide;
    // A failure without a page discards the form. A result of -9 with a page keeps it, because
    // only a detection step fell back to its default. The second branch ends a form once a
    // finishing call without new rows has no page left to give.
    if ((r < 1 && !cut.delivered()) || cut.shiftFailed()) {
        MDBG(kLevelCore, "", "", "[%s:%d] %s Error!! Reset the %d side.\n", LM_HERE, int(side));
        LMCFPReset(side);
    } else if (!cut.delivered() && r == 1 && pInfo->nIsFinished == 1 && (nHeight < 1 || pSrc == nullptr)) {
        MDBG(kLevelCore, "", "", "[%s:%d] %s Finished!! Reset the %d side.\n", LM_HERE, int(side));
        LMCFPReset(side);
    }
    *pnDoGetDesImage = cut.delivered() ? 1 : 0;
    *pnDesWidth = cut.delivered() ? cut.pageWidth() : 0;
    *pnDesHeight = cut.delivered() ? cut.pageHeight() : 0;
    *pnDesWidthStep = cut.delivered() ? cut.pageStride() : 0;
    MDBG(kLevelCore, "", "", "[%s:%d] %s Out: pnDoGetDesImage[0]=%d, pnDesWidth[0]=%d, pnDesHeight[0]=%d\n",
         LM_HERE, *pnDoGetDesImage, *pnDesWidth, *pnDesHeight);
    MDBG(kLevelCore, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, r);
    return r;
}

// An invalid side reads as 0, the same as an empty one, not as an error code. A valid side gives 1
// from its first accepted strip until its reset.
int LMCFPCheckImage(unsigned nSide) {
    if (nSide > 1) {
        Wrong();
        return 0;
    }
    const int status = int(cfpSideStates[nSide].ImageStatus);
    MDBG(kLevelCore, "", "", "[%s:%d] %s LMCFPCheckImage - Side=%d, ImageStatus=%d\n", LM_HERE, int(nSide),
         status);
    return status;
}

int LMCFPReset(unsigned nSide) {
    if (nSide > 1) return kWrong;
    CFPSideState& s = cfpSideStates[nSide];
    // The buffer has to be freed before the entry is zeroed, as the entry holds its only pointer.
    // A repeated reset finds a null pointer and does nothing more.
    if (s.Buffer != nullptr) FreeMemoryInternal(s.Buffer);
    s = {};
    return kOk;
}

// A positive shift moves rows up and drops them from the page; a negative one moves them down and
// brings kept rows back into it. Zero changes nothing.
int cfpImageShift(CFPSideState* pState, const CFPInfo* pInfo, int nShift) {
    MDBG(0x80000004, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (pState == nullptr || pInfo == nullptr || pState->Data == nullptr || pState->Width <= 0 ||
        pState->BytesPerLine <= 0 || pState->KeptRows + pState->StoredRows <= 0) {
        const int r = Wrong();
        MDBG(0x80000004, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, r);
        return r;
    }
    CFPSideState& s = *pState;
    const int T = s.RunOverlapT;
    auto row = [&](int i) { return s.Data + int64_t(i) * s.BytesPerLine; };
    const size_t bytes = size_t(s.BytesPerLine);
    if (nShift > 0) {
        const int shift = std::min(nShift, s.StoredRows);
        // Rows go in ascending order so that each is read before another lands on it. Those that
        // would end above row -T are dropped. With T = 10, no kept rows, 500 stored and shift 120,
        // 10 rows are kept and 380 stay stored.
        for (int i = -s.KeptRows; i < s.StoredRows; ++i)
            if (i - shift >= -T) std::memmove(row(i - shift), row(i), bytes);
        s.KeptRows = std::min(T, s.KeptRows + shift);
        s.StoredRows = std::max(0, s.StoredRows - shift);
    } else if (nShift < 0) {
        const int shift = std::max(nShift, -T);
        // Moving down needs the opposite order, last row first, or rows would be overwritten
        // before they are read. With 30 kept rows, 500 stored and shift -20, the counts become 10
        // and 520. Rows past the capacity are not written.
        for (int i = s.StoredRows - 1; i >= -s.KeptRows; --i)
            if (i - shift < s.Capacity) std::memmove(row(i - shift), row(i), bytes);
        s.KeptRows = std::max(0, s.KeptRows + shift);
        s.StoredRows = std::min(s.Capacity, s.StoredRows - shift);
    }
    MDBG(0x80000004, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, kOk);
    return kOk;
}
