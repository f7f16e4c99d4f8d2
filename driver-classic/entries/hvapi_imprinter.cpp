// The imprinter, convolution-filter and ultrasonic concern-area settings (stored here, sent by the
// reading thread at a job's set-up), the imprinter status and the learned multifeed data (at once).
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ClassicInterface.h"
#include "driver-classic/device/DeviceState.h"
#include "driver-classic/device/Scanner.h"
#include "driver-classic/entries/ClassicApi.h"
#include "driver-classic/entries/DeviceCall.h"
#include "driver-classic/entries/LibraryState.h"
#include "driver/log/dbg.h"
#include "driver/os/hvos.h"

using namespace classic;

namespace {

constexpr uint32_t kRecordMax = 64;
constexpr uint32_t kDigits = 10;
constexpr uint32_t kSymbols = 6;
constexpr uint32_t kPageSlots = 8;
constexpr uint8_t kDataTypeMultiFeedReset = 0xA5;
constexpr uint8_t kDataTypeMultiFeedData = 0x8D;
constexpr uint8_t kDataTypeMultiFeedSave = 0xAB;

// Returns false so that a check can set the status words and leave in one statement.
bool Refuse() {
    SetStatusWords(HV_PARAMETER_CHECK_ERROR, ZEPH_PARAMETER_CHECK_ERROR);
    return false;
}

// Gives a number whose bytes in memory are big-endian, so the stored globals are already in device
// order. On a little-endian host 0x00000102 becomes 0x02010000. Don't calculate with the result.
uint32_t BigEndian(uint32_t value) {
    uint8_t be[4];
    WriteBE32(be, value);
    uint32_t v;
    memcpy(&v, be, 4);
    return v;
}

// A header (direction, 0, then a parameter and a width per item) and 2 x the widths' sum bytes of data.
bool BuildGlyphRecord(uint8_t direction, const uint8_t* params, const uint8_t* widths, uint32_t items,
                      const uint8_t* data, std::vector<uint8_t>* out) {
    // Null data is accepted as long as all widths are 0. For ten items of width 12 the sum is 120,
    // and the record takes 2 + 20 + 240 = 262 bytes.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < items; ++i) sum += widths[i];
    if (sum != 0 && data == nullptr) return false;
    // assign also clears what an earlier record left in the vector, and leaves byte 1 at 0. It may
    // throw bad_alloc, which SetImprinterParameter catches.
    out->assign(2 + 2 * items + 2 * sum, 0);
    (*out)[0] = direction;
    for (uint32_t i = 0; i < items; ++i) {
        (*out)[2 + 2 * i] = params[i];
        (*out)[3 + 2 * i] = widths[i];
    }
    if (sum != 0) memcpy(out->data() + 2 + 2 * items, data, 2 * sum);
    return true;
}

// Whether a date-and-time slot (upper four bits of a page-setting entry) suits the mode; slots 8 and
// above name no slot and are refused.
bool SlotSuits(uint32_t slot, uint8_t mode) {
    // One row per slot, one bit per mode. Slot 2 holds bits 3 and 6, that is 0x48: mode 3 gives
    // 0x48 >> 3 & 1 = 1 and passes, mode 4 gives 0 and is refused. The last two rows accept all
    // eight modes.
    static const uint8_t kModes[kPageSlots] = {// bit m: mode m allowed
                                               1 << 1 | 1 << 3 | 1 << 4 | 1 << 6,
                                               1 << 2 | 1 << 3 | 1 << 5 | 1 << 6,
                                               1 << 3 | 1 << 6,
                                               1 << 4 | 1 << 6,
                                               1 << 5 | 1 << 6,
                                               1 << 6,
                                               0xFF,
                                               0xFF};
    // The slot is compared first because it indexes the table; four bits can carry values up to
    // 15.
    return slot < kPageSlots && mode < 8 && (kModes[slot] >> mode & 1) != 0;
}

bool PageSettingsSuit(uint8_t mode) {
    // An entry may only use what the record has switched on: bit 0 needs flag 2 (print image), bit
    // 1 needs flag 1 (counter), and bit 3 needs a date-and-time mode that suits the slot. Entry
    // 0x28 names slot 2, so it passes with mode 3 and fails with mode 4. The flags must be set
    // before this runs.
    for (uint8_t e : DriverParameterImprinter_PageSettingParameter) {
        if ((e & 0x01) && DriverParameterImprinter_Enable[2] == 0) return false;
        if ((e & 0x02) && DriverParameterImprinter_Enable[1] == 0) return false;
        if ((e & 0x08) && (mode == 0 || !SlotSuits(e >> 4, mode))) return false;
    }
    return true;
}

// Holds a private copy of the caller's record but only borrows the three data pointers. They must
// stay valid until Store returns, which SetImprinterParameter ensures by using a temporary object
// within one expression.
class ImprinterRecord {
  public:
    ImprinterRecord(const ClassicImprinterParameter* record, const uint8_t* font, const uint8_t* print,
                    const uint8_t* symbols)
        : font_(font), print_(print), symbols_(symbols) {
        // The record starts with its own size. At most 64 bytes are copied, and a shorter record,
        // say of 40 bytes, leaves the remaining fields at 0, which means switched off.
        uint32_t size = 0;
        memcpy(&size, record, 4);
        memcpy(&r_, record, size < kRecordMax ? size : kRecordMax);
    }

    bool Store() {
        uint8_t* enable = DriverParameterImprinter_Enable;
        // The branches decide whether a digit font is needed: always for the counter, for a print
        // image only together with date and time, and for date and time alone. Globals are written
        // along the way, so a refusal can leave them half set; SetImprinterParameter clears them
        // afterwards.
        if (r_.EnableCounter) {
            enable[0] = enable[1] = 1;
            dwImprinterCountInitialValue = BigEndian(r_.dwCounterStartValue);
            dwImprinterCountLength = BigEndian(r_.CounterLength);
            dwImprinterCountYPosition = BigEndian(r_.dwCounterYPosition);
            if (!DigitFont()) return Refuse();
        } else if (r_.EnablePrintImage) {
            enable[0] = 1;
            if (r_.DateTimeType != 0 && !DigitFont()) return Refuse();
        } else if (r_.DateTimeType != 0) {
            enable[0] = 1;
            if (!DigitFont()) return Refuse();
        } else {
            // Nothing is asked for, which is a valid way to switch the imprinter off and no error.
            ClearImprinterSettings(false);
            return true;
        }
        if (r_.EnablePrintImage) {
            enable[2] = 1;
            // A null image is refused only if its size is not 0; size 0 stores an empty image.
            if (r_.dwPrintImageSize != 0 && print_ == nullptr) return Refuse();
            ImprinterPrintOutData.assign(print_, print_ + r_.dwPrintImageSize);
            dwImprinterPrintOutYPosition = BigEndian(r_.dwPrintImageYPosition);
        }
        if (r_.DateTimeType != 0) {
            // Unlike the other flags, this one holds the date-and-time type itself instead of 1.
            enable[3] = r_.DateTimeType;
            dwImprinterDateTimeYPosition = BigEndian(r_.dwDateTimeYPosition);
            // The symbols are optional: with a null pointer no symbol record is built, and the
            // call can still succeed.
            if (symbols_ != nullptr &&
                !BuildGlyphRecord(r_.DateTimeSeparateSymbolDirection, r_.bSymbolParam, r_.bSymbolWidth,
                                  kSymbols, symbols_, &DriverParameterImprinter_SendDateTimeSymbolData))
                return Refuse();
        }
        if (r_.EnableMultiPagesSetting) {
            enable[4] = 1;
            // Comes last because the check reads the enable flags set above. The entries it tests
            // are the ones already stored globally; this record only turns their use on.
            if (!PageSettingsSuit(r_.DateTimeType)) {
                DbgPrintf(1,
                          "The datetime setting is out of the scope of the SetImprinterParameter defined.");
                return Refuse();
            }
        }
        return true;
    }

  private:
    bool DigitFont() {
        return BuildGlyphRecord(r_.DigitNumberDirection, r_.bDigitFontParam, r_.bDigitWidth, kDigits, font_,
                                &DriverParameterImprinter_SendDigitFont);
    }

    ClassicImprinterParameter r_{};
    const uint8_t* font_;
    const uint8_t* print_;
    const uint8_t* symbols_;
};

bool ZeroSend(uint8_t dataType, uint16_t qualifier) {
    uint8_t zero[8] = {};
    return RunOnDevice([&](IoObject& io) { return io.Send(zero, sizeof zero, dataType, qualifier); });
}

}  // namespace

// A refused or failed record leaves the imprinter switched off.
CLASSIC_API CL_BOOL SetImprinterParameter(const ClassicImprinterParameter* record, const uint8_t* font,
                                          const uint8_t* print, const uint8_t* symbols) {
    DbgPrintf(1, "=> SetImprinterParameter");
    // Starts from cleared settings, since Store writes only the parts that the new record enables.
    ClearImprinterSettings(false);
    bool result = false;
    try {
        result = record != nullptr ? ImprinterRecord(record, font, print, symbols).Store() : Refuse();
    } catch (const std::bad_alloc&) {
        SetStatusWords(HV_ALLOCATE_MEMORY_FAILED, ZEPH_ALLOCATE_MEMORY_FAILED);
    }
    if (!result) ClearImprinterSettings(false);
    DbgPrintf(1, "<= SetImprinterParameter ret=%d", result);
    return result;
}

CLASSIC_API CL_BOOL GetImprinterStatus(uint8_t* status) {
    DbgPrintf(1, "=> GetImprinterStatus");
    *status = 0;
    bool result = true;
    // Without a scanner, or with endorser status 0, the answer is status 0 and success, and the
    // imprinter command is not sent.
    if (pIo != nullptr && pIo->GetEndorserStatus() != 0) {
        uint8_t cdb[10] = {0x28, 0, 0x46, 0, 0, 0, 0, 0, 0x2B, 0};
        uint8_t answer[0x2B] = {};
        result = RunOnDevice([&](IoObject& io) { return io.ImprinterDoIo(cdb, answer, sizeof answer, 0); });
        // Only the top bit of the first byte counts: 0x80 or above gives 1, anything lower gives
        // 0. A failed command leaves the 0 set at the start.
        if (result) *status = answer[0] >> 7;
        DbgPrintf(1, " imprinter status return status= %x", *status);
    }
    DbgPrintf(1, "<= GetImprinterStatus ret=%d", result);
    return result;
}

// The record {WORD index, WORD itemCount, DWORD position[2 x itemCount]} kept big-endian per sensor;
// itemCount 0 removes the sensor's record.
CLASSIC_API CL_BOOL SendUltraSonicConcernArea(const void* record) {
    DbgPrintf(1, "=> SendUltraSonicConcernArea");
    bool result = false;
    uint16_t index = 0, count = 0;
    if (record != nullptr) {
        memcpy(&index, record, 2);
        memcpy(&count, static_cast<const uint8_t*>(record) + 2, 2);
    }
    // The same two INQUIRY bits that SetUpUltraSonicSensors tests before it creates the array. The
    // index is checked against the count used for that allocation.
    if (record == nullptr || !(InquiryData[128] & 0x01) || !(InquiryData[133] & 0x04) ||
        index >= bUltraSonicSensorCount || ppUltraSonicConcernAreaParameterArray == nullptr) {
        Refuse();
    } else {
        void*& slot = ppUltraSonicConcernAreaParameterArray[index];
        // Four bytes of header and two DWORDs per item: two items need 4 + 16 = 20 bytes. The old
        // size is worked out from the count inside the stored record, so that count must always
        // match the allocation.
        const uint32_t size = count == 0 ? 0 : 4 + 8u * count;
        const uint32_t old = slot == nullptr ? 0 : 4 + 8u * ReadBE16(static_cast<uint8_t*>(slot) + 2);
        DbgPrintf(1, " NewBufferSize=%d OldBufferSize=%d", size, old);
        // A buffer of equal size is used again. Otherwise the old one is freed and the slot set at
        // once to the new buffer or to null, so it never points to freed memory, even if malloc
        // fails.
        if (old != size) {
            free(slot);
            slot = size != 0 ? malloc(size) : nullptr;
        }
        if (size != 0 && slot == nullptr) {
            SetStatusWords(HV_ALLOCATE_MEMORY_FAILED, ZEPH_ALLOCATE_MEMORY_FAILED);
        } else {
            result = true;
            if (size != 0) {
                auto* out = static_cast<uint8_t*>(slot);
                WriteBE16(out, index);
                WriteBE16(out + 2, count);
                DbgPrintf(1, " Index=%d", index);
                DbgPrintf(1, " ItemCount=%d", count);
                // Each item has two positions, hence twice the count. memcpy is used since the
                // caller's record need not be aligned.
                for (uint32_t i = 0; i < 2u * count; ++i) {
                    uint32_t position;
                    memcpy(&position, static_cast<const uint8_t*>(record) + 4 + 4 * i, 4);
                    WriteBE32(out + 4 + 4 * i, position);
                    DbgPrintf(1, " AreaPosition[%d]=%d", i, position);
                }
            }
        }
    }
    DbgPrintf(1, "<= SendUltraSonicConcernArea ret=%d", result);
    return result;
}

CLASSIC_API CL_BOOL Send2DConvolutionFilter(uint8_t enable, const int8_t* coefficients) {
    DbgPrintf(1, "=> Send2DConvolutionFilter");
    uint8_t* filter = bK7ASICSend2DConvolutionData;
    if (enable == 0) {
        memset(filter, 0, sizeof bK7ASICSend2DConvolutionData);
    } else if (enable == 1) {
        // Needed before the loop, which combines two coefficients per byte with OR. Any enable
        // value other than 0 or 1 leaves the stored filter as it is.
        memset(filter, 0, sizeof bK7ASICSend2DConvolutionData);
        filter[0] = 1;
        for (int k = 0; k < 24; ++k) {
            const int v = coefficients[k];
            // Each coefficient becomes a sign bit and three bits of magnitude, which suits values
            // from -7 to 7. 5 gives 5 and -3 gives 0xB. The even index takes the upper half, so
            // this pair is stored as 0x5B; 24 coefficients fill bytes 1 to 12.
            const uint8_t nibble = static_cast<uint8_t>(v >= 0 ? (v & 7) : (((-v) & 7) | 8));
            filter[1 + k / 2] |= static_cast<uint8_t>(k % 2 == 0 ? nibble << 4 : nibble);
        }
    }
    DbgPrintf(1, "<= Send2DConvolutionFilter ret=%d", 1);
    return 1;
}

CLASSIC_API CL_BOOL ResetIntelligentMultiFeedData(void) {
    DbgPrintf(1, "=> ResetIntelligentMultiFeedData");
    const bool result = ZeroSend(kDataTypeMultiFeedReset, 0);
    DbgPrintf(1, "<= ResetIntelligentMultiFeedData ret=%d", result);
    return result;
}

CLASSIC_API CL_BOOL SaveIntelligentMultiFeedState(void) {
    DbgPrintf(1, "=> SaveIntelligentMultiFeedState");
    // Saving passes qualifier 1 while the reset passes 0; both send the same eight zero bytes.
    const bool result = ZeroSend(kDataTypeMultiFeedSave, 1);
    DbgPrintf(1, "<= SaveIntelligentMultiFeedState ret=%d", result);
    return result;
}

// Mode 0 reads `size` bytes (a first DWORD of 4 or less reads as 0), mode 1 sends them with the first
// DWORD big-endian in a copy; other modes do nothing.
CLASSIC_API CL_BOOL ManageIntelligentMultiFeedData(uint8_t mode, uint32_t size, uint8_t* data) {
    DbgPrintf(1, "=> ManageIntelligentMultiFeedData");
    DbgPrintf(1, "Mode = %d Size = %d", mode, size);
    bool result = true;
    if (mode == 0) {
        memset(data, 0, size);
        result = RunOnDevice([&](IoObject& io) { return io.Read(data, size, kDataTypeMultiFeedData, 0); });
        if (result && size >= 4) {
            // The device sends this DWORD big-endian; the caller gets it in host order. Bytes 00
            // 00 01 00 read as 256. A buffer under four bytes is left as received.
            uint32_t first = ReadBE32(data);
            if (first <= 4) first = 0;
            memcpy(data, &first, 4);
            DbgPrintf(1, "Read Size = %d", first);
        }
    } else if (mode == 1) {
        // The byte order is changed in a copy, so the caller's buffer keeps its host-order value
        // and can be sent again.
        std::vector<uint8_t> copy(data, data + size);
        if (size >= 4) {
            uint32_t first;
            memcpy(&first, data, 4);
            WriteBE32(copy.data(), first);
        }
        result =
            RunOnDevice([&](IoObject& io) { return io.Send(copy.data(), size, kDataTypeMultiFeedData, 0); });
    }
    DbgPrintf(1, "<= ManageIntelligentMultiFeedData ret=%d", result);
    return result;
}
