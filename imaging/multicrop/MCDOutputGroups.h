// The output groups of the multi-document crop: from the documents found on a page to the images, sizes
// and start points of the output set, by option.
#pragma once

#include <cstdint>

#include "multicrop/MCDDocumentLists.h"
#include "multicrop/MultiCropDeskew.h"
#include "multicrop/MultiCropOutput.h"

class MCDOutputGroups {
  public:
    // `docs` in page pixels, `n` the documents to produce.
    MCDOutputGroups(const MultiCropPage& page, const MCDFill& fill, const MCDDocumentLists& docs, int n,
                    MultiCropOutput* out)
        : page_(page), fill_(fill), docs_(docs), n_(n), out_(out), bpp_(page.mode == 2 ? 1 : 3) {}

    // The group of page.option: 0 done, 1 an option without a group (the page went out whole), 2 out of
    // memory (nothing left in the set but the angles).
    long Dispatch();
    // The page as the only document (an image copy, or for option 20 a null image with start (0, 0) and
    // angle 0); `result` is what a successful path returns.
    long SourceOnly(long result);
    // The exit's line.
    const char* Message() const { return message_; }

  private:
    struct Lists;
    enum : int { kQuarterLeft = 1, kQuarterRight = 2, kHalf = 3 };

    long Deskewed();
    long BackgroundReplaced();
    long AsItLies();
    long Straight();
    long DeskewedPage();
    long Oriented();
    long OrientedPage();
    long Turned(int turn);
    long TurnedPage(int turn);
    long DetectOnly();
    long EachDocument(bool (MCDOutputGroups::*cut)(int, Lists*), const char* listFail);
    bool PageSized(Lists* lists) const;
    long Deliver(Lists* lists);
    long NoMemory(Lists* lists, const char* message);

    unsigned char* NewImage(uint64_t w, uint64_t h) const;
    void BackgroundPage(unsigned char* image, uint64_t w, uint64_t h) const;
    bool Deskew(int i, Lists* lists);
    bool Crop(int i, Lists* lists);
    void FillOthers(int i, unsigned char* image, uint64_t width, uint64_t height) const;
    bool PageDeskew(Lists* lists);
    long Orientation(const unsigned char* image, uint64_t w, uint64_t h, long angleType, long aoMode) const;
    void Logged(int i, uint64_t w, uint64_t h) const;
    void Dump(int i, const unsigned char* image, uint64_t w, uint64_t h) const;

    const MultiCropPage& page_;
    MCDFill fill_;
    const MCDDocumentLists& docs_;
    int n_;
    MultiCropOutput* out_;
    int bpp_;
    const char* message_ = "Success!";
};
