// How a device delivers the sides of a sheet to the reading thread: which buffer and pipe a read
// goes to, which sheets and parts are counted, and when a side, a page and a side pair end.
// One class per way of delivery; MakeSideDelivery picks it from the scan method and duplex mode.
#pragma once

#include <cstdint>
#include <memory>

class CScanner;

namespace reading {

// Side 0 is the front (pIOPipe and the front dump), side 1 the rear (pIOPipeRear, the rear dump).
class SideDelivery {
  public:
    virtual ~SideDelivery() = default;

    // The job.
    // Sheets that a count of pages stands for (the job's page limit, the caller's early end).
    virtual uint32_t SheetsOf(uint32_t pages) const { return pages; }
    // Bytes expected on a counted sheet, from the plan's page size.
    virtual int64_t PageBytes(int64_t fullImageSize) const { return fullImageSize; }
    // Bytes of a page's stream that are neither side's (padding the device sends between them).
    int64_t PaddingBytes(int64_t fullImageSize) const { return PageBytes(fullImageSize) - 2 * fullImageSize; }
    // Data packets carry the whole block in dwSize and the valid bytes in dwEffectiveSize.
    virtual bool FullBlocks() const { return false; }
    // Reads land in the rear buffer instead of the front one.
    virtual bool ReadsIntoRear() const { return false; }
    // Every read also fills the rear buffer, whose bytes go to pIOPipeRear without headers.
    virtual bool TwoBuffers() const { return false; }
    // The rear pipe carries packets of its own, the closing packets of a sheet included.
    virtual bool RearHasPackets() const { return false; }
    // An end-of-file report is the end of the device's data (blEOFReceived).
    virtual bool EofEndsData() const { return false; }
    // An end-of-file report ends one side of the sheet.
    virtual bool SidesEndAtEof() const { return false; }

    // A sheet (1-based count of the device sheets).
    // A rear sheet: no window, no reservation, its bytes are not counted.
    virtual bool RearSheet(uint32_t) const { return false; }
    // The front sheet of a pair: its rear follows without media check or page-mode wait.
    virtual bool FrontSheetOfPair(uint32_t) const { return false; }
    // The unit stays reserved after this sheet unless the job ends.
    virtual bool KeepsUnitAfter(uint32_t) const { return false; }

    // Reading within a sheet.
    void StartSheet() {
        part_ = 0;
        ResetSides();
    }
    // Parts of the sheet ended by end of file so far.
    uint32_t Part() const { return part_; }
    void CountPart() { ++part_; }
    // The side the next block or page end belongs to.
    virtual int Side() const { return 0; }
    // Reads of the current part are cut to the bytes still expected.
    virtual bool CountsPart() const { return true; }
    // After a good block; false from LogsEachBlock when the block needs no log line.
    virtual void AfterBlock() {}
    virtual bool LogsEachBlock() const { return true; }
    // An end-of-page mark ends the current side; true when its data packet is the page's last.
    virtual bool MarkEndsSide() { return true; }
    // After the page-end packets of the current side: true when nothing more is expected this sheet.
    virtual bool PageEnded() { return true; }
    // Both sides of the sheet are complete.
    virtual bool SidePairDone() const { return true; }

  protected:
    virtual void ResetSides() {}
    uint32_t part_ = 0;
};

// One side per sheet; ADF rear (and method 12) reads into the rear buffer; end of file ends the data.
class SimplexDelivery : public SideDelivery {
  public:
    SimplexDelivery(bool readsIntoRear, bool fullBlocks)
        : readsIntoRear_(readsIntoRear), fullBlocks_(fullBlocks) {}
    bool FullBlocks() const override { return fullBlocks_; }
    bool ReadsIntoRear() const override { return readsIntoRear_; }
    bool EofEndsData() const override { return true; }

  private:
    bool readsIntoRear_, fullBlocks_;
};

// Duplex modes 4 and 5: odd sheets are fronts, even sheets rears; mode 5 keeps the unit across a pair.
class AlternateSheetsDelivery : public SideDelivery {
  public:
    explicit AlternateSheetsDelivery(uint32_t mode) : mode_(mode) {}
    bool RearSheet(uint32_t sheet) const override { return sheet % 2 == 0; }
    bool FrontSheetOfPair(uint32_t sheet) const override { return sheet % 2 == 1; }
    bool KeepsUnitAfter(uint32_t sheet) const override { return mode_ == 5 && FrontSheetOfPair(sheet); }

  private:
    uint32_t mode_;
};

// Both sides of a sheet in the reading thread's streams: a page count stands for half as many sheets.
class PerSideDelivery : public SideDelivery {
  public:
    uint32_t SheetsOf(uint32_t pages) const override { return (pages + 1) / 2; }
};

// Duplex modes 1 to 3: blocks of both sides interleaved in the front stream, twice a page's bytes,
// split downstream; modes 2 and 3 send whole blocks. Mode 3 pads the front's short last unit to a
// whole unit of `padUnit` bytes before the rear's, and the stream holds the padding too.
class InterleavedDelivery : public PerSideDelivery {
  public:
    explicit InterleavedDelivery(bool fullBlocks, uint32_t padUnit = 0)
        : fullBlocks_(fullBlocks), padUnit_(padUnit) {}
    int64_t PageBytes(int64_t fullImageSize) const override;
    bool FullBlocks() const override { return fullBlocks_; }

  private:
    bool fullBlocks_;
    uint32_t padUnit_;
};

// Duplex mode 6: the front then the rear in one stream, each ended by end of file; each side
// writes its own packets to its own pipe, and only the front's bytes are counted.
class EofPartsDelivery : public PerSideDelivery {
  public:
    bool RearHasPackets() const override { return true; }
    bool SidesEndAtEof() const override { return true; }
    int Side() const override { return static_cast<int>(part_ % 2); }
    bool CountsPart() const override { return part_ % 2 == 0; }
    bool PageEnded() override;
    bool SidePairDone() const override { return part_ % 2 == 0; }

  protected:
    void ResetSides() override { ended_[0] = ended_[1] = false; }

  private:
    bool ended_[2] = {};
};

// Duplex mode 7: the side changes with every block until one side's page ends; the other side's
// blocks follow; each side writes its own packets to its own pipe.
class AlternateBlocksDelivery : public PerSideDelivery {
  public:
    // Both sides' bytes are read in one count.
    int64_t PageBytes(int64_t fullImageSize) const override { return fullImageSize * 2; }
    bool RearHasPackets() const override { return true; }
    int Side() const override { return side_; }
    void AfterBlock() override;
    bool LogsEachBlock() const override { return false; }
    bool MarkEndsSide() override;
    // The other side's blocks follow once one side's page has ended.
    bool PageEnded() override;
    bool SidePairDone() const override { return ended_[0] && ended_[1]; }

  protected:
    void ResetSides() override;

  private:
    int side_ = 0;
    bool ended_[2] = {};
};

// Any other duplex mode: each read returns the front in the front buffer and the rear in the rear
// buffer; the rear bytes travel in pIOPipeRear without headers.
class TwoBufferDelivery : public PerSideDelivery {
  public:
    bool TwoBuffers() const override { return true; }
};

// The delivery of a job from its ScanMethod and the scanner's duplex mode (used for method 4 only);
// `unitBytes` is the interleave unit of modes 1 to 3.
std::unique_ptr<SideDelivery> MakeSideDelivery(uint32_t method, uint32_t duplexMode, CScanner* scanner,
                                               uint32_t unitBytes = 0);

}  // namespace reading
