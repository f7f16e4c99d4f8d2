/*
 * Drives the imprinter by sending and reading typed data blocks over an IoObject. FindImprinter
 * and CheckImprinterHead learn what hardware is there, TakeParameter stores the caller's settings
 * as flags and ready-made blocks, and InternalSetImprinterParameter sends them. StartForJob,
 * EndForJob and StopForJob then run the motor and head around a scan, and do nothing unless the
 * imprinter is present and armed. TakeParameter only switches features on, so ClearFeatures has to
 * come first when old ones should go.
 */
#include "device/CImprinter.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>

#include "log/dbg.h"
#include "os/hvos.h"
#include "transport/IoObject.h"

namespace {

// Data types given to IoObject along with a block. kTypeMode serves two layouts: the single mode
// byte and the per-page settings block.
constexpr uint16_t kTypeStatus = 0x200;
constexpr uint16_t kTypeInfo = 0x201;
constexpr uint16_t kTypeMain = 0x202;
constexpr uint16_t kTypeMode = 0x203;
constexpr uint16_t kTypeDateFont = 0x204;
constexpr uint16_t kTypeDigitFont = 0x205;
constexpr uint16_t kTypePrintImage = 0x206;
constexpr uint16_t kTypeDateTime = 0x207;
constexpr uint16_t kTypeHead = 0x20C;
constexpr uint16_t kTypeMotor = 0x20D;
constexpr uint16_t kTypeJobControl = 0xB2;
constexpr uint16_t kTypeData = 0x20B;
// The payload of a block starts here, after the three lead bytes and the four length bytes.
constexpr size_t kHeaderSize = 7;

// A block of `length` bytes: 0, 0, 1 and the length in bytes 3 to 6.
bool NewBlock(std::vector<uint8_t>& block, uint64_t length) {
    // The length is taken as 64 bits so that a caller's 32-bit size plus the header cannot wrap
    // before this test. Allocation failure shows up as std::bad_alloc, not as false.
    if (length > UINT32_MAX) return false;
    block.assign(static_cast<size_t>(length), 0);
    block[2] = 1;
    WriteBE32(block.data() + 3, static_cast<uint32_t>(length));
    return true;
}

// A font block: direction, the glyph pairs, then 2 bytes per width unit of font data.
long FontBlock(std::vector<uint8_t>& block, uint8_t direction, const uint8_t* glyphs, const uint8_t* widths,
               size_t count, const uint8_t* data) {
    // With ten glyphs of width 12 there are 120 units and 240 data bytes. The part before the data
    // is 7 + 2 + 20 = 29 bytes, which makes a block of 269.
    size_t units = 0;
    for (size_t i = 0; i < count; ++i) units += widths[i];
    const size_t dataSize = 2 * units;
    // Missing data is accepted when all widths are 0, because nothing would be copied.
    if (dataSize != 0 && data == nullptr) return -ZEPH_PARAMETER_CHECK_ERROR;
    const size_t head = kHeaderSize + 2 + 2 * count;
    NewBlock(block, head + dataSize);
    block[7] = direction;
    for (size_t i = 0; i < count; ++i) {
        // Byte 8 stays 0, so the pairs start at byte 9: glyph 0 and its width take bytes 9 and 10,
        // glyph 1 takes 11 and 12.
        block[9 + 2 * i] = glyphs[i];
        block[10 + 2 * i] = widths[i];
    }
    if (dataSize != 0) memcpy(block.data() + head, data, dataSize);
    return 0;
}

// Date/time types that have each per-page part index 0 to 5 (bit n: type n).
constexpr uint8_t kPartTypes[6] = {0x5A, 0x6C, 0x48, 0x50, 0x60, 0x40};

// Parts 6 and 7 go with every type. For part 2 the mask 0x48 has bits 3 and 6 set, so only types 3
// and 6 pass.
bool PartAllowed(unsigned part, unsigned type) {
    if (part > 7) return false;
    if (part >= 6) return true;
    return type <= 7 && (kPartTypes[part] >> type & 1) != 0;
}

}  // namespace

CImprinter::CImprinter(IoObject* io) : io_(io) {}

// Clearing the flags first makes the last call take its switch-off branch, which sends mode 0 to a
// present imprinter. The IoObject must therefore still be alive when this object is destroyed.
CImprinter::~CImprinter() {
    ClearFeatures();
    ClearAllData();
    InternalSetImprinterParameter();
}

// Positions, counter values and the built blocks stay as they are; without their flags they are
// not sent.
void CImprinter::ClearFeatures() {
    blArmed = blPrinting = blCounter = blPrintImage = blDateTime = blMultiPage = false;
}

void CImprinter::ClearAllData() {
    for (std::vector<uint8_t>* block : {&MultiPageBlock, &DigitFontBlock, &PrintImageBlock, &DateFontBlock}) {
        block->clear();
        block->shrink_to_fit();
    }
}

bool CImprinter::SendBlock(std::vector<uint8_t>& block, uint16_t type) {
    return io_->Send(block.data(), static_cast<uint32_t>(block.size()), type);
}

bool CImprinter::SendByteBlock(uint16_t type, uint8_t value) {
    std::vector<uint8_t> block;
    NewBlock(block, 8);
    block[7] = value;
    // The mode block gives just its one payload byte as the length, where the head and motor
    // blocks give the full 8.
    if (type == kTypeMode) WriteBE32(block.data() + 3, 1);
    return SendBlock(block, type);
}

// The result tells whether the status could be read, not whether an imprinter exists; that is in
// blPresent, which a failed read sets to false.
bool CImprinter::FindImprinter() {
    DbgPrintf(1, "=>FindImprinter()");
    const bool ok = io_->Read(byStatus, sizeof byStatus, kTypeStatus);
    blPresent = ok && (byStatus[7] & 0x01) != 0;
    DbgPrintf(1, "ImprinterStatus = %d", blPresent);
    DbgPrintf(1, "<=FindImprinter ret=%d", ok);
    return ok;
}

// Relies on blPresent, so FindImprinter has to run first. A failed read keeps the previous head
// state.
bool CImprinter::CheckImprinterHead() {
    DbgPrintf(1, "=>CheckImprinterHead()");
    bool ok = true;
    if (blPresent) {
        ok = io_->Read(byStatus, sizeof byStatus, kTypeStatus);
        if (ok) blHeadInstalled = (byStatus[7] & 0x02) != 0;
    } else {
        blHeadInstalled = false;
    }
    DbgPrintf(1, "ImprinterHeadStatus = %i", blHeadInstalled);
    DbgPrintf(1, "<=CheckImprinterHead ret=%d", ok);
    return ok;
}

bool CImprinter::GetImprinterInfo(HV_Imprinter_Info_VER1* info) {
    DbgPrintf(1, "=>GetImprinterInfo()");
    // The reply is read into a local buffer so that a failed read leaves byInfo and the caller's
    // structure untouched.
    uint8_t reply[kImprinterInfoSize] = {};
    const bool ok = io_->Read(reply, sizeof reply, kTypeInfo);
    if (ok) {
        // Big-endian fields are turned into host order in place. The copy through memcpy is needed
        // because offsets such as 3 and 7 are not aligned.
        auto dword = [&](size_t at) {
            const uint32_t v = ReadBE32(reply + at);
            memcpy(reply + at, &v, sizeof v);
        };
        auto word = [&](size_t at) {
            const uint16_t v = ReadBE16(reply + at);
            memcpy(reply + at, &v, sizeof v);
        };
        for (size_t at : {3, 7, 11, 15, 19, 26, 30, 34, 38}) dword(at);
        for (size_t at : {23, 42, 44}) word(at);
        memcpy(byInfo, reply, sizeof byInfo);
        // Passing null just refreshes byInfo, which later code reads in host order.
        if (info != nullptr) memcpy(info->byRaw, reply, sizeof info->byRaw);
    }
    DbgPrintf(1, "<=GetImprinterInfo ret=%d", ok);
    return ok;
}

bool CImprinter::EnableImprinterHead() {
    DbgPrintf(1, "=>EnableImprinterHead");
    const bool ok = SendByteBlock(kTypeHead, 1);
    if (!ok) DbgPrintf(1, "send enable imprinter head failure");
    DbgPrintf(1, "<=EnableImprinterHead ret=%d", ok);
    return ok;
}

bool CImprinter::DisableImprinterHead() {
    DbgPrintf(1, "=>DisableImprinterHead");
    const bool ok = SendByteBlock(kTypeHead, 0);
    if (!ok) DbgPrintf(1, "send disable imprinter head failure");
    DbgPrintf(1, "<=DisableImprinterHead ret=%d", ok);
    return ok;
}

bool CImprinter::StartImprinterMotor(bool prefire) {
    DbgPrintf(1, "=>StartImprinterMotor -- Prefire = %d", prefire);
    bool ok = true;
    // A running motor gets no second command and counts as success, even if `prefire` differs from
    // the first start.
    if (!blMotorRunning) {
        ok = SendByteBlock(kTypeMotor, prefire ? 1 : 5);
        blMotorRunning = ok;
        if (!ok) DbgPrintf(1, "send start imprinter motor failure!!");
    }
    DbgPrintf(1, "<=StartImprinterMotor ret=%d", ok);
    return ok;
}

bool CImprinter::StopImprinterMotor(bool needCheck) {
    DbgPrintf(1, "=>StopImprinterMotor -- NeedCheck = %d", needCheck);
    bool ok = true;
    if (blMotorRunning) {
        ok = SendByteBlock(kTypeMotor, needCheck ? 2 : 0);
        // The motor counts as stopped even when the command fails, so a later start sends its
        // command again instead of skipping it.
        blMotorRunning = false;
        if (!ok) DbgPrintf(1, "send stop imprinter motor failure");
    }
    DbgPrintf(1, "<=StopImprinterMotor ret=%d", ok);
    return ok;
}

// Builds the mode byte: counter and date with byDateTimeType 2 give 0x06 | 0x08 | 0x20 = 0x2E.
uint8_t CImprinter::FeatureMode() const {
    uint8_t mode = 0;
    if (blPrintImage) mode |= 0x01;
    if (blCounter) mode |= 0x06;
    if (blDateTime) mode = static_cast<uint8_t>(mode | 0x08 | (byDateTimeType & 0x7) << 4);
    return mode;
}

// Does nothing and succeeds when no imprinter is present. Otherwise the blocks go out one after
// another, and the first refused one stops the rest.
bool CImprinter::InternalSetImprinterParameter() {
    DbgPrintf(1, "=>InternalSetImprinterParameter");
    bool ok = true;
    if (blPresent && !blPrinting) {
        ok = SendByteBlock(kTypeMode, 0);
    } else if (blPresent) {
        std::vector<uint8_t> date;
        NewBlock(date, 14);
        // The device gets the host's local time at the moment of sending. Because EndForJob calls
        // this method again, the time is renewed after each job.
        const time_t now = time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        WriteBE16(date.data() + 7, static_cast<uint16_t>(local.tm_year + 1900));
        date[9] = static_cast<uint8_t>(local.tm_mon + 1);
        date[10] = static_cast<uint8_t>(local.tm_mday);
        date[11] = static_cast<uint8_t>(local.tm_hour);
        date[12] = static_cast<uint8_t>(local.tm_min);
        date[13] = static_cast<uint8_t>(local.tm_sec);
        ok = SendBlock(date, kTypeDateTime);
        // Per-page settings take the place of the common mode byte; both travel as kTypeMode.
        if (ok && blMultiPage) {
            if (!MultiPageBlock.empty()) ok = SendBlock(MultiPageBlock, kTypeMode);
        } else if (ok) {
            ok = SendByteBlock(kTypeMode, FeatureMode());
        }
        // The counter and the date share the digit font, so either one calls for it.
        if (ok && (blCounter || blDateTime) && !DigitFontBlock.empty())
            ok = SendBlock(DigitFontBlock, kTypeDigitFont);
        if (ok && blPrintImage && !PrintImageBlock.empty()) ok = SendBlock(PrintImageBlock, kTypePrintImage);
        if (ok && blDateTime && !DateFontBlock.empty()) ok = SendBlock(DateFontBlock, kTypeDateFont);
        if (ok) {
            std::vector<uint8_t> main;
            NewBlock(main, 39);
            // Fields of a disabled feature are sent as 0, because the members may still hold
            // values from earlier settings. The five fields fill bytes 7 to 26 and the rest of the
            // 39 bytes stays 0.
            WriteBE32(main.data() + 7, blCounter ? dwCounterStart : 0);
            WriteBE32(main.data() + 11, blCounter ? dwCounterLength : 0);
            WriteBE32(main.data() + 15, blCounter ? dwCounterY : 0);
            WriteBE32(main.data() + 19, blPrintImage ? dwPrintImageY : 0);
            WriteBE32(main.data() + 23, blDateTime ? dwDateTimeY : 0);
            ok = SendBlock(main, kTypeMain);
        }
    }
    DbgPrintf(1, "<=InternalSetImprinterParameter ret=%d", ok);
    return ok;
}

// The features are taken before the per-page settings, since the check of those reads the feature
// flags. On an error the values taken so far remain, and blArmed is not set by this call.
long CImprinter::TakeParameter(const ImprinterParameter& p, const uint8_t* digitFont,
                               const uint8_t* printImage, const uint8_t* dateFont,
                               const uint8_t* multiPages) {
    try {
        if (p.EnableCounter != 0) {
            blPrinting = blCounter = true;
            dwCounterStart = p.dwCounterStartValue;
            dwCounterLength = p.CounterLength;
            dwCounterY = p.dwCounterYPosition;
        }
        if (p.EnableCounter != 0 || p.DateTimeType != 0) {
            const long r =
                FontBlock(DigitFontBlock, p.DigitNumberDirection, p.DigitGlyph, p.DigitWidth, 10, digitFont);
            if (r != 0) return r;
        }
        if (p.EnablePrintImage != 0) {
            blPrinting = blPrintImage = true;
            dwPrintImageY = p.dwPrintImageYPosition;
            if (p.dwPrintImageSize != 0 && printImage == nullptr) return -ZEPH_PARAMETER_CHECK_ERROR;
            if (!NewBlock(PrintImageBlock, uint64_t{p.dwPrintImageSize} + kHeaderSize))
                return -ZEPH_ALLOCATE_MEMORY_FAILED;
            if (p.dwPrintImageSize != 0)
                memcpy(PrintImageBlock.data() + kHeaderSize, printImage, p.dwPrintImageSize);
        }
        if (p.DateTimeType != 0) {
            blPrinting = blDateTime = true;
            // DateTimeType 0 means no date, so the real types start at 1 and are stored here from
            // 0 up to suit the mode byte.
            byDateTimeType = static_cast<uint8_t>(p.DateTimeType - 1);
            dwDateTimeY = p.dwDateTimeYPosition;
            // The date font is optional; without one the existing DateFontBlock is left alone.
            if (dateFont != nullptr) {
                const long r = FontBlock(DateFontBlock, p.DateTimeSeparateSymbolDirection, p.DateGlyph,
                                         p.DateWidth, 6, dateFont);
                if (r != 0) return r;
            }
        }
        if (p.EnableMultiPagesSetting != 0) {
            blMultiPage = true;
            const uint32_t size = p.dwMultiPagesSettingSize;
            if (size != 0 && multiPages == nullptr) return -ZEPH_PARAMETER_CHECK_ERROR;
            if (!NewBlock(MultiPageBlock, uint64_t{size} + kHeaderSize)) return -ZEPH_ALLOCATE_MEMORY_FAILED;
            for (uint32_t i = 0; i < size; ++i) {
                const uint8_t setting = multiPages[i];
                MultiPageBlock[kHeaderSize + i] = setting;
                // Bit 0 of a page's setting asks for the print image, bit 1 for the counter and
                // bit 3 for the date, whose part index is in the top four bits. PartAllowed takes
                // the caller's type counted from 1. Setting 0x28 is date part 2: it passes with
                // DateTimeType 3 and is refused with type 4.
                bool allowed =
                    ((setting & 0x01) == 0 || blPrintImage) && ((setting & 0x02) == 0 || blCounter);
                if ((setting & 0x08) != 0)
                    allowed = allowed && blDateTime && PartAllowed(setting >> 4, p.DateTimeType);
                if (!allowed) {
                    DbgPrintf(
                        1, "The datetime setting is out of the scope of the SetImprinterParameter defined.");
                    return -ZEPH_PARAMETER_CHECK_ERROR;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        // The blocks are vectors, so running out of memory arrives as an exception and is turned
        // into a return code here.
        DbgPrintf(1, "memory allocation failed : %s", "imprinter block");
        return -ZEPH_ALLOCATE_MEMORY_FAILED;
    }
    // Per-page settings alone do not arm the imprinter, because only the counter, print image and
    // date set blPrinting.
    if (blPrinting) blArmed = true;
    return 0;
}

namespace {
bool PassesImprinter(uint16_t scanMethod) {
    return scanMethod == 1 || scanMethod == 4 || scanMethod == 5;
}
constexpr uint32_t kPrefireBit = 0x4000;
}  // namespace

// True also covers the case where there is nothing to start. The motor gets value 1 with an
// installed head or the prefire bit, and 5 with neither. The head itself is enabled after the
// motor, and only if it is installed and prefire is off.
bool CImprinter::StartForJob(uint16_t scanMethod, uint32_t extParam0) {
    if (!blPresent || !blArmed || !PassesImprinter(scanMethod)) return true;
    const bool prefire = (extParam0 & kPrefireBit) != 0;
    if (!StartImprinterMotor(blHeadInstalled || prefire)) return false;
    return !blHeadInstalled || prefire || EnableImprinterHead();
}

// With the prefire bit set, head and motor are left running and only the settings are sent again.
bool CImprinter::EndForJob(uint16_t scanMethod, uint32_t extParam0) {
    if (!blPresent || !blArmed || !PassesImprinter(scanMethod)) return true;
    bool ok = true;
    if ((extParam0 & kPrefireBit) == 0) {
        if (blHeadInstalled) ok = DisableImprinterHead();
        // The call stands before `ok` so that the motor is stopped even if the head refused its
        // command. The return line uses the same order for the settings.
        ok = StopImprinterMotor(true) && ok;
    }
    return InternalSetImprinterParameter() && ok;
}

bool CImprinter::SendEndOfPrint() {
    // Laid out by hand because its 9 sits in byte 4; NewBlock would put it in byte 6.
    uint8_t block[9] = {0, 0, 1, 0, 9, 0, 0, 0, 0};
    return io_->Send(block, sizeof block, kTypeJobControl);
}

bool CImprinter::StopForJob(uint16_t scanMethod, uint32_t extParam0) {
    if (!blPresent || !blArmed || !blMotorRunning || !PassesImprinter(scanMethod)) return true;
    if ((extParam0 & kPrefireBit) != 0 && !SendEndOfPrint()) return false;
    // The head goes off before the motor, and a refused head command ends the stop there.
    return DisableImprinterHead() && StopImprinterMotor(true);
}

void CImprinter::InitializeDataBlock(const uint8_t* serial) {
    GetImprinterInfo(nullptr);
    uint32_t length;
    // GetImprinterInfo has already put this field into host order. It excludes the header, which
    // is added below.
    memcpy(&length, byInfo + 3, sizeof length);
    constexpr uint32_t kLeast = 119, kMost = 1u << 16;
    // Tested before the addition, so that a huge value from the device cannot wrap around to a
    // small length.
    if (length > kMost - kHeaderSize) return;
    length += kHeaderSize;
    // 119 bytes are needed because the year written last takes bytes 117 and 118.
    if (length < kLeast) return;
    std::vector<uint8_t> block(length, 0);
    if (!io_->Read(block.data(), length, kTypeData)) return;
    memset(block.data() + 17, 0, 8);
    WriteBE32(block.data() + 25, 112500000);
    for (size_t at : {55, 57, 59}) WriteBE16(block.data() + at, 0);
    // Reads exactly 24 bytes from `serial`, which fill the block up to the month at byte 113.
    memcpy(block.data() + 89, serial, 24);
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    WriteBE16(block.data() + 113, static_cast<uint16_t>(local.tm_mon + 1));
    WriteBE16(block.data() + 115, static_cast<uint16_t>(local.tm_mday));
    WriteBE16(block.data() + 117, static_cast<uint16_t>(local.tm_year + 1900));
    io_->Send(block.data(), length, kTypeData);
}

void CImprinter::FillAbility(uint8_t* block) {
    memset(block, 0, kImprinterAbilitySize);
    const uint16_t version = 200, size = kImprinterAbilitySize;
    memcpy(block, &version, 2);
    memcpy(block + 2, &size, 2);
    // The status bytes come from the last FindImprinter or CheckImprinterHead; they are not read
    // again here.
    memcpy(block + 5, byStatus + 18, 16);
    memcpy(block + 37, byStatus + 14, 4);
    // After a failed read byInfo still holds older values, so it is zeroed to keep them out of the
    // ability block.
    if (!GetImprinterInfo(nullptr)) memset(byInfo, 0, sizeof byInfo);
    memcpy(block + 45, byInfo + 7, 16);
}
