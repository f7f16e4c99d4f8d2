// The general operation's read and send tables. Reads zero the caller's `length` bytes (count x
// element size) and never write past them; sends never change the caller's buffer.
#include "driver-classic/job/GeneralOperation.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "driver-classic/device/DeviceRegistry.h"
#include "driver-classic/device/DeviceState.h"
#include "driver-classic/device/Scanner.h"
#include "driver-classic/job/JobState.h"
#include "driver-classic/job/StatusWords.h"
#include "driver-classic/job/StoredSettings.h"
#include "driver-classic/transport/IoObject.h"
#include "driver/log/dbg.h"
#include "driver/os/hvos.h"

namespace classic {

namespace {

constexpr uint8_t kDataTypeGeneral = 0xD2;
constexpr uint8_t kDataTypeIrSwitch = 0xAC;
constexpr uint8_t kDataTypeIrAbility = 0xAD;
constexpr uint8_t kDataTypeButton = 0xB3;
constexpr uint8_t kDataTypeLcd = 0x6E;
// The host record is the button number, a setting word, three setting bytes and 27 further bytes.
// The device record is one byte shorter because the qualifier identifies the button there.
constexpr uint32_t kButtonRecord = 33;
constexpr uint32_t kButtonDevice = 32;
constexpr uint32_t kLcdHeader = 16;
constexpr uint32_t kLcdString = 260;
// Counters are read as 16-byte records but sent as 14-byte records behind a leading word, so the
// two layouts are not interchangeable.
constexpr uint32_t kCounterRecord = 16;
constexpr uint32_t kCounterSendRecord = 14;
constexpr uint16_t kOverscanDefault = 120;

// The bool result makes Byte(Bit(...)) deliver 0 or 1 rather than the mask value.
bool Bit(size_t at, uint8_t mask) {
    return (InquiryData[at] & mask) != 0;
}

// The capability byte counts only while bEndorserStatus is 1; in other states the endorser's
// inquiry data is ignored.
bool EndorserWith(uint8_t capability) {
    return bEndorserStatus == 1 && (EndorserInquiryData[42] & capability) != 0;
}

// The library's status words from a failed transfer's out-values.
bool Failed(uint32_t status, uint32_t longStatus) {
    // The fixed false result lets a caller record the words and leave in one return statement.
    SetStatusWords(status, longStatus);
    return false;
}

bool NoDevice() {
    SetStatusWords(HV_SCANNER_NOT_CONNECTED, ZEPH_NOT_FOUND_SCANNER);
    return false;
}

// One locked READ into `buffer`; FALSE with the status words on a failure.
bool DeviceRead(uint8_t* buffer, uint32_t length, uint8_t dataType, uint16_t qualifier) {
    if (pIo == nullptr) return NoDevice();
    uint32_t status = 0, longStatus = 0;
    if (ReadIOCommand(pIo, buffer, length, dataType, qualifier, &status, &longStatus)) return true;
    // A failed transfer may have filled part of the buffer. Clearing it keeps such bytes from the
    // caller, which matters where buffer is the caller's own memory, as in Generic.
    memset(buffer, 0, length);
    return Failed(status, longStatus);
}

// The buffer is passed on as mutable, so the send methods hand over local copies and not the
// caller's data.
bool DeviceSend(uint8_t* buffer, uint32_t length, uint8_t dataType, uint16_t qualifier) {
    if (pIo == nullptr) return NoDevice();
    uint32_t status = 0, longStatus = 0;
    return SendIOCommand(pIo, buffer, length, dataType, qualifier, &status, &longStatus) ||
           Failed(status, longStatus);
}

// Swaps the 16-bit values at the offsets (device order to host order and back).
void ConvertWords(uint8_t* data, std::initializer_list<uint32_t> offsets) {
    // The swap is its own inverse, so one routine serves reads and sends. Offsets are not checked
    // here: at + 1 must lie inside the buffer.
    for (uint32_t at : offsets) std::swap(data[at], data[at + 1]);
}

// The 16-bit values of an LCD string record (260 bytes): the word at 0, and when `values` the
// (byte 3 / 2) values from byte 6 (at most 127, inside the record).
void ConvertLcdString(uint8_t* record, bool values) {
    ConvertWords(record, {0});
    if (!values) return;
    // Byte 3 is a byte count. Its largest value, 255, gives 127 words, the last at 6 + 2 * 126 =
    // 258, which ends exactly on the record's last byte.
    for (uint32_t i = 0; i < record[3] / 2u; ++i) ConvertWords(record, {6 + 2 * i});
}

// The Huffman table of a tag: 0x4003/0x4004 luma AC, 0x4005/0x4006 luma DC, 0x4007/0x4008 chroma AC,
// 0x4009/0x400A chroma DC (the odd tag its counts, the even its values).
HuffmanTable& HuffmanOf(uint16_t tag) {
    // Adding 1 and clearing bit 0 brings an odd tag and the even one after it to the same case:
    // 0x4003 and 0x4004 both give 0x4004.
    switch ((tag + 1) & 0xFFFE) {
        case 0x4004:
            return bDHT_Y_AC;
        case 0x4006:
            return bDHT_Y_DC;
        case 0x4008:
            return bDHT_C_AC;
        default:
            return bDHT_C_DC;
    }
}

// A host-order DWORD at `p` in device order.
void DwordToDevice(uint8_t* p) {
    // Goes through memcpy because p need not be aligned for a uint32_t.
    uint32_t v;
    memcpy(&v, p, 4);
    WriteBE32(p, v);
}

// Answers one read tag from inquiry data, process-wide tables or the device. The constructor
// clears the output first, so a branch that returns true without copying reports zeros.
class GeneralRead {
  public:
    // The caller must provide count * element size bytes at out. The product is at most 65535 * 8
    // and fits 32 bits; an unknown type makes it 0, and then nothing is written.
    GeneralRead(uint16_t tag, uint32_t type, uint16_t count, uint8_t* out)
        : tag_(tag), type_(type), count_(count), out_(out), length_(count * GeneralElementSize(type)) {
        memset(out_, 0, length_);
    }

    bool Run() {
        switch (tag_) {
            case 1:
                // Tags 1, 3, 5 and 7 prefer a non-zero inquiry word and fall back to 120 or 0 by a
                // capability bit; tags 2, 4, 6 and 8 use that fallback alone.
                return Word(NonZeroOr(138, Bit(94, 0x04) ? kOverscanDefault : 0));
            case 2:
            case 4:
                return Word(Bit(94, 0x04) ? kOverscanDefault : 0);
            case 3:
                return Word(NonZeroOr(134, Bit(94, 0x04) ? kOverscanDefault : 0));
            case 5:
                return Word(NonZeroOr(140, Bit(128, 0x10) ? kOverscanDefault : 0));
            case 6:
            case 8:
                return Word(Bit(128, 0x10) ? kOverscanDefault : 0);
            case 7:
                return Word(NonZeroOr(136, Bit(128, 0x10) ? kOverscanDefault : 0));
            case 10:
                // The limit of 15 characters lets text and NUL fit in 16 bytes, while tag 16 may
                // need 17.
                return Text(InquiryData + 16, 16, 15);
            case 11:
                return HardMaximumLength();
            case 12:
                // The result is 0 without a device object or when IsMicrOK is false; otherwise
                // GetMicrStatus decides between 2 and 1. The null test has to come first.
                return Byte(pIo == nullptr || !pIo->IsMicrOK() ? 0 : pIo->GetMicrStatus() ? 2 : 1);
            case 13:
                return Word(ReadBE16(InquiryData + 144));
            case 14:
                return Byte(InquiryData[146]);
            case 15:
                return Byte(bEndorserStatus);
            case 16:
                return Text(EndorserInquiryData + 16, 16, 16);
            case 17:
                return Text(EndorserInquiryData + 32, 4, 4);
            case 18:
                return Byte(bImprinterStatus);
            case 19:
                return Word(ReadBE16(InquiryData + 151));
            case 21:
                return Byte((InquiryData[156] >> 5) & 3);
            case 22:
                return Byte(EndorserInquiryData[42] & 0x01);
            case 23:
                return Word(ReadBE16(EndorserInquiryData + 50));
            case 24:
                // Bits 2 to 5 as a number from 0 to 15: 0x14 gives 5.
                return Byte((InquiryData[155] & 0x3C) >> 2);
            case 25:
                return IrSwitch();
            case 26:
                return Byte(InquiryData[155] >> 7);
            case 27:
                return IrAbilityIndex();
            case 30:
                return Byte(Bit(157, 0x20));
            case 37:
                return Byte(Bit(157, 0x08));
            case 38:
                return Byte(Bit(157, 0x02));
            case 39:
                return ButtonSettings();
            case 40:
                return Byte(InquiryData[158] >> 7);
            case 50: {
                uint8_t angle[2];
                gScanning.TakeSkew(angle);
                return Copy(angle, 2);
            }
            case 51:
            case 52:
            case 53:
                return Lcd();
            case 54:
            case 56:
                // The tag picks the counter's data type; CounterWord then reads with qualifier 0
                // and CounterRecords with qualifier 1.
                return CounterWord(tag_ == 54 ? 0x51 : 0x50);
            case 55:
            case 57:
                return CounterRecords(tag_ == 55 ? 0x51 : 0x50);
            case 66:
                return Word(ReadBE16(EndorserInquiryData + 36));
            case 86:
                return Byte(Bit(164, 0x20));
            case 87:
                // Without the capability bit the read succeeds with zeros. Tag 86 reports the same
                // bit, so a caller can tell that case from a real zero.
                return Bit(164, 0x20) ? ConvertedRead(kDataTypeIrAbility, 2, 5) : true;
            case 88:
                return EndorserByte();
            case 89:
                return Byte(EndorserWith(0x40));
            case 94:
                return Byte(Bit(164, 0x08));
            case 0x4001:
                return Copy(bDQT_Y, kDqtSize);
            case 0x4002:
                return Copy(bDQT_C, kDqtSize);
            case 0x4003:
            case 0x4005:
            case 0x4007:
            case 0x4009:
                return Copy(Huffman().counts, kDhtCounts);
            case 0x4004:
            case 0x4006:
            case 0x4008:
            case 0x400A:
                return Copy(Huffman().values, Huffman().ValueCount());
            case 0x400B:
                return Byte(bEnableMicr);
            default:
                // Tags with no case of their own go to the device, which gets the tag number as
                // qualifier.
                return Generic();
        }
    }

  private:
    uint16_t NonZeroOr(size_t at, uint16_t otherwise) const {
        const uint16_t v = ReadBE16(InquiryData + at);
        return v != 0 ? v : otherwise;
    }
    HuffmanTable& Huffman() const { return HuffmanOf(tag_); }

    // Cuts the value to the caller's length and leaves bytes beyond it zero. On a little-endian
    // host the word 120 therefore also reads as 120 through a 4-byte element.
    bool Copy(const void* value, uint32_t size) {
        memcpy(out_, value, std::min(size, length_));
        return true;
    }
    bool Byte(uint8_t value) { return Copy(&value, 1); }
    bool Word(uint16_t value) { return Copy(&value, 2); }
    bool Dword(uint32_t value) { return Copy(&value, 4); }
    // Text without its trailing blanks, at most `most` characters, then a NUL; all blanks: nothing.
    bool Text(const uint8_t* from, uint32_t width, uint32_t most) {
        // A 4-byte field holding AB and two blanks gives n = 2 and copies three bytes, NUL
        // included. Copy still cuts off the NUL when the caller's length is no longer than the
        // text.
        uint32_t n = width;
        while (n > 0 && from[n - 1] == ' ') --n;
        if (n == 0) return true;
        char text[17] = {};
        memcpy(text, from, std::min(n, most));
        return Copy(text, std::min(n, most) + 1);
    }

    // A device value of `size` bytes converted by its width (2 or 4) into the caller's buffer.
    bool ConvertedRead(uint8_t dataType, uint32_t size, uint16_t qualifier) {
        // The device is asked for the full value even if the caller's length is shorter; the cut
        // happens in Copy. The size must not exceed these four bytes.
        uint8_t value[4] = {};
        if (!DeviceRead(value, size, dataType, qualifier)) return false;
        if (size == 2) return Word(ReadBE16(value));
        return Dword(ReadBE32(value));
    }

    bool HardMaximumLength() {
        // v is the 24-bit value of bytes 130 to 132 and w the 16-bit one at 87. With w = 0x8000,
        // bytes 01 00 00 give v = 65536, which is returned. If w is 0xFFFF or not below v, the
        // device is asked for this tag instead.
        const uint32_t v = uint32_t{InquiryData[130]} << 16 | ReadBE16(InquiryData + 131);
        const uint16_t w = ReadBE16(InquiryData + 87);
        if (w < v && w != 0xFFFF) return Dword(v);
        return Generic();
    }

    bool IrSwitch() {
        uint8_t value = 0;
        return DeviceRead(&value, 1, kDataTypeIrSwitch, kDefaultReadQualifier) && Byte(value);
    }

    bool IrAbilityIndex() {
        // The block is read whole into local memory because the caller receives just bytes 17 to
        // 24 of it.
        uint8_t block[64] = {};
        return DeviceRead(block, sizeof block, kDataTypeIrAbility, kDefaultReadQualifier) &&
               Copy(block + 17, 8);
    }

    // The list of INQUIRY byte 92 buttons: the total, then per button its number, setting word (host
    // order) and three setting bytes in 33 bytes.
    bool ButtonSettings() {
        const uint32_t n = InquiryData[92];
        std::vector<uint8_t> list(4 + kButtonRecord * n, 0);
        // The leading DWORD is the byte size of the records, not the number of buttons: three
        // buttons give 99.
        const uint32_t total = kButtonRecord * n;
        memcpy(list.data(), &total, 4);
        bool ok = true;
        // The loop stops at the first failed read, but the list is still copied out. Earlier
        // records are complete, and the failed one has its number with zero settings, because
        // DeviceRead cleared the button.
        for (uint32_t i = 0; i < n && ok; ++i) {
            uint8_t button[kButtonDevice] = {};
            ok = DeviceRead(button, sizeof button, kDataTypeButton, static_cast<uint16_t>(i));
            uint8_t* r = list.data() + 4 + kButtonRecord * i;
            // Numbers start at 1 while the qualifier starts at 0. The setting word after it sits
            // at an odd offset in the record, hence the memcpy.
            r[0] = static_cast<uint8_t>(i + 1);
            const uint16_t word = ReadBE16(button);
            memcpy(r + 1, &word, 2);
            memcpy(r + 3, button + 2, 3);
        }
        Copy(list.data(), static_cast<uint32_t>(list.size()));
        return ok;
    }

    bool Lcd() {
        const bool offered = Bit(159, 0x10);
        // Tag 53 fails when the device offers no LCD, whereas tags 51 and 52 then succeed with
        // zeros.
        if (tag_ == 53) {
            if (!offered || length_ % kLcdString != 0) return false;
            if (length_ == 0) return true;
            // One transfer fills the whole caller buffer, which is why its length must be a
            // multiple of 260: 520 bytes are two records.
            if (!DeviceRead(out_, length_, kDataTypeLcd, 2)) return false;
            for (uint32_t at = 0; at < length_; at += kLcdString) ConvertLcdString(out_ + at, true);
            return true;
        }
        if (!offered) return true;
        if (tag_ == 51) {
            uint8_t header[kLcdHeader] = {};
            if (!DeviceRead(header, sizeof header, kDataTypeLcd, 0)) return false;
            return Copy(HostHeader(header), kLcdHeader);
        }
        // A full local record lets the conversion reach its last byte even when the caller's
        // buffer is shorter; Copy does the cutting afterwards.
        uint8_t record[kLcdString] = {};
        if (!DeviceRead(record, sizeof record, kDataTypeLcd, 1)) return false;
        ConvertLcdString(record, true);
        return Copy(record, kLcdString);
    }
    // The header's DWORD at 0 and WORD at 4 in host order.
    static const uint8_t* HostHeader(uint8_t* header) {
        // Converts in place and returns the same pointer, so the call can stand as an argument of
        // Copy.
        const uint32_t total = ReadBE32(header);
        const uint16_t word = ReadBE16(header + 4);
        memcpy(header, &total, 4);
        memcpy(header + 4, &word, 2);
        return header;
    }

    bool CounterWord(uint8_t dataType) {
        if (!Bit(159, 0x02)) return true;
        return ConvertedRead(dataType, 2, 0);
    }

    // `count` bytes (never more than the caller's length) of 16-byte records.
    bool CounterRecords(uint8_t dataType) {
        if (!Bit(159, 0x02)) return true;
        // The count is taken as bytes here, whatever the element type: type 3 with count 32 offers
        // 64 bytes, but 32 are read, which is two records.
        const uint32_t bytes = std::min<uint32_t>(count_, length_);
        if (bytes == 0) return true;
        if (!DeviceRead(out_, bytes, dataType, 1)) return false;
        // Bytes 12 and 13 of a record stay as received, and a tail shorter than 16 bytes is not
        // converted.
        for (uint32_t at = 0; at + kCounterRecord <= bytes; at += kCounterRecord) {
            uint8_t* r = out_ + at;
            for (uint32_t w : {0u, 2u, 4u, 6u, 8u, 10u, 14u}) {
                const uint16_t v = ReadBE16(r + w);
                memcpy(r + w, &v, 2);
            }
        }
        return true;
    }

    bool EndorserByte() {
        if (!EndorserWith(0x40)) return true;
        // A 10-byte read command with the data type in byte 2 and the transfer length, 1, in byte
        // 8. It bypasses DeviceRead, so a failure takes its status words straight from the I/O
        // object.
        uint8_t cdb[kCdbSize] = {0x28, 0, 0x50, 0, 0, 0, 0, 0, 0x01, 0};
        uint8_t value = 0;
        if (pIo == nullptr) return NoDevice();
        if (!pIo->EndoserDoIo(cdb, &value, 1, 0)) {
            SetStatusWordsFrom(*pIo);
            return false;
        }
        return Byte(value);
    }

    // READ 0xD2 with the tag as qualifier, each element turned to host order; without the device's
    // general-read bit the zeroed buffer.
    bool Generic() {
        // The zero-length test avoids a device command that could deliver nothing to the caller.
        if (!Bit(128, 0x08) || length_ == 0) return true;
        if (!DeviceRead(out_, length_, kDataTypeGeneral, tag_)) return false;
        ConvertGeneralElements(type_, out_, length_);
        return true;
    }

    const uint16_t tag_;
    const uint32_t type_;
    const uint16_t count_;
    uint8_t* const out_;
    const uint32_t length_;
};

// Handles one send tag: tables and driver settings are stored in process memory, while device data
// is converted in a copy and transferred. The data pointer is borrowed and must stay valid until
// Run returns.
class GeneralSend {
  public:
    GeneralSend(uint16_t tag, uint32_t type, uint16_t count, const uint8_t* data)
        : tag_(tag), type_(type), count_(count), data_(data), length_(count * GeneralElementSize(type)) {}

    bool Run() {
        switch (tag_) {
            case 0x4001:
                return Store(bDQT_Y, kDqtSize);
            case 0x4002:
                return Store(bDQT_C, kDqtSize);
            case 0x4003:
            case 0x4005:
            case 0x4007:
            case 0x4009:
                return Store(Huffman().counts, kDhtCounts);
            case 0x4004:
            case 0x4006:
            case 0x4008:
            case 0x400A:
                return Store(Huffman().values, Huffman().ValueCount());
            case 0x400B:
                // Empty data stores 0.
                bEnableMicr = length_ > 0 ? data_[0] : 0;
                DbgPrintf(1, "Send Enable Micr data=%d", bEnableMicr);
                return true;
            case 0x400C:
                // The new bytes replace the former contents completely; empty data clears them.
                DriverParameterImprinter_PageSettingParameter.assign(data_, data_ + length_);
                DbgPrintf(1, "Send Endorser Page Setting Parameters Num=%d", length_);
                return true;
            case 0x400D: {
                uint8_t value = length_ > 0 ? data_[0] : 0;
                return DeviceSend(&value, 1, kDataTypeIrSwitch, 0);
            }
            case 0x4012:
                return ButtonSettings();
            case 0x4017:
            case 0x4018:
            case 0x4019:
                return Lcd();
            case 0x401B:
                return CounterRecords();
            case 0x4028:
                return EndorserSend(0x40, 0x50, 1);
            case 0x4029:
                return EndorserSend(0x10, 0xA9, 2);
            default:
                return Generic();
        }
    }

  private:
    HuffmanTable& Huffman() const { return HuffmanOf(tag_); }

    // Up to `capacity` bytes of the caller's data.
    bool Store(uint8_t* into, uint32_t capacity) {
        // Shorter data overwrites just the start of the table and leaves the rest as it was; bytes
        // beyond the capacity are ignored.
        memcpy(into, data_, std::min(capacity, length_));
        return true;
    }

    bool Refused() {
        SetStatusWords(HV_PARAMETER_CHECK_ERROR, ZEPH_PARAMETER_CHECK_ERROR);
        return false;
    }

    // n records of 33 bytes after the DWORD total: n buttons of INQUIRY byte 92 at most, the records
    // inside the caller's data, each numbered by its place.
    bool ButtonSettings() {
        if (length_ < 4) return Refused();
        uint32_t total = 0;
        memcpy(&total, data_, 4);
        const uint32_t n = total / kButtonRecord;
        // The DWORD is a byte total. One that is no multiple of 33 passes only if the quotient
        // equals the button count: with 3 buttons, 100 gives n = 3 and is accepted, while 70 gives
        // n = 2 and is refused.
        if (total % kButtonRecord != 0 && n != InquiryData[92]) return Refused();
        // n is limited by the device and by the data, where the extra 4 is the leading DWORD: 3
        // records need 103 bytes.
        if (n > InquiryData[92] || uint64_t{kButtonRecord} * n + 4 > length_) return Refused();
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* r = data_ + 4 + kButtonRecord * i;
            // Numbers are checked as the loop goes, so the buttons ahead of a misnumbered record
            // have been sent by then.
            if (r[0] != i + 1) return Refused();
            // Five bytes are filled from the record; the other 27 go out as zero.
            uint8_t button[kButtonDevice] = {};
            uint16_t word = 0;
            memcpy(&word, r + 1, 2);
            WriteBE16(button, word);
            memcpy(button + 2, r + 3, 3);
            if (!DeviceSend(button, sizeof button, kDataTypeButton, static_cast<uint16_t>(i))) return false;
        }
        return true;
    }

    // The LCD header (16 bytes), word (2) or string record (260) converted in a copy; longer data
    // than the record is refused.
    bool Lcd() {
        // Without an LCD nothing is sent and the call reports success.
        if (!Bit(159, 0x10)) return true;
        const uint32_t record = tag_ == 0x4017 ? kLcdHeader : tag_ == 0x4018 ? 2 : kLcdString;
        if (length_ > record) return Refused();
        // Zero-filled and sized for the largest record, so the conversions stay inside it when the
        // caller's data is shorter. The send still transfers just length_ bytes.
        uint8_t copy[kLcdString] = {};
        memcpy(copy, data_, length_);
        if (tag_ == 0x4017) DwordToDevice(copy);
        if (tag_ == 0x4018) ConvertWords(copy, {0});
        // Byte 2 must be 1 for the values from byte 6 to be swapped; otherwise only the word at 0
        // is.
        if (tag_ == 0x4019) ConvertLcdString(copy, copy[2] == 1);
        // Tags 0x4017, 0x4018 and 0x4019 become qualifiers 0, 1 and 2.
        const uint16_t qualifier = static_cast<uint16_t>(tag_ - 0x4017);
        return DeviceSend(copy, length_, kDataTypeLcd, qualifier);
    }

    // The word at 0 and the count / 14 records of 14 bytes after it, in a big-endian copy; `count`
    // bytes (never more than the caller's length) go out.
    bool CounterRecords() {
        // Unlike the counter reads, which succeed with zeros, the send fails when this bit is
        // missing.
        if (!Bit(159, 0x02)) return false;
        const uint32_t bytes = std::min<uint32_t>(count_, length_);
        std::vector<uint8_t> copy(data_, data_ + bytes);
        auto swap = [&](uint32_t at) {
            // The count includes the leading word, so the last record can be incomplete: count 28
            // gives 28 / 14 = 2 records, but the second starts at 16 and its last word, at 28,
            // lies outside the copy.
            if (at + 2 > bytes) return;
            uint16_t v;
            memcpy(&v, copy.data() + at, 2);
            WriteBE16(copy.data() + at, v);
        };
        swap(0);
        for (uint32_t k = 0; k < count_ / kCounterSendRecord; ++k) {
            // Bytes 10 and 11 of a record are left in their order.
            for (uint32_t w : {0u, 2u, 4u, 6u, 8u, 12u}) swap(2 + kCounterSendRecord * k + w);
        }
        return DeviceSend(copy.data(), bytes, 0x50, 0);
    }

    // The size must be 1 or 2, the room in value. Without the capability nothing is sent and the
    // result is true.
    bool EndorserSend(uint8_t capability, uint8_t dataType, uint32_t size) {
        if (!EndorserWith(capability)) return true;
        if (pIo == nullptr) return NoDevice();
        uint8_t cdb[kCdbSize] = {0x2A, 0, dataType, 0, 0, 0, 0, 0, static_cast<uint8_t>(size), 0};
        uint8_t value[2] = {};
        if (size == 1) {
            // Missing data goes out as 0 in both branches; a two-byte value is turned from host
            // order to big-endian, a single byte needs no turning.
            value[0] = length_ > 0 ? data_[0] : 0;
        } else {
            uint16_t word = 0;
            memcpy(&word, data_, std::min<uint32_t>(2, length_));
            WriteBE16(value, word);
        }
        if (pIo->EndoserDoIo(cdb, value, 0, size)) return true;
        SetStatusWordsFrom(*pIo);
        return false;
    }

    // SEND 0xD2 of a converted copy with the tag as qualifier.
    bool Generic() {
        // The conversion reverses bytes in place, so it must work on a copy to leave the caller's
        // data as it was.
        std::vector<uint8_t> copy(data_, data_ + length_);
        ConvertGeneralElements(type_, copy.data(), length_);
        return DeviceSend(copy.data(), length_, kDataTypeGeneral, tag_);
    }

    const uint16_t tag_;
    const uint32_t type_;
    const uint16_t count_;
    const uint8_t* const data_;
    const uint32_t length_;
};

}  // namespace

// An unknown type gives 0, which makes the operation's length 0, so none of the caller's buffer is
// touched.
uint32_t GeneralElementSize(uint32_t type) {
    switch (type) {
        case 2:
        case 6:
        case 9:
        case 10:
            return 1;
        case 3:
        case 7:
        case 11:
            return 2;
        case 4:
        case 8:
        case 12:
        case 14:
            return 4;
        case 5:
        case 13:
        case 15:
            return 8;
        default:
            return 0;
    }
}

void ConvertGeneralElements(uint32_t type, uint8_t* data, uint32_t length) {
    const uint32_t size = GeneralElementSize(type);
    // One-byte elements have no byte order. The test also stops size 0, with which the loop below
    // would step by 0 and not end.
    if (size < 2) return;
    // Types 5 and 13 swap each 32-bit half in place.
    const uint32_t unit = type == 5 || type == 13 ? 4 : size;
    // Type 5 turns 00 00 00 01 00 00 00 02 into 01 00 00 00 02 00 00 00, while type 15 reverses
    // its 8 bytes as one unit. An incomplete element at the end is left alone.
    for (uint32_t at = 0; at + size <= length; at += size) {
        for (uint32_t half = 0; half < size; half += unit)
            std::reverse(data + at + half, data + at + half + unit);
    }
}

// The pointer io must not be null, which DeviceRead checks beforehand. Both out-values are cleared
// at the start, so they are 0 after a success.
bool ReadIOCommand(IoObject* io, uint8_t* buffer, uint32_t length, uint8_t dataType, uint16_t qualifier,
                   uint32_t* status, uint32_t* longStatus) {
    *status = *longStatus = 0;
    if (io->IoLockStart() && io->Read(buffer, length, dataType, qualifier, 0)) {
        io->IoLockEnd();
        return true;
    }
    *status = io->GetStatus();
    *longStatus = io->m_dwLongStatus;
    io->IoLockEnd();
    return false;
}

// Follows the same sequence as ReadIOCommand: clear the out-values, transfer, and on failure copy
// the status before IoLockEnd.
bool SendIOCommand(IoObject* io, uint8_t* buffer, uint32_t length, uint8_t dataType, uint16_t qualifier,
                   uint32_t* status, uint32_t* longStatus) {
    *status = *longStatus = 0;
    if (io->IoLockStart() && io->Send(buffer, length, dataType, qualifier)) {
        io->IoLockEnd();
        return true;
    }
    *status = io->GetStatus();
    *longStatus = io->m_dwLongStatus;
    io->IoLockEnd();
    return false;
}

// Operation 1 writes to data and operation 2 reads from it; another value returns false without
// setting the status words.
bool GeneralOperationOf(uint8_t operation, uint16_t tag, uint32_t type, uint16_t count, void* data) {
    DbgPrintf(1, "=>GeneralOprtaion");
    DbgPrintf(1, "  Operation=%d, Tag=%d, DataType=%x , Data Count=%d", operation, tag, type, count);
    bool result = false;
    const uint32_t length = count * GeneralElementSize(type);
    try {
        uint8_t none = 0;
        // Null is accepted when there are no bytes to move. The local byte gives the later memset
        // and memcpy calls a valid address.
        if (data == nullptr && length == 0) data = &none;  // nothing to read or send
        if (data == nullptr) {
            SetStatusWords(HV_PARAMETER_CHECK_ERROR, ZEPH_PARAMETER_CHECK_ERROR);
        } else if (operation == 1) {
            DbgPrintf(1, "GeneralRead:Tag %d,DataType %d, Count%d", tag, type, count);
            result = GeneralRead(tag, type, count, static_cast<uint8_t*>(data)).Run();
        } else if (operation == 2) {
            DbgPrintf(1, "GeneralSend:Tag %d,DataType %d, Count%d", tag, type, count);
            result = GeneralSend(tag, type, count, static_cast<const uint8_t*>(data)).Run();
        }
    } catch (const std::bad_alloc&) {
        // The vectors built by the read and send methods can throw; catching that here turns it
        // into status words and a false result instead of an exception for the caller.
        SetStatusWords(HV_ALLOCATE_MEMORY_FAILED, ZEPH_ALLOCATE_MEMORY_FAILED);
        result = false;
    }
    DbgPrintf(1, "<=GeneralOprtaion ret=%d", result);
    return result;
}

}  // namespace classic
