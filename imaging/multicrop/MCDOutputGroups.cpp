// The output groups of the multi-document crop, by option: documents cut along their turned rectangle
// and straightened (0), the page with the background replaced around them (1), their boxes cut as they
// lie (2), the page straightened for one document (3), the same turned by the orientation hook (4, 6),
// fixed quarter and half turns (9 to 19) and detection only (20). Sizes in page pixels, angles in radians
// (image frame, y down), the hook's orientation in 1/128 degree.
#include "multicrop/MCDOutputGroups.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "core/dump.h"
#include "multicrop/MCDChangebackground.h"
#include "multicrop/MCDCropOnly.h"
#include "multicrop/MCDDeskew.h"
#include "multicrop/MCDDeskewOnly.h"
#include "multicrop/MCDTurn.h"
#include "orientation/AOMain.h"

// n-entry image, width and height lists from AllocateMemory, freed with their images unless delivered.
struct MCDOutputGroups::Lists {
    // Entries stay null until a cut stores an image there, so a list that failed halfway can be
    // told from its filled part.
    unsigned char** image = nullptr;
    uint64_t* width = nullptr;
    uint64_t* height = nullptr;
    // Keeps its value after Deliver has taken the arrays; it is the entry count handed to the
    // image list's release.
    int n = 0;

    // Asks for at least one entry, so a count of 0 still yields three non-null arrays while n
    // stays 0. Either all three arrays exist on return or the ones that did succeed are released
    // and false comes back.
    bool Allocate(int count) {
        n = count;
        const uint64_t entries = uint64_t(std::max(count, 1));
        image =
            static_cast<unsigned char**>(AllocateMemory(nullptr, entries * sizeof(void*), kAllocZeroFill));
        width = static_cast<uint64_t*>(AllocateMemory(nullptr, entries * sizeof(uint64_t), kAllocZeroFill));
        height = static_cast<uint64_t*>(AllocateMemory(nullptr, entries * sizeof(uint64_t), kAllocZeroFill));
        if (image != nullptr && width != nullptr && height != nullptr) return true;
        Free();
        return false;
    }
    // Can run twice on one object: NoMemory calls it and the destructor follows. After Deliver the
    // three pointers are null, so the delivered arrays are out of its reach.
    void Free() {
        MCDFreeImageList(&image, n);
        MCDFreeSizeList(&width);
        MCDFreeSizeList(&height);
    }
    ~Lists() { Free(); }
};

namespace {

constexpr const char* kNoMemory = "Memory allocate fail";

// Counts from 1 in the log, while Dump counts from 0: document 0 is logged as out1.raw and dumped
// as MCD_out_0.tif.
std::string LogName(int i) {
    return "out" + std::to_string(i + 1) + ".raw";
}

// Translates the class's own turn codes. The 0 that Oriented and OrientedPage use when no
// direction fits lands in the default and gives None.
MCDTurnKind Kind(int turn) {
    switch (turn) {
        case 1:
            return MCDTurnKind::QuarterLeft;
        case 2:
            return MCDTurnKind::QuarterRight;
        case 3:
            return MCDTurnKind::Half;
        default:
            return MCDTurnKind::None;
    }
}

}  // namespace

// Both products are checked for overflow, and an overflow returns null just as a failed allocation
// does, so callers handle one case. A 100 x 50 colour image takes 100 * 50 * 3 = 15000 bytes. A
// zero width or height still gets one byte, which keeps null reserved for failure.
unsigned char* MCDOutputGroups::NewImage(uint64_t w, uint64_t h) const {
    uint64_t bytes = 0;
    if (!MulSize(w, h, &bytes) || !MulSize(bytes, uint64_t(bpp_), &bytes)) return nullptr;
    return static_cast<unsigned char*>(AllocateMemory(nullptr, std::max<uint64_t>(bytes, 1), kAllocZeroFill));
}

void MCDOutputGroups::BackgroundPage(unsigned char* image, uint64_t w, uint64_t h) const {
    const uint64_t pixels = w * h;
    // A gray page, or a fill with three equal channels, repeats one byte throughout, so channel
    // order does not matter and memset can write all bytes at once.
    if (bpp_ == 1 || (fill_.R == fill_.G && fill_.G == fill_.B)) {
        std::memset(image, bpp_ == 1 ? fill_.gray : fill_.R, pixels * uint64_t(bpp_));
        return;
    }
    const uint16_t mode = page_.pNi->OutImage.OutMode;
    for (uint64_t p = 0; p < pixels; ++p) {
        // The step of 3 matches bpp_, which the constructor sets to 1 or 3; the 1 case has already
        // returned above.
        unsigned char* px = image + 3 * p;
        // 3-byte pixels: the 4-byte layouts of modes 8 and 16 are refused at the entry.
        if (mode == 4) px[0] = fill_.R, px[1] = fill_.G, px[2] = fill_.B;
    }
}

void MCDOutputGroups::Logged(int i, uint64_t w, uint64_t h) const {
    const std::string name = LogName(i);
    MDBG(1, "", "", "\n[%s:%d] \n%s width: %d \n%s height: %d \n", __FILE_NAME__, __LINE__, name.c_str(),
         int(w), name.c_str(), int(h));
}

void MCDOutputGroups::Dump(int i, const unsigned char* image, uint64_t w, uint64_t h) const {
    // Leaves before the name is built when dumps are off. The row length passed below is w * bpp_,
    // since the images made here have no row padding.
    if (!ImageDumpsOn(0)) return;
    const std::string name = "MCD_out_" + std::to_string(i) + ".tif";
    MDBG_IMG(0, image, long(w), long(h), long(w) * bpp_, bpp_ == 1 ? 2 : 4, page_.resolution_X,
             page_.resolution_Y, name.c_str());
}

// Hands the three arrays, and the images in them, to the output set. Nulling the pointers
// afterwards is what keeps the destructor of the list from freeing what the set now holds. Returns
// 0 so that a group can end with it.
long MCDOutputGroups::Deliver(Lists* lists) {
    out_->pOutImage = lists->image;
    out_->pOutWidth = lists->width;
    out_->pOutHeight = lists->height;
    out_->OutNumber = lists->n;
    lists->image = nullptr;
    lists->width = lists->height = nullptr;
    return 0;
}

// Releases just the list it is given; other lists of the caller go by their own Free or
// destructor, and plain buffers must be freed before the call. The message pointer is stored, not
// copied, so it has to outlive this object, as the string literals used here do.
long MCDOutputGroups::NoMemory(Lists* lists, const char* message) {
    lists->Free();
    message_ = message;
    return kMCDOutOfMemory;
}

long MCDOutputGroups::Dispatch() {
    const int o = page_.option;
    // Options 3, 6, 11, 15 and 19 treat the page as a whole when it holds one document. With two
    // or more there is no single page angle or turn target, so they fall back to the per-document
    // groups.
    const bool several = n_ >= 2;
    switch (o) {
        case 0:
            return Deskewed();
        case 1:
            return BackgroundReplaced();
        case 2:
            return AsItLies();
        case 3:
        case 6:
            if (several) return o == 3 ? Deskewed() : Oriented();
            if (n_ == 0) break;
            // An exact comparison: a page with angle 0 is copied unchanged, while even a tiny
            // angle goes through the resampling of PageDeskew and gets a new page size.
            if (docs_.theta[0] == 0.0) return Straight();
            return o == 3 ? DeskewedPage() : OrientedPage();
        case 4:
            return Oriented();
        case 9:
            return Turned(kQuarterLeft);
        case 13:
            return Turned(kQuarterRight);
        case 17:
            return Turned(kHalf);
        case 11:
        case 15:
        case 19: {
            const int turn = o == 11 ? kQuarterLeft : o == 15 ? kQuarterRight : kHalf;
            if (several) return Turned(turn);
            // Leaves the switch for SourceOnly(1), as options 3 and 6 do without a document.
            if (n_ == 0) break;
            return TurnedPage(turn);
        }
        case 20:
            return DetectOnly();
        default:
            break;
    }
    // Reached by unknown options and by the whole-page options when no document was found. The
    // page still goes out, and the 1 tells the caller that no group ran.
    return SourceOnly(1);
}

long MCDOutputGroups::SourceOnly(long result) {
    Lists lists;
    if (!lists.Allocate(1)) return NoMemory(&lists, "Memory allocate fail (pOutImage) ! ");
    lists.width[0] = page_.xsize;
    lists.height[0] = page_.ysize;
    // Detection delivers no pixels: image[0] stays null and the zero-filled point arrays give the
    // start (0, 0).
    if (page_.option == 20) {
        out_->pInXpoint = static_cast<int64_t*>(AllocateMemory(nullptr, sizeof(int64_t), kAllocZeroFill));
        out_->pInYpoint = static_cast<int64_t*>(AllocateMemory(nullptr, sizeof(int64_t), kAllocZeroFill));
        // An angle list already in the set is kept with its count; otherwise one zero angle is
        // made to match the single page entry.
        if (out_->pAngle == nullptr) {
            out_->pAngle = static_cast<float*>(AllocateMemory(nullptr, sizeof(float), kAllocZeroFill));
            out_->angleCount = 1;
        }
        // The points and the angle were stored straight into the set, so the set has to release
        // them; NoMemory covers the local lists alone.
        if (out_->pInXpoint == nullptr || out_->pInYpoint == nullptr || out_->pAngle == nullptr) {
            out_->Free();
            return NoMemory(&lists, "Memory allocate fail (pInXpoint) !");
        }
    } else {
        lists.image[0] = NewImage(page_.xsize, page_.ysize);
        if (lists.image[0] == nullptr) return NoMemory(&lists, "Memory allocate fail (*(*pOutImage)) ! ");
        // The byte count cannot overflow here, because NewImage has just checked the same product.
        std::memcpy(lists.image[0], page_.pSrc, page_.xsize * page_.ysize * uint64_t(bpp_));
        Dump(0, lists.image[0], page_.xsize, page_.ysize);
    }
    Deliver(&lists);
    // Returns the caller's value instead of the 0 from Deliver, so a page sent out whole can still
    // report why.
    return result;
}

bool MCDOutputGroups::Deskew(int i, Lists* lists) {
    const int w = docs_.end_x[i] - docs_.str_x[i], h = docs_.end_y[i] - docs_.str_y[i];
    // The difference is clamped while still signed. With str_x 40 and end_x 30 it is -10 and
    // becomes 0; cast directly to uint64_t it would wrap to a huge width.
    lists->width[i] = uint64_t(std::max(w, 0));
    lists->height[i] = uint64_t(std::max(h, 0));
    lists->image[i] = NewImage(lists->width[i], lists->height[i]);
    if (lists->image[i] == nullptr) return false;
    MCDDeskew(page_.pSrc, page_.xsize, page_.ysize, docs_.str_x[i], docs_.str_y[i], docs_.end_x[i],
              docs_.theta[i], docs_.end_y[i], n_, lists->image[i], i, bpp_, fill_.R, fill_.G, fill_.B,
              fill_.gray, page_.pNi);
    Logged(i, lists->width[i], lists->height[i]);
    return true;
}

bool MCDOutputGroups::Crop(int i, Lists* lists) {
    // The box limits are inclusive, hence the + 1: min_x 10 and max_x 19 make a width of 10. The
    // copy below takes exclusive ends, so it gets max + 1. The str/end pairs used by Deskew
    // differ: their plain difference is the size.
    lists->width[i] = uint64_t(docs_.max_x[i] - docs_.min_x[i] + 1);
    lists->height[i] = uint64_t(docs_.max_y[i] - docs_.min_y[i] + 1);
    lists->image[i] = NewImage(lists->width[i], lists->height[i]);
    if (lists->image[i] == nullptr) return false;
    MCDCropOnly(page_.pSrc, uint32_t(page_.xsize), page_.ysize, docs_.min_x[i], docs_.min_y[i],
                docs_.max_x[i] + 1, docs_.max_y[i] + 1, n_, lists->image[i], i, bpp_);
    // Has to follow the copy, which would otherwise put the neighbour's pixels back.
    FillOthers(i, lists->image[i], lists->width[i], lists->height[i]);
    Logged(i, lists->width[i], lists->height[i]);
    return true;
}

// The pixels of other documents inside document i's box (a close neighbour's corner) take the fill.
void MCDOutputGroups::FillOthers(int i, unsigned char* image, uint64_t width, uint64_t height) const {
    const MCDOwnership* owners = docs_.owners.get();
    // Without an ownership map the crop keeps whatever its box contains.
    if (owners == nullptr) return;
    const int own = docs_.area_color[i];
    // With one byte per pixel just the first entry is copied, so it carries the gray fill there
    // and the red value otherwise.
    const unsigned char colour[3] = {bpp_ == 1 ? fill_.gray : fill_.R, fill_.G, fill_.B};
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x) {
            // The lookup works in page coordinates, so the box's corner is added to the image
            // position. The map spreads each outline's label until it meets another's, so
            // background lying nearer to a neighbour's outline is filled as well.
            const int owner = owners->OwnerOfGray(docs_.min_x[i] + int64_t(x), docs_.min_y[i] + int64_t(y));
            // Owner 0 means that no label reached the pixel; it is left as copied, like the
            // document's own pixels.
            if (owner == 0 || owner == own) continue;
            std::memcpy(image + (y * width + x) * uint64_t(bpp_), colour, size_t(bpp_));
        }
}

// The page turned by document 0's angle inside its turned bounding box, the corners in the background.
bool MCDOutputGroups::PageDeskew(Lists* lists) {
    const double theta = docs_.theta[0], s = std::sin(theta), c = std::cos(theta);
    // Corner coordinates run from 0 to size - 1, so the last column and row are used, not the
    // size.
    const double xs = double(page_.xsize) - 1, ys = double(page_.ysize) - 1;
    // Takes the four corner positions along one axis and returns their extent, cut to whole
    // pixels. The shift is the lowest position truncated towards zero, so it is 0 or negative. The
    // corner (0, 0) stays at 0 under the turn, so the lowest value is never above 0.
    auto range = [](double v[4], int* shift) {
        std::sort(v, v + 4);
        *shift = 0;
        if (v[0] < 0) {
            *shift = static_cast<int>(v[0]);
            // Copied first because the loop's first step sets v[0] to 0; subtracting v[0] itself
            // would leave the other three unshifted.
            const double low = v[0];
            for (int k = 0; k < 4; ++k) v[k] -= low;
        }
        return static_cast<uint64_t>(v[3] - v[0]);
    };
    // Each corner (x, y) goes to x * c + y * s across and -x * s + y * c down. For a 101 x 51 page
    // at 0.1 radian, across spans 0 to 104.49, giving w 104 and shift 0; down spans -9.98 to
    // 49.75, giving h 59 and shift -9.
    double across[4] = {0, xs * c, ys * s, ys * s + xs * c};
    double down[4] = {0, ys * c, -xs * s, -xs * s + ys * c};
    int shiftX = 0, shiftY = 0;
    const uint64_t w = range(across, &shiftX), h = range(down, &shiftY);
    lists->width[0] = w;
    lists->height[0] = h;
    lists->image[0] = NewImage(w, h);
    if (lists->image[0] == nullptr) return false;
    // The fill comes before the turn, since filling later would wipe out the turned page.
    BackgroundPage(lists->image[0], w, h);
    MCDDeskewOnly(page_.pSrc, page_.xsize, page_.ysize, 0, 0, int(w), theta, int(h), lists->image[0], bpp_,
                  shiftX, shiftY, page_.pNi);
    return true;
}

// Runs one cut per document and delivers all images or none: the first failure frees those already
// made. `cut` must set width, height and image of its entry and return false when the image cannot
// be allocated. With n_ 0 the set receives lists with OutNumber 0.
long MCDOutputGroups::EachDocument(bool (MCDOutputGroups::*cut)(int, Lists*), const char* listFail) {
    Lists lists;
    if (!lists.Allocate(n_)) return NoMemory(&lists, listFail);
    for (int i = 0; i < n_; ++i) {
        if (!(this->*cut)(i, &lists)) return NoMemory(&lists, "Memory allocate fail (*(*pOutImage+i)) !");
        Dump(i, lists.image[i], lists.width[i], lists.height[i]);
    }
    return Deliver(&lists);
}

long MCDOutputGroups::Deskewed() {
    return EachDocument(&MCDOutputGroups::Deskew, "Memory allocate fail (*pOutImage) !");
}

// One-entry lists holding a page-sized image; false (with the lists freed) when one fails.
bool MCDOutputGroups::PageSized(Lists* lists) const {
    if (!lists->Allocate(1)) return false;
    lists->width[0] = page_.xsize;
    lists->height[0] = page_.ysize;
    lists->image[0] = NewImage(page_.xsize, page_.ysize);
    if (lists->image[0] != nullptr) return true;
    lists->Free();
    return false;
}

long MCDOutputGroups::BackgroundReplaced() {
    Lists lists;
    if (!PageSized(&lists)) return NoMemory(&lists, "Memory allocate fail (*(*pOutImage)) !");
    // One image collects all documents, so it is filled once before the loop; a fill inside the
    // loop would erase the documents drawn earlier.
    BackgroundPage(lists.image[0], page_.xsize, page_.ysize);
    for (int i = 0; i < n_; ++i)
        MCDChangeBackground(page_.pSrc, int(page_.xsize), int(page_.ysize), docs_.str_x[i], docs_.str_y[i],
                            docs_.end_x[i], docs_.theta[i], docs_.end_y[i], n_, lists.image[0], i, bpp_);
    Logged(0, page_.xsize, page_.ysize);
    Dump(0, lists.image[0], page_.xsize, page_.ysize);
    return Deliver(&lists);
}

long MCDOutputGroups::AsItLies() {
    return EachDocument(&MCDOutputGroups::Crop, "Memory allocate fail (pOutImage) !");
}

long MCDOutputGroups::Straight() {
    Lists lists;
    if (!PageSized(&lists)) return NoMemory(&lists, "Memory allocate fail (*(*pOutImage)) ! ");
    std::memcpy(lists.image[0], page_.pSrc, page_.xsize * page_.ysize * uint64_t(bpp_));
    Dump(0, lists.image[0], page_.xsize, page_.ysize);
    // Replaces the default text so that the exit line shows that no turning was needed.
    message_ = "Success (Single doc. deskew only & angle=0) ! ";
    return Deliver(&lists);
}

long MCDOutputGroups::DeskewedPage() {
    Lists lists;
    if (!lists.Allocate(1)) return NoMemory(&lists, "Memory allocate fail (pOutImage) !");
    if (!PageDeskew(&lists)) return NoMemory(&lists, "Memory allocate fail (*(*pOutImage)) !");
    Logged(0, lists.width[0], lists.height[0]);
    Dump(0, lists.image[0], lists.width[0], lists.height[0]);
    return Deliver(&lists);
}

// The hook's orientation of an image, 1/128 degree; 0 without a hook or when it fails.
long MCDOutputGroups::Orientation(const unsigned char* image, uint64_t w, uint64_t h, long angleType,
                                  long aoMode) const {
    if (g_pfnDetectAngle == nullptr) {
        MDBG(1, "", "", "\n => Warning! Not found DetectAngle(). Not support AutoOrientation.\n");
        return 0;
    }
    // Rows are passed without padding, in line with NewImage: a colour image 100 wide has 300
    // bytes per line.
    const long bits = bpp_ == 1 ? 8 : 24, bytes = long(w) * bpp_;
    MDBG(1, "", "",
         "\n => start Detect Angle\n  bitsPerPixel=%d\n  iWidth=%d  iHeight=%d\n  BytesPerLine=%d\n  "
         "XRes=%d\n",
         int(bits), int(w), int(h), int(bytes), int(page_.resolution_X));
    const NIAO& ao = page_.pNi->OutImage.AO;
    long orientation = 0;
    g_pfnDetectAngle(image, &orientation, bits, long(w), long(h), bytes, page_.resolution_X, nullptr, nullptr,
                     angleType, aoMode, ao.AreaLeft, ao.AreaTop, ao.AreaRight, ao.AreaBottom);
    // The factor is 1/128, so an orientation of 11520 is logged as 90 degrees.
    MDBG(1, "", "", "\n => stop Detect Angle(success)  Ouput Angle=%f\n", orientation * 0.0078125);
    return orientation;
}

// Works in two passes. The first crops each document as it lies and asks the hook for its
// orientation; the second straightens each one and turns it by the nearest quarter, worked out
// from that orientation and the document's own angle.
long MCDOutputGroups::Oriented() {
    // The orientation of each document as it lies.
    long* orientation =
        static_cast<long*>(AllocateMemory(nullptr, uint64_t(std::max(n_, 1)) * sizeof(long), kAllocZeroFill));
    // This buffer is not held by a Lists object, so each exit below has to free it itself.
    if (orientation == nullptr) {
        message_ = kNoMemory;
        return kMCDOutOfMemory;
    }
    const long four = long(page_.resolution_X * 4.0), three = long(page_.resolution_X * 3.0000000000000004);
    {
        // The inner scope releases all crops before the straightened and turned images are
        // allocated, which keeps peak memory down.
        Lists crops;
        if (!crops.Allocate(n_)) {
            FreeMemory(orientation);
            return NoMemory(&crops, kNoMemory);
        }
        for (int i = 0; i < n_; ++i) {
            if (!Crop(i, &crops)) {
                FreeMemory(orientation);
                return NoMemory(&crops, kNoMemory);
            }
            if (g_pfnDetectAngle != nullptr && ImageDumpsOn(0))
                MDBG_IMG(0, crops.image[i], long(crops.width[i]), long(crops.height[i]),
                         long(crops.width[i]) * bpp_, bpp_ == 1 ? 2 : 4, page_.resolution_X,
                         page_.resolution_Y, "CropOnly.tif");
            // Measures the straightened sides, since the upright box of a slanted document is
            // larger than the document.
            const long dw = std::labs(long(docs_.end_x[i]) - docs_.str_x[i]),
                       dh = std::labs(long(docs_.end_y[i]) - docs_.str_y[i]);
            // Tests the size in both orientations. At resolution_X 300 the limits are 1200 and 900
            // pixels, so 1000 x 700 and 700 x 1000 both qualify and use mode 6, while 1000 x 1000
            // keeps the page's AOMode.
            const bool card = (dw < four && dh < three) || (dw < three && dh < four);
            orientation[i] = Orientation(crops.image[i], crops.width[i], crops.height[i], 1,
                                         card ? 6 : page_.pNi->OutImage.AO.AOMode);
        }
    }
    Lists deskewed, turned;
    if (!deskewed.Allocate(n_) || !turned.Allocate(n_)) {
        FreeMemory(orientation);
        deskewed.Free();
        return NoMemory(&turned, kNoMemory);
    }
    for (int i = 0; i < n_; ++i) {
        // The target is allocated with the size before the turn. A quarter turn swaps width and
        // height but needs the same number of bytes; MCDTurnImage is given the size entries to
        // fill.
        if (!Deskew(i, &deskewed) ||
            (turned.image[i] = NewImage(deskewed.width[i], deskewed.height[i])) == nullptr) {
            FreeMemory(orientation);
            deskewed.Free();
            return NoMemory(&turned, kNoMemory);
        }
        // The hook saw the slanted crop, so the angle that Deskew removes is taken off its answer.
        // Orientation 11520 gives 90 and theta 0.1 is 5.73 degrees, so a = trunc(84.27) = 84.
        const int64_t a = static_cast<int64_t>(
            std::trunc(double(orientation[i] / 128) + docs_.theta[i] * 180.0 / -3.14159265));
        // Picks the quarter less than 45 degrees away: 46 to 134 turns left, 136 to 224 by half,
        // 226 to 314 right. Values outside these ranges, among them 45, 135 and 225, get no turn.
        // The 84 above is 6 away from 90 and turns left.
        const int turn = std::llabs(a - 90) < 45    ? kQuarterLeft
                         : std::llabs(a - 270) < 45 ? kQuarterRight
                         : std::llabs(a - 180) < 45 ? kHalf
                                                    : 0;
        MCDTurnImage(deskewed.image[i], deskewed.width[i], deskewed.height[i], bpp_, Kind(turn),
                     turned.image[i], &turned.width[i], &turned.height[i]);
        // Freed as soon as it is turned, so the straightened images do not pile up beside the
        // turned ones.
        MCDFreeBuffer(&deskewed.image[i]);
    }
    FreeMemory(orientation);
    return Deliver(&turned);
}

// Straightens first and asks the hook afterwards, the reverse of Oriented, so its answer needs no
// correction by the document's angle.
long MCDOutputGroups::OrientedPage() {
    Lists page;
    if (!page.Allocate(1) || !PageDeskew(&page)) return NoMemory(&page, kNoMemory);
    Logged(0, page.width[0], page.height[0]);
    Lists turned;
    if (!turned.Allocate(1)) return NoMemory(&turned, kNoMemory);
    turned.image[0] = NewImage(page.width[0], page.height[0]);
    if (turned.image[0] == nullptr) return NoMemory(&turned, kNoMemory);
    const long o =
        Orientation(page.image[0], page.width[0], page.height[0], 0, page_.pNi->OutImage.AO.AOMode);
    // Each range is one whole degree in 1/128 steps: 90 * 128 = 11520 up to 11647, and likewise
    // 34560 for 270 and 23040 for 180. There is no rounding to the nearest quarter as in Oriented:
    // 11700, about 91.4 degrees, leaves the page unturned.
    const int turn = o >= 11520 && o <= 11647   ? kQuarterLeft
                     : o >= 34560 && o <= 34687 ? kQuarterRight
                     : o >= 23040 && o <= 23167 ? kHalf
                                                : 0;
    MCDTurnImage(page.image[0], page.width[0], page.height[0], bpp_, Kind(turn), turned.image[0],
                 &turned.width[0], &turned.height[0]);
    return Deliver(&turned);
}

// Turns each document's upright crop by a fixed amount without straightening it. The crops stay
// allocated until the function ends; the turned list alone is delivered.
long MCDOutputGroups::Turned(int turn) {
    Lists crops, turned;
    if (!crops.Allocate(n_) || !turned.Allocate(n_)) {
        crops.Free();
        return NoMemory(&turned, kNoMemory);
    }
    for (int i = 0; i < n_; ++i) {
        if (!Crop(i, &crops)) {
            crops.Free();
            return NoMemory(&turned, kNoMemory);
        }
        // The crop's own size is enough for any turn: 300 x 200 becomes 200 x 300, 60000 pixels
        // either way.
        turned.image[i] = NewImage(crops.width[i], crops.height[i]);
        if (turned.image[i] == nullptr) {
            crops.Free();
            return NoMemory(&turned, kNoMemory);
        }
        MCDTurnImage(crops.image[i], crops.width[i], crops.height[i], bpp_, Kind(turn), turned.image[i],
                     &turned.width[i], &turned.height[i]);
    }
    return Deliver(&turned);
}

long MCDOutputGroups::TurnedPage(int turn) {
    Lists turned;
    if (!turned.Allocate(1)) return NoMemory(&turned, kNoMemory);
    turned.image[0] = NewImage(page_.xsize, page_.ysize);
    if (turned.image[0] == nullptr) return NoMemory(&turned, kNoMemory);
    // Reads straight from the source page, so no crop is made and no foreign pixels are filled.
    MCDTurnImage(page_.pSrc, page_.xsize, page_.ysize, bpp_, Kind(turn), turned.image[0], &turned.width[0],
                 &turned.height[0]);
    return Deliver(&turned);
}

long MCDOutputGroups::DetectOnly() {
    MDBG(kLevelTiming, "", "", "\n[%s:%d] option=20 in\n", __FILE_NAME__, __LINE__);
    Lists sizes;
    const uint64_t entries = uint64_t(std::max(n_, 1));
    int64_t* xs = static_cast<int64_t*>(AllocateMemory(nullptr, entries * sizeof(int64_t), kAllocZeroFill));
    int64_t* ys = static_cast<int64_t*>(AllocateMemory(nullptr, entries * sizeof(int64_t), kAllocZeroFill));
    // The point arrays lie outside the Lists object, so they are released by hand here before
    // NoMemory frees the size lists.
    if (!sizes.Allocate(n_) || xs == nullptr || ys == nullptr) {
        MCDFreePointList(&xs);
        MCDFreePointList(&ys);
        return NoMemory(&sizes, "Memory allocate fail (pInXpoint) !");
    }
    for (int i = 0; i < n_; ++i) {
        // Same clamped sizes as in Deskew, so detection reports the dimensions that option 0 would
        // produce.
        sizes.width[i] = uint64_t(std::max(docs_.end_x[i] - docs_.str_x[i], 0));
        sizes.height[i] = uint64_t(std::max(docs_.end_y[i] - docs_.str_y[i], 0));
        // Four corner points are stored per document and the first is the start point: document 2
        // reads entry 8. Fractions are cut towards zero, so 12.9 gives 12 and -3.7 gives -3.
        xs[i] = static_cast<int64_t>(std::trunc(docs_.point_x[4 * i]));
        ys[i] = static_cast<int64_t>(std::trunc(docs_.point_y[4 * i]));
    }
    // No images: the image list stays empty.
    MCDFreeImageList(&sizes.image, 0);
    Deliver(&sizes);
    // Stored after all allocations have succeeded, so an early exit leaves no point arrays in the
    // set. The angles are not written here.
    out_->pInXpoint = xs;
    out_->pInYpoint = ys;
    MDBG(1, "", "", "\n%s\n", "MultiCropDeskew inter out");
    return 0;
}
