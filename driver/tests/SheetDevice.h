// A device object that feeds scripted sheets to the reading thread: each sheet's image goes out in
// the blocks the thread asks for, ends with the sheet's end-of-page code, and may meet an event
// (a refused read, a status that comes with its data, the caller's cancel) at a byte offset.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ScriptedIo.h"
#include "device/CScannerManager.h"
#include "os/hvobj.h"
#include "os/hvos.h"

struct ScriptedSheet {
    std::vector<uint8_t> image;
    std::vector<uint8_t> rearImage;  // what a two-buffer read returns beside the front bytes
    int32_t endCode = -ZEPH_END_OF_PAGE;
    // At `eventAt` bytes into the image the read reports `eventCode`: with `eventData` after
    // delivering its block, else instead of it. A cancel event sets the caller's cancel flag.
    int64_t eventAt = -1;
    int32_t eventCode = 0;
    bool eventData = false;
    bool eventCancel = false;
    // A hold event keeps the read waiting until the caller side lets the page-mode wait go or
    // asks the job to end there.
    bool eventHold = false;
    // The block that ends the page is filled to its end with the next sheet's first bytes (front and
    // rear), which the device then does not send again (T5-style end-of-page marks).
    bool carryIntoNext = false;
    // Media check after this sheet: refused with this code (0: answered).
    int32_t mediaCode = 0;
    int32_t releaseCode = 0;  // release unit refused with this code
};

class SheetDevice : public ScriptedIo {
  public:
    explicit SheetDevice(CScannerManagerScannerItem* item) : item_(item) {
        answers[0x60] = std::vector<uint8_t>(36, 0);
        answers[0x60][8] = 3;  // no calibration needed
    }

    bool ReadImage(void*, uint8_t* front, uint8_t* rear, uint32_t length, uint16_t,
                   uint32_t* sizeOut) override {
        uint8_t* out = front != nullptr ? front : rear;
        rearOut_ = front != nullptr ? rear : nullptr;
        log.push_back("read " + std::to_string(length));
        *sizeOut = 0;
        if (sheet_ >= sheets.size()) {
            m_lLongStatus = -ZEPH_NO_PAPER_IN_ADF;
            return false;
        }
        ScriptedSheet& s = sheets[sheet_];
        const uint64_t left = s.image.size() - offset_;
        if (s.eventAt >= 0 && static_cast<uint64_t>(s.eventAt) <= offset_ && !eventDone_) {
            eventDone_ = true;
            if (s.eventHold) {
                while (!item_->PageModeWait.Pending()) usleep(1000);
            } else if (s.eventCancel) {
                EnterHvCriticalSection(&item_->csPipeline);
                item_->blCancelFlag = true;
                LeaveHvCriticalSection(&item_->csPipeline);
            } else {
                if (s.eventData) Deliver(out, std::min<uint64_t>(length, left));
                m_lLongStatus = s.eventCode;
                return false;
            }
        }
        if (left > length) {
            Deliver(out, length);
            *sizeOut = length;
            return true;
        }
        Deliver(out, left);
        if (s.carryIntoNext && sheet_ + 1 < sheets.size()) {
            std::vector<uint8_t>& next = sheets[sheet_ + 1].image;
            const size_t carry = std::min<size_t>(length - left, next.size());
            if (carry != 0) memcpy(out + left, next.data(), carry);
            next.erase(next.begin(), next.begin() + static_cast<long>(carry));
            std::vector<uint8_t>& nextRear = sheets[sheet_ + 1].rearImage;
            if (rearOut_ != nullptr && carry != 0 && carry <= nextRear.size()) {
                memcpy(rearOut_ + left, nextRear.data(), carry);
                nextRear.erase(nextRear.begin(), nextRear.begin() + static_cast<long>(carry));
            }
        }
        *sizeOut = static_cast<uint32_t>(left);
        m_lLongStatus = s.endCode;
        return false;
    }

    bool MediaCheck(uint8_t* buffer, uint32_t length, uint8_t) override {
        log.push_back("media");
        memset(buffer, 0, length);
        const bool more = sheet_ + 1 < sheets.size();
        const int32_t code = sheet_ < sheets.size() ? sheets[sheet_].mediaCode : 0;
        if (length >= 5) buffer[4] = more ? 1 : 0;
        NextSheet();
        if (code != 0) {
            m_lLongStatus = code;
            return false;
        }
        return true;
    }

    bool ReserveUnit(uint8_t argument) override {
        log.push_back("reserve " + std::to_string(argument));
        return true;
    }

    bool ReleaseUnit(uint8_t argument) override {
        log.push_back("release " + std::to_string(argument));
        const int32_t code = sheet_ < sheets.size() ? sheets[sheet_].releaseCode : 0;
        if (code != 0) {
            m_lLongStatus = code;
            return false;
        }
        return true;
    }

    bool SetWindow(uint8_t* window, uint32_t length) override {
        log.push_back("window");
        windows.emplace_back(window, window + length);
        return true;
    }

    std::vector<ScriptedSheet> sheets;
    std::vector<std::string> log;
    std::vector<std::vector<uint8_t>> windows;  // every window sent

  private:
    void Deliver(uint8_t* out, uint64_t size) {
        if (size == 0) return;
        memcpy(out, sheets[sheet_].image.data() + offset_, size);
        const std::vector<uint8_t>& rearImage = sheets[sheet_].rearImage;
        if (rearOut_ != nullptr && offset_ + size <= rearImage.size())
            memcpy(rearOut_, rearImage.data() + offset_, size);
        offset_ += size;
    }
    void NextSheet() {
        ++sheet_;
        offset_ = 0;
        eventDone_ = false;
    }

    CScannerManagerScannerItem* item_;
    uint8_t* rearOut_ = nullptr;
    size_t sheet_ = 0;
    uint64_t offset_ = 0;
    bool eventDone_ = false;
};
