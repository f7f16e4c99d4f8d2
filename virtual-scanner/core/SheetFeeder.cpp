/*
 * Plays the paper side of the virtual scanner: picks a sheet for a reservation or an image read,
 * builds its pages under the current window and hands out their bytes with the sense data that
 * ends or interrupts them. Pick fills sheet_, Read passes the request to the reader for the
 * sheet's transfer mode, and EndSheet clears sheet_ on release or when a read follows a finished
 * sheet. The readers advance counters kept in sheet_; sheetBytes runs on over the pages, and
 * scripted jams, cancels and multiple feeds are compared with it. An empty optional means there is
 * no sense to report. SetupRead answers calibration, background and description reads and needs no
 * sheet.
 */
#include "SheetFeeder.h"

#include <algorithm>

#include "SynthSheet.h"

namespace vscan {

namespace {

constexpr uint32_t kUnlimitedLines = 0xFFFFFFFF;
constexpr uint32_t kLinesOfUnlimitedWindow = 3508;  // an A4 page at 300 dpi
constexpr uint32_t kCalibrationWidthWithoutWindow = 2592;
constexpr uint16_t kCalibrationTarget = 240;
// Bytes before the first calibration sample; SetupRead leaves them zero.
constexpr size_t kCalibrationHead = 5;
constexpr uint16_t kDataTypeCalibrationStatus = 0x60;
constexpr uint16_t kDataTypeCalibrationGray = 0x61;
constexpr uint16_t kDataTypeCalibrationColor = 0x62;
constexpr uint16_t kDataTypeBackground = 0x9B;
constexpr uint16_t kDataTypeDuplexInformation = 0xB2;
constexpr uint16_t kDataTypePageDescription = 0x43;
constexpr uint16_t kDataTypeJpegTables = 0x8B;
constexpr uint32_t kCombinedImageType = 0x02000400;

// ASC/ASCQ of the page and paper events.
constexpr uint8_t kAscPaper = 0x80;
constexpr uint8_t kJam = 0x01, kNoPaper = 0x03, kEndOfPage = 0x04, kMultifeed = 0x05,
                  kEndOfPageMultifeed = 0x16, kBlank = 0x21, kEndOfFile = 0x22, kEndOfSession = 0x26;
constexpr uint8_t kKeyNoSense = 0, kKeyMedium = 3, kKeyAborted = 0x0B;

// Looks only at the low 16 bits, so the IR/UV bits above them do not change the depth. The window
// must reach byte 38 at least for the fallback, which ParseWindow has checked before it calls.
uint32_t BitsOfImageType(uint32_t type, const Bytes& window) {
    switch (type & 0xFFFF) {
        case 0x1:
        case 0x2:
        case 0x4:
            return 1;
        case 0x8:
            return 4;
        case 0x10:
        case 0x40:
        case 0x400:
            return 8;
        case 0x20:
            return 16;
        case 0x80:
            return 24;
        case 0x100:
            return 32;
        case 0x200:
            return 48;
        default: {
            // Unknown type: whole bytes per pixel from the line size field.
            const uint32_t pixels = GetBE(&window[27], 4), lineBytes = GetBE(&window[35], 4);
            // 1000 pixels with 3000 bytes per line give 24 bits. 1000 pixels with 1250 bytes are
            // no whole number of bytes per pixel, so the answer falls back to 8.
            return pixels != 0 && lineBytes % pixels == 0 && lineBytes / pixels <= 8
                       ? 8 * (lineBytes / pixels)
                       : 8;
        }
    }
}

const char* SideName(Side s) {
    return s == Side::Front ? "front" : "rear";
}

const std::optional<std::vector<std::string>>& SynthOf(const SheetSpec& sheet, Side side) {
    return side == Side::Front ? sheet.frontSynth : sheet.rearSynth;
}

// A window of unlimited lines takes the sheet's lines, else a generated page's own length (0), else
// an A4 page's.
PageGeometry SheetGeometry(const SheetSpec& sheet, const PageGeometry& window, bool synthetic) {
    PageGeometry g = window;
    // A window of zero lines counts as unlimited. Otherwise the shorter of window and sheet wins:
    // 3300 window lines over a sheet of 2000 give 2000, over a sheet of 5000 they stay 3300.
    if (g.lines == kUnlimitedLines || g.lines == 0)
        g.lines = sheet.lines != 0 ? sheet.lines : synthetic ? 0 : kLinesOfUnlimitedWindow;
    else if (sheet.lines != 0)
        g.lines = std::min(g.lines, sheet.lines);
    return g;
}

// Generator keywords win over a file, and a file over the generated pattern. The window stays raw
// here: JPEG coding and the combined IR/UV image are added by DevicePage.
PageImage PageOf(const SheetSpec& sheet, uint32_t number, Side side, const PageGeometry& window,
                 std::shared_ptr<const PnmImage> file) {
    const auto& synth = SynthOf(sheet, side);
    const PageGeometry g = SheetGeometry(sheet, window, synth.has_value());
    if (synth) return PageImage::Synthetic(std::make_shared<SynthSource>(*synth, g));
    if (file && number != 0) {
        // A sheet given as a file is as long as its image: its pages end at the file's last line, as a
        // sheet of that length ends its page, rather than running on in white over the backing.
        SheetSpec asLong = sheet;
        // Lines given in the scenario keep precedence over the file's own length.
        if (asLong.lines == 0) asLong.lines = FileLines(window, file->height);
        return PageImage::FromFile(file, SheetGeometry(asLong, window, false));
    }
    // Only the glass gets here with a file: its page keeps the window's length instead of ending
    // with the image.
    if (file) return PageImage::FromFile(std::move(file), g);
    // Gives each side of each sheet its own pattern number: sheet 3 has 6 for the front and 7 for
    // the rear.
    return PageImage::Generated(2 * number + (side == Side::Rear ? 1 : 0), g);
}

const std::string& FileOf(const SheetSpec& sheet, Side side) {
    return side == Side::Front ? sheet.front : sheet.rear;
}

// Sheet 0 is the glass.
std::string SheetName(uint32_t number) {
    return number == 0 ? "glass" : std::to_string(number);
}

uint16_t CalibrationSample(uint8_t white, uint64_t column, uint64_t line) {
    const int level = static_cast<int>(white) + static_cast<int>((column * 7 + line * 5) % 17) - 8 -
                      static_cast<int>(column % 3) * 4;
    return static_cast<uint16_t>(std::clamp(level, 0, 255) << 8 | ((column + line) & 0xFF));
}

}  // namespace

// Returns nothing for a block that is too short or whose geometry is not valid; Pick turns that
// into an illegal request, so no page is ever built from such a window.
std::optional<WindowInfo> ParseWindow(const Bytes& window) {
    // The scan method at bytes 43 and 44 is the last field that has to be there; the later ones
    // are optional.
    if (window.size() < 45) return std::nullopt;
    WindowInfo w;
    w.geometry.dpi = GetBE(&window[23], 2);  // across
    w.geometry.ydpi = GetBE(&window[25], 2);
    w.geometry.pixels = GetBE(&window[27], 4);
    w.geometry.lines = GetBE(&window[31], 4);
    const uint32_t type = GetBE(&window[39], 4);
    // The combined type has these upper bits set as well, so a combined window is also an IR/UV
    // one. Code that means the normal image must test both flags, as Pick does.
    w.irUv = (type >> 24) != 0;
    w.combined = type == kCombinedImageType;
    // The low bits of the combined type alone would mean 8 bits, but its pixels hold three bytes.
    w.geometry.bitsPerPixel = w.combined ? 24 : BitsOfImageType(type, window);
    w.scanMethod = static_cast<uint16_t>(GetBE(&window[43], 2));
    // Bytes 45 and 46 are read together, so a block that ends after byte 45 is taken as not JPEG.
    if (window.size() > 46) {
        w.jpeg = window[45] == 3 || window[45] == 4;
        w.jpegVariant = window[46];
    }
    // Byte 55, bits 1 to 3: the colour filter of gray and bitonal windows.
    if (window.size() > 55) {
        const uint8_t filter = (window[55] >> 1) & 0xF;
        // A filter value above 3 leaves the page without dropout.
        w.geometry.dropout = filter <= 3 ? filter : 0;
    }
    if (!w.geometry.Valid()) return std::nullopt;
    return w;
}

// The order of the sides is the order of the sheet's pages: in duplex, page 0 is the front and
// page 1 the rear, which the two-buffer and stream readers rely on. Methods not named here, the
// flatbed's 0 among them, scan the front.
std::vector<Side> SidesOfMethod(uint16_t scanMethod) {
    if (scanMethod == 4) return {Side::Front, Side::Rear};
    if (scanMethod == 5 || scanMethod == 12) return {Side::Rear};
    return {Side::Front};
}

// Gives a raw page without a feeder object or its state. A page file is read anew at every call,
// while SheetFeeder::File keeps its images.
PageImage SheetPage(const FeederSpec& feeder, uint32_t number, Side side, const PageGeometry& window) {
    const SheetSpec sheet = feeder.Sheet(number);
    const std::string& path = FileOf(sheet, side);
    std::shared_ptr<const PnmImage> file;
    if (!path.empty()) file = std::make_shared<const PnmImage>(ReadPnm(path));
    return PageOf(sheet, number, side, window, std::move(file));
}

// Turns a raw page into what the device sends for the window. The combined image is tested first,
// so such a window is never JPEG coded, even if it asks for JPEG.
PageImage DevicePage(const FeederSpec& feeder, const PageImage& raw, const WindowInfo& window,
                     const JpegSetup& jpeg, bool corrupt) {
    if (window.combined) return PageImage::Combined(raw);
    if (!window.jpeg) return raw;
    JpegSetup setup = jpeg;
    setup.form = feeder.jpeg;
    // Gray and unknown variants are coded with 1x1 sampling.
    if (!SamplingOfVariant(window.jpegVariant, &setup.sampling) || setup.sampling == JpegSampling::Gray)
        setup.sampling = JpegSampling::S1x1;
    Bytes stream = EncodeDeviceJpeg(raw, setup);
    // The cut comes after the coding, so the stream starts correctly and breaks off: of 1003 bytes
    // the first 250 stay.
    if (corrupt) stream.resize(stream.size() / 4);
    return PageImage::Encoded(std::make_shared<const Bytes>(std::move(stream)), raw);
}

namespace sense {

SenseSpec NoPaper() {
    SenseSpec s;
    s.key = kKeyMedium;
    s.asc = kAscPaper;
    s.ascq = kNoPaper;
    return s;
}

SenseSpec Mark(uint8_t asc, uint8_t ascq, uint32_t info) {
    SenseSpec s;
    // Only a jam and a multiple feed inside a page are medium errors. Page ends keep key 0, even
    // the one with multiple feed, and Read uses this to tell whether a rear read follows. No paper
    // would get key 0 here too, so NoPaper sets its key itself.
    s.key = ascq == kJam || ascq == kMultifeed ? kKeyMedium : kKeyNoSense;
    s.asc = asc;
    s.ascq = ascq;
    s.info = info;
    return s;
}

}  // namespace sense

// Loads an image at its first use and keeps it by path, so sheets that name the same file share
// one copy. An empty path gives null, which PageOf takes as no file.
std::shared_ptr<const PnmImage> SheetFeeder::File(const std::string& path) {
    if (path.empty()) return nullptr;
    auto& cached = files_[path];
    if (!cached) cached = std::make_shared<const PnmImage>(ReadPnm(path));
    return cached;
}

// Puts a sheet into sheet_ and returns nothing, or returns the refusal and leaves sheet_ and next_
// as they were. The glass is tried first because it needs no paper. Paper is checked before the
// window, so an empty feeder reports no paper even when no window is set.
std::optional<SenseSpec> SheetFeeder::Pick() {
    const std::optional<WindowInfo> flat = CurrentWindow();
    if (flat && flat->scanMethod == 0 && spec_.glass) return PickGlass(*flat);
    if (!PaperInFeeder()) {
        Note("no-paper");
        return sense::NoPaper();
    }
    const std::optional<WindowInfo> w = CurrentWindow();
    if (!w) {
        SenseSpec s;
        s.key = 5;  // illegal request: no window to scan
        s.asc = 0x2C;
        s.ascq = 0x02;
        return s;
    }
    Sheet s;
    if (w->combined && combinedPending_) {
        // next_ stays where it is. If sheet 3 was read with a normal IR/UV window, the combined
        // window gets sheet 3 again and the next normal one sheet 4. A combined window with
        // nothing pending takes a new sheet.
        s.number = combinedSheet_;  // the same paper again, for its combined IR/UV image
        combinedPending_ = false;
    } else {
        s.number = next_++;
        combinedPending_ = w->irUv && !w->combined;
        combinedSheet_ = s.number;
    }
    s.spec = spec_.Sheet(s.number);
    s.sides = SidesOfMethod(w->scanMethod);
    s.pages = PagesOf(s.number, s.spec, s.sides, *w);
    // The bytes the last read of the sheet before sent already.
    const uint64_t carried = std::exchange(carried_, 0);
    // These bytes went out with the previous sheet's last read, so they are rendered again only
    // for the hash and the counters. After 500 carried bytes the reads go on at offset 500, yet
    // the page-end note covers the whole page. The minimum matters if the window has changed since
    // and the page is now shorter.
    if (carried != 0 && !s.pages.empty()) {
        Bytes head(static_cast<size_t>(std::min<uint64_t>(carried, s.pages[0].Size())));
        s.pages[0].Fill(0, head.data(), head.size());
        s.hash.Add(head.data(), head.size());
        s.offset = s.sheetBytes = head.size();
    }
    sheet_ = std::move(s);
    const PageGeometry& g = sheet_->pages[0].Geometry();
    Note("sheet-start sheet=" + std::to_string(sheet_->number) +
         " pages=" + std::to_string(sheet_->pages.size()) + " pixels=" + std::to_string(g.pixels) +
         " lines=" + std::to_string(g.lines) + " bpp=" + std::to_string(g.bitsPerPixel));
    for (size_t k = 0; k < sheet_->pages.size(); ++k) {
        const std::string truth = sheet_->pages[k].Truth();
        if (!truth.empty())
            Note("page-truth sheet=" + std::to_string(sheet_->number) +
                 " side=" + SideName(sheet_->sides[k]) + " " + truth);
    }
    return std::nullopt;
}

// Builds one page for each side, in the same order, so an index into sides fits pages too. All of
// them are built when the sheet is picked: a window or JPEG tables that arrive later do not change
// a sheet already in place.
std::vector<PageImage> SheetFeeder::PagesOf(uint32_t number, const SheetSpec& spec,
                                            const std::vector<Side>& sides, const WindowInfo& w) {
    std::vector<PageImage> pages;
    for (Side side : sides)
        pages.push_back(DevicePage(spec_, PageOf(spec, number, side, w.geometry, File(FileOf(spec, side))), w,
                                   jpeg_, side == Side::Front && number == spec_.jpegCorruptSheet));
    return pages;
}

void SheetFeeder::Carry(const Sheet& s, Bytes& out, uint64_t taken) {
    const std::optional<WindowInfo> w = CurrentWindow();
    // Needs a one-sided sheet, room left in the read, another sheet in the feeder and a valid
    // window; otherwise the read just ends with the page.
    if (!spec_.eopCarry || s.pages.size() != 1 || taken >= out.size() || next_ > spec_.sheets || !w) return;
    const std::vector<PageImage> next = PagesOf(next_, spec_.Sheet(next_), s.sides, *w);
    // Only records what was sent: next_ does not move, and the later Pick skips these bytes. A
    // 65536-byte read with 10000 bytes of page left takes up to 55536 from the next sheet, while
    // the valid bytes in the sense stay 10000.
    carried_ = std::min<uint64_t>(out.size() - taken, next[0].Size());
    next[0].Fill(0, out.data() + taken, static_cast<size_t>(carried_));
    Note("eop-carry sheet=" + std::to_string(next_) + " bytes=" + std::to_string(carried_));
}

// The glass under a flatbed window: sheet 0, its front only, never used up.
std::optional<SenseSpec> SheetFeeder::PickGlass(const WindowInfo& w) {
    // Leaves next_, combinedPending_ and carried_ alone, so a flatbed scan does not disturb the
    // state of the feeder.
    Sheet s;
    s.number = 0;
    s.spec = *spec_.glass;
    s.sides = {Side::Front};
    s.pages.push_back(
        DevicePage(spec_, PageOf(s.spec, 0, Side::Front, w.geometry, File(s.spec.front)), w, jpeg_));
    sheet_ = std::move(s);
    const PageGeometry& g = sheet_->pages[0].Geometry();
    Note("sheet-start sheet=glass pages=1 pixels=" + std::to_string(g.pixels) +
         " lines=" + std::to_string(g.lines) + " bpp=" + std::to_string(g.bitsPerPixel));
    const std::string truth = sheet_->pages[0].Truth();
    if (!truth.empty()) Note("page-truth sheet=glass side=front " + truth);
    return std::nullopt;
}

// Needs a sheet in place. References into sheet_ are dead afterwards, so callers must take what
// they need from it first.
void SheetFeeder::EndSheet(const char* how) {
    Note("sheet-end sheet=" + SheetName(sheet_->number) + " bytes=" + std::to_string(sheet_->sheetBytes) +
         " how=" + how);
    // Replaces the answer of the sheet before, also with none when this sheet has no media-check
    // option.
    mediaCheckAnswer_ = sheet_->spec.mediaCheck;
    sheet_.reset();
}

// A sheet still in place is kept, so reserving again does not skip one.
std::optional<SenseSpec> SheetFeeder::Reserve(uint8_t argument) {
    if (argument == 2 || sheet_) return std::nullopt;
    return Pick();
}

void SheetFeeder::Release(bool withdraw) {
    if (!sheet_) return;
    Sheet& s = *sheet_;
    // True after the front of a duplex sheet has ended and before the rear has begun: page 1 of 2
    // at offset 0. The one-stream modes leave page at 0 until both sides are done, so a release in
    // the middle ejects their sheet.
    const bool betweenPages =
        s.offset == 0 && s.page > 0 && s.page < s.pages.size() && !s.jammed && !s.aborted;
    if (!betweenPages || withdraw)
        EndSheet(s.page >= s.pages.size() ? "done"
                 : s.jammed               ? "jam"
                 : s.aborted              ? "cancel"
                 : withdraw               ? "withdrawn"
                                          : "ejected");
}

// Builds the sense of a page end and remembers the page for data type 0x43, which therefore
// describes the page that ended last. The size is capped at 32 bits.
SenseSpec SheetFeeder::PageSense(const PageImage& page, uint8_t ascq, uint32_t delivered) {
    lastPage_ = page.Geometry();
    lastPageBytes_ = page.Size();
    SenseSpec sense = sense::Mark(kAscPaper, ascq, delivered);
    sense.width = page.Geometry().pixels;
    sense.height = page.Geometry().lines;
    sense.size = static_cast<uint32_t>(std::min<uint64_t>(page.Size(), UINT32_MAX));
    if (page.IsEncoded())
        sense.value = static_cast<uint32_t>(std::min<uint64_t>(page.Geometry().LineBytes(), UINT32_MAX));
    return sense;
}

// The mark that ends a page: the sheet's own end on its last page (a multiple feed at the end wins),
// end of file on the front of duplex mode 6, else end of page.
SheetFeeder::Mark SheetFeeder::PageMark(const Sheet& s, bool last, bool multifeed) const {
    // The order decides: a multiple feed hides the sheet's own end. In duplex mode 6 the front,
    // not being last, ends with end of file, and the rear with the sheet's own mark.
    if (multifeed || (last && s.spec.multifeedAtEnd)) return {kEndOfPageMultifeed, "eop-multifeed"};
    if (last && s.spec.end == PageEnd::EndOfFile) return {kEndOfFile, "eof"};
    if (last && s.spec.end == PageEnd::EndOfSession) return {kEndOfSession, "eos"};
    if (!last && spec_.duplexMode == 6) return {kEndOfFile, "eof"};
    return {kEndOfPage, "eop"};
}

SenseSpec SheetFeeder::EndPage(Sheet& s, uint32_t delivered, bool multifeed) {
    // The mark and the note need the page's index, offset and hash, so they come before the step
    // to the next page.
    const Mark mark = PageMark(s, s.page + 1 == s.pages.size(), multifeed);
    const PageImage& page = s.pages[s.page];
    SenseSpec sense = PageSense(page, mark.ascq, delivered);
    Note("page-end sheet=" + SheetName(s.number) + " side=" + SideName(s.sides[s.page]) +
         " bytes=" + std::to_string(s.offset) + " hash=" + s.hash.Text() + " mark=" + mark.name);
    // Page advanced and offset zero is the state Release takes as being between pages.
    ++s.page;
    s.offset = 0;
    s.hash = PageHash();
    return sense;
}

// A jam met before, or the cancel key once the sheet has reached its byte: the read is refused.
std::optional<SenseSpec> SheetFeeder::Interrupted(Sheet& s) {
    // A jam lasts until the sheet is ended. The read that met it reported its valid bytes; the
    // repeats report 0.
    if (s.jammed) return sense::Mark(kAscPaper, kJam, 0);
    // The read that reaches the byte still delivers everything. With cancel=1000 and reads of 600
    // bytes, the second read brings the count to 1200 and the third is aborted.
    if (s.aborted || (s.spec.cancelAt && s.sheetBytes >= *s.spec.cancelAt)) {
        if (!s.aborted)
            Note("cancel-key sheet=" + std::to_string(s.number) + " at=" + std::to_string(s.sheetBytes));
        s.aborted = true;
        SenseSpec abort;
        abort.key = kKeyAborted;
        return abort;
    }
    return std::nullopt;
}

// A read of up to `want` more bytes of the sheet, cut at its jam when the jam falls among them.
uint64_t SheetFeeder::UpToJam(const Sheet& s, uint64_t want, bool* jam) const {
    // With 900 bytes sent, want 200 and jam=1000, the read is cut to 100. A jam at 1100, just
    // behind this read, is left to the next one, which then delivers 0 bytes.
    const std::optional<uint64_t>& at = s.spec.jamAt;
    *jam = at && *at >= s.sheetBytes && *at < s.sheetBytes + want;
    return *jam ? *at - s.sheetBytes : want;
}

SenseSpec SheetFeeder::Jam(Sheet& s, uint32_t delivered) {
    s.jammed = true;
    Note("jam sheet=" + std::to_string(s.number) + " at=" + std::to_string(s.sheetBytes));
    return sense::Mark(kAscPaper, kJam, delivered);
}

// The scripted multiple feed in the sheet's bytes [before, s.sheetBytes), noted once.
bool SheetFeeder::MultifeedIn(Sheet& s, uint64_t before) {
    // Call it after sheetBytes has advanced. The range is half open, so a byte on the border of
    // two reads belongs to the later one: multifeed=800 is not in a read of bytes 400 to 799.
    const std::optional<uint64_t>& at = s.spec.multifeedAt;
    if (s.multifeedDone || !at || *at < before || *at >= s.sheetBytes) return false;
    s.multifeedDone = true;
    Note("multifeed sheet=" + std::to_string(s.number) + " at=" + std::to_string(*at));
    return true;
}

// Delivers the next piece of the current page, for sheets whose pages follow each other and for
// the front of two buffers. Bytes of the buffer behind the delivered ones are not touched, except
// by Carry.
std::optional<SenseSpec> SheetFeeder::ReadPage(Sheet& s, Bytes& out) {
    if (auto refused = Interrupted(s)) return refused;
    if (s.spec.blank) {
        Note("page-end sheet=" + SheetName(s.number) + " side=" + SideName(s.sides[s.page]) +
             " bytes=0 mark=blank");
        // Pages sent one after the other end blank each; two buffers or one stream end together.
        s.page = TwoBuffers(s) || Interleaved(s) ? s.pages.size() : s.page + 1;
        return sense::Mark(kAscPaper, kBlank, 0);
    }
    const PageImage& page = s.pages[s.page];
    bool jam = false;
    const uint64_t take = UpToJam(s, std::min<uint64_t>(out.size(), page.Size() - s.offset), &jam);
    page.Fill(s.offset, out.data(), static_cast<size_t>(take));
    s.hash.Add(out.data(), static_cast<size_t>(take));
    const uint64_t before = s.sheetBytes;
    s.offset += take;
    s.sheetBytes += take;
    const uint32_t delivered = static_cast<uint32_t>(take);
    // A jam is answered before the multiple feed is looked at, since one read can report only one
    // sense.
    if (jam) return Jam(s, delivered);
    // Checked before the page end, so that a multiple feed in the last read becomes end of page
    // with multiple feed and the page end is not lost.
    const bool multifeed = MultifeedIn(s, before);
    if (s.offset == page.Size()) {
        // Fills only the part behind this page's bytes; hash and valid bytes have been settled
        // without it.
        Carry(s, out, take);
        return EndPage(s, delivered, multifeed);
    }
    if (multifeed) return sense::Mark(kAscPaper, kMultifeed, delivered);
    return std::nullopt;
}

// The rear half of a two-buffer read: the rear page at the place of the front read before it; it
// ends with the front page.
std::optional<SenseSpec> SheetFeeder::ReadRear(Sheet& s, Bytes& out) {
    s.rearTurn = false;
    const PageImage& page = s.pages[1];
    // The inner minimum keeps the subtraction from wrapping when the rear page is shorter than the
    // place reached on the front; the read then delivers 0 bytes.
    const uint64_t take = std::min<uint64_t>(out.size(), page.Size() - std::min(page.Size(), s.rearOffset));
    page.Fill(s.rearOffset, out.data(), static_cast<size_t>(take));
    s.rearHash.Add(out.data(), static_cast<size_t>(take));
    s.rearOffset += take;
    s.sheetBytes += take;
    // Page 0 means the front goes on, so the rear does as well. Once the front has ended, EndPage
    // works on page 1 and takes its offset and hash from the common fields, so the rear's are
    // copied there.
    if (s.page == 0) return std::nullopt;
    s.offset = s.rearOffset;
    s.hash = s.rearHash;
    return EndPage(s, static_cast<uint32_t>(take), false);
}

uint64_t SheetFeeder::UnitBytes(const Sheet& s) const {
    // At least 1, because ReadUnits divides by it. The front's line length counts for both sides.
    return std::max<uint64_t>(1, uint64_t{spec_.duplexUnit} * s.pages[0].Geometry().LineBytes());
}

// The page end of one side of a stream that carries both; its note and its sense. The side that ends
// last carries the sheet's own end.
SenseSpec SheetFeeder::SidePageEnd(Sheet& s, size_t side, uint32_t delivered, bool multifeed) {
    s.sideEnded[side] = true;
    // A side is last if the other has ended already, so the order of the calls decides which one
    // carries the sheet's end.
    const bool last = s.sideEnded[side ^ 1];
    const Mark mark = PageMark(s, last, multifeed);
    Note("page-end sheet=" + SheetName(s.number) + " side=" + SideName(s.sides[side]) + " bytes=" +
         std::to_string(s.sideOffset[side]) + " hash=" + s.sideHash[side].Text() + " mark=" + mark.name);
    // Marks the sheet as finished; the next read will end it and feed another.
    if (last) s.page = s.pages.size();
    return PageSense(s.pages[side], mark.ascq, delivered);
}

// A read of a stream that carries both sides, after its `read` bytes: a jam among them, a multiple
// feed, or nothing while the stream goes on.
std::optional<SenseSpec> SheetFeeder::StreamEvent(Sheet& s, uint64_t before, uint32_t read, bool jam) {
    if (jam) return Jam(s, read);
    if (MultifeedIn(s, before)) return sense::Mark(kAscPaper, kMultifeed, read);
    return std::nullopt;
}

// Duplex modes 1 to 3: front unit, rear unit, ... (rear first with duplex-rear-first); the short last
// units follow each other, in mode 3 after padding the first one to a whole unit. The valid bytes of the page
// end leave the padding out.
std::optional<SenseSpec> SheetFeeder::ReadUnits(Sheet& s, Bytes& out) {
    if (auto refused = Interrupted(s)) return refused;
    const uint64_t unit = UnitBytes(s);
    // The stream's first side: the rear one when the device sends it first.
    const size_t swap = spec_.rearFirst ? 1 : 0;
    // size and tail are in stream order, not front and rear; swap turns a stream side into a page
    // index further down.
    const uint64_t size[2] = {s.pages[swap].Size(), s.pages[swap ^ 1].Size()};
    // Only units that are whole on both sides alternate. With units of 100 bytes and two sides of
    // 250 there are 2 pairs and tails of 50 each; mode 3 pads 50, so the total is 400 + 50 + 50 +
    // 50 = 550.
    const uint64_t pairs = std::min(size[0], size[1]) / unit;
    const uint64_t tail[2] = {size[0] - pairs * unit, size[1] - pairs * unit};
    const uint64_t pad = spec_.duplexMode == 3 && tail[0] != 0 ? unit - tail[0] : 0;
    const uint64_t total = 2 * pairs * unit + tail[0] + pad + tail[1];
    const uint64_t take = std::min<uint64_t>(out.size(), total - s.streamOffset);
    const uint64_t before = s.sheetBytes;
    uint64_t padded = 0, done = 0;
    bool jam = false;
    while (done < take && !jam) {
        const uint64_t at = s.streamOffset + done;
        size_t side;
        uint64_t in, left;
        if (at < 2 * pairs * unit) {
            // With units of 100, stream byte 250 lies in the third unit: side 0, page byte 100 +
            // 50 = 150, and 50 bytes left in the unit.
            side = (at / unit) % 2;
            in = (at / (2 * unit)) * unit + at % unit;
            left = unit - at % unit;
        } else {
            uint64_t t = at - 2 * pairs * unit;
            if (t < tail[0]) {
                side = 0;
                in = pairs * unit + t;
                left = tail[0] - t;
            } else if (t < tail[0] + pad) {
                const uint64_t n = std::min(take - done, tail[0] + pad - t);
                // Padding is not written, so the caller has to pass a zeroed buffer. It does not
                // count in sheetBytes either, which keeps the offsets of jams and multiple feeds
                // on page bytes.
                padded += n;
                done += n;
                continue;
            } else {
                t -= tail[0] + pad;
                side = 1;
                in = pairs * unit + t;
                left = tail[1] - t;
            }
        }
        // The loop runs once for each stretch of one side. At a jam n may be 0, and the flag then
        // ends the loop.
        const size_t n = static_cast<size_t>(UpToJam(s, std::min(take - done, left), &jam));
        side ^= swap;
        s.pages[side].Fill(in, out.data() + done, n);
        s.sideHash[side].Add(out.data() + done, n);
        s.sideOffset[side] += n;
        s.sheetBytes += n;
        done += n;
    }
    s.streamOffset += done;
    if (jam || s.streamOffset < total) return StreamEvent(s, before, static_cast<uint32_t>(done), jam);
    const bool multifeed = MultifeedIn(s, before);
    // Both sides end with the stream. The front is closed first and its sense dropped, for one
    // read can answer only one; the second call then finds the front ended and gives the sheet's
    // end.
    SidePageEnd(s, 0, 0, false);
    // Only padding inside this read is taken off the valid bytes; earlier reads have reported
    // none.
    return SidePageEnd(s, 1, static_cast<uint32_t>(done - padded), multifeed);
}

// Duplex mode 7: the sides take turns at every read until one has ended; then the other's reads follow.
std::optional<SenseSpec> SheetFeeder::ReadAlternate(Sheet& s, Bytes& out) {
    if (auto refused = Interrupted(s)) return refused;
    size_t side = static_cast<size_t>(s.turn);
    // An ended side gives its turn to the other.
    if (s.sideEnded[side]) side ^= 1;
    if (s.spec.blank) {
        // Each side ends with its own blank mark.
        Note("page-end sheet=" + SheetName(s.number) + " side=" + SideName(s.sides[side]) +
             " bytes=0 mark=blank");
        s.sideEnded[side] = true;
        s.turn = static_cast<int>(side ^ 1);
        // Two reads finish a blank sheet, one for each side.
        if (s.sideEnded[side ^ 1]) s.page = s.pages.size();
        return sense::Mark(kAscPaper, kBlank, 0);
    }
    const PageImage& page = s.pages[side];
    bool jam = false;
    const uint64_t take = UpToJam(s, std::min<uint64_t>(out.size(), page.Size() - s.sideOffset[side]), &jam);
    page.Fill(s.sideOffset[side], out.data(), static_cast<size_t>(take));
    s.sideHash[side].Add(out.data(), static_cast<size_t>(take));
    const uint64_t before = s.sheetBytes;
    s.sideOffset[side] += take;
    s.sheetBytes += take;
    // The turn changes with every read while the other side has data, whatever event this read
    // reports.
    s.turn = s.sideEnded[side ^ 1] ? static_cast<int>(side) : static_cast<int>(side ^ 1);
    if (jam || s.sideOffset[side] < page.Size())
        return StreamEvent(s, before, static_cast<uint32_t>(take), jam);
    return SidePageEnd(s, side, static_cast<uint32_t>(take), MultifeedIn(s, before));
}

// Order matters: a rear read that is due comes first, then a finished sheet is ended, then a new
// one is picked. A jammed or cancelled sheet is not replaced here and keeps refusing until it is
// released.
std::optional<SenseSpec> SheetFeeder::Read(Bytes& out) {
    if (sheet_ && sheet_->rearTurn) return ReadRear(*sheet_, out);
    // After the last page of a sheet the next read feeds the next sheet.
    if (sheet_ && sheet_->page >= sheet_->pages.size() && !sheet_->jammed && !sheet_->aborted)
        EndSheet("done");
    if (!sheet_) {
        if (auto refused = Pick()) return refused;
    }
    // A blank sheet of a unit stream goes to ReadPage, which ends both sides with one mark;
    // ReadAlternate handles blank sheets itself.
    if (Interleaved(*sheet_) && !sheet_->spec.blank) return ReadUnits(*sheet_, out);
    if (AlternateBlocks(*sheet_)) return ReadAlternate(*sheet_, out);
    const bool frontRead = sheet_->page == 0 && !sheet_->spec.blank;
    // Saved before the read, because a page end sets the offset back to 0 and the rear has to
    // start at the same place.
    const uint64_t at = sheet_->offset;
    std::optional<SenseSpec> answer = ReadPage(*sheet_, out);
    // The host reads the rear after a front read it takes as data or as the end of the page.
    if (frontRead && TwoBuffers(*sheet_) &&
        (!answer || (answer->key == kKeyNoSense && answer->asc == kAscPaper))) {
        // Set after plain data or a page end, whose key is 0. After a jam, a cancel or a multiple
        // feed inside the page, the next read is for the front again.
        sheet_->rearTurn = true;
        sheet_->rearOffset = at;
    }
    return answer;
}

// Fills the answer to a setup read and returns false for a data type it does not know; the buffer
// is zeroed in either case. Answers longer than the buffer are cut, and every call starts at the
// beginning of the data.
bool SheetFeeder::SetupRead(uint16_t dataType, Bytes& out) const {
    const std::optional<WindowInfo> w = CurrentWindow();
    const uint64_t width =
        w ? std::min<uint32_t>(w->geometry.pixels, 0xFFFF) : kCalibrationWidthWithoutWindow;
    const uint32_t lines = 3u * spec_.calibrationLines;  // one channel reads them all, colour a third each
    std::fill(out.begin(), out.end(), 0);
    switch (dataType) {
        case kDataTypeCalibrationStatus: {
            Bytes status(36, 0);
            PutBE(&status[4], 2, static_cast<uint32_t>(width));
            status[6] = 2;  // bytes per sample
            status[7] = static_cast<uint8_t>(lines);
            status[8] = 0;     // calibration needed
            status[9] = 0x01;  // colour gains per channel
            for (int k = 0; k < 3; ++k) PutBE(&status[13 + 2 * k], 2, kCalibrationTarget);
            std::copy_n(status.begin(), std::min(out.size(), status.size()), out.begin());
            return true;
        }
        case kDataTypeCalibrationGray:
        case kDataTypeCalibrationColor: {
            // Colour puts the three channels side by side in a row. With width 100 and 8
            // calibration lines, gray has 24 rows of 100 samples and colour 8 rows of 300, so both
            // hold 2400.
            const uint64_t columns = dataType == kDataTypeCalibrationColor ? 3 * width : width;
            for (size_t i = kCalibrationHead; i + 1 < out.size(); i += 2) {
                const uint64_t sample = (i - kCalibrationHead) / 2;
                if (sample >= uint64_t{lines} * width) break;  // past the data the status describes
                const uint16_t v =
                    CalibrationSample(spec_.calibrationWhite, sample % columns, sample / columns);
                // Samples go out low byte first, unlike the big-endian fields of the status block.
                out[i] = static_cast<uint8_t>(v);
                out[i + 1] = static_cast<uint8_t>(v >> 8);
            }
            return true;
        }
        case kDataTypeBackground:
            std::fill(out.begin(), out.end(), spec_.background);
            return true;
        case kDataTypePageDescription: {
            Bytes d(36, 0);
            // Until a page has ended the description is all zeros.
            if (lastPage_) {
                PutBE(&d[4], 4, lastPage_->pixels);
                PutBE(&d[8], 4, lastPage_->lines);
                PutBE(&d[12], 4, static_cast<uint32_t>(std::min<uint64_t>(lastPageBytes_, UINT32_MAX)));
                PutBE(&d[18], 4,
                      static_cast<uint32_t>(std::min<uint64_t>(lastPage_->LineBytes(), UINT32_MAX)));
            }
            std::copy_n(d.begin(), std::min(out.size(), d.size()), out.begin());
            return true;
        }
        case kDataTypeDuplexInformation:
            if (out.size() > 4) out[4] = spec_.duplexMode;
            // The unit length is given only in the modes that use it; in the others bytes 5 and 6
            // stay zero.
            if (out.size() > 6 && spec_.duplexMode >= 1 && spec_.duplexMode <= 3)
                PutBE(&out[5], 2, spec_.duplexUnit);
            return true;
        case kDataTypeJpegTables: {
            const Bytes block = JpegTablesBlock(jpeg_);
            std::copy_n(block.begin(), std::min(out.size(), block.size()), out.begin());
            return true;
        }
        default:
            return false;
    }
}

}  // namespace vscan
