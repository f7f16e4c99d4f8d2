// The common frame of the image entry points: In/Out log lines, argument checks with their result
// pairs, input and output dumps, the output buffer, write-back into the block and the status.
#pragma once

#include <cstdint>
#include <string>

#include "include/Lumetra.h"
#include "jpeg/JPGEntryFrame.h"

// Levels of the frame's lines.
constexpr uint32_t kLevelFrame = 0x80000001;
constexpr uint32_t kLevelMembers = 0x80000003;
// Level of the frame's image dumps.
constexpr uint32_t kLevelFrameDump = 1;
class EntryFrame {
  public:
    // `line` is the entry point's line in "Interface"; `name` the entry point's name.
    EntryFrame(int line, const char* name) : line_(line), name_(name) {}

    void LogIn() const;
    void LogPointers(const void* pSrc, void* const* pDes, const NIDATA* pNi) const;
    // ScanType, ScanMode and CurPages; OutMode when it matters to the operation.
    void LogMembers(const NIDATA& ni, bool withOutMode) const;

    // Checks: each returns true when the argument passes, else logs and keeps the failure pair.
    bool CheckBlock(const NIDATA* pNi);                      // -4003 / -1013
    bool CheckBuffers(const void* pSrc, void* const* pDes);  // -4007 / -1018
    bool CheckScanMode(const NIDATA& ni, bool accepted);     // -4003 / -1006
    enum class DepthFailure { BadValue, NotSupported };      // -4003 / -1008 or -4002 / -1014
    bool CheckDepth(const NIDATA& ni, bool accepted, DepthFailure failure);

    void SetResult(long result, long status) {
        result_ = result;
        status_ = status;
    }
    long result() const { return result_; }
    long status() const { return status_; }

    // Writes the status (when plStatus is given), logs the exit lines and returns the result.
    long Finish(long* plStatus, const NIDATA* pNi, void* const* pDes) const;

  private:
    void Log(uint32_t level, const char* format, ...) const __attribute__((format(printf, 3, 4)));

    int line_;
    const char* name_;
    long result_ = 0;
    long status_ = 0;
};

// The output block: *pDes when the caller gave one (it must be large enough), else a new block of
// `size` bytes from the library allocator stored in *pDes. Null when the allocation fails.
void* ProvideOutput(void** pDes, uint64_t size, uint32_t flags = 0);

// Output size into the block; a 1-bit output also reports its row length. False when that length
// does not fit OutImage.BW.BytesPerLine.
bool WriteBackSize(NIDATA& ni, uint32_t width, uint32_t height, uint16_t bitsPerPixel);
// OutMode 0 means the input's mode.
void DefaultOutMode(NIDATA& ni);

// Dump name with the page number as four digits: head + "%04d" + tail.
std::string PageDumpName(const char* head, uint16_t page, const char* tail);
// Deletes head + "0001" + tail, head + "0002" + tail, ... in the debug folder until one is missing.
void DeleteNumberedDumps(const char* head, const char* tail);
// Input dump of the source as described by InImage.
void DumpInput(const void* pSrc, const NIDATA& ni, const char* fileName);
// Output dump of OutImage.ImageWidth x ImageHeight pixels in `mode`; bytesPerLine 0 means the packed
// row of InImage.BitsPerPixel.
void DumpOutput(const void* pDes, const NIDATA& ni, uint8_t mode, const char* fileName,
                uint64_t bytesPerLine = 0);
