/*
 * Turns the inquiry bytes kept by the scanner object into a DEVICEABILITY_VER200 record.
 * Inquiry2ToScannerDeviceAbility200 wraps the bytes in an InquiryReader, collects five strings,
 * then refills the caller's record or allocates a new one, and FillRecord decodes the numbers from
 * fixed offsets. Capabilities packs scattered inquiry bits into three words through constant
 * tables, and InquiryCapabilities offers the same decoding for a raw block without a scanner item.
 * FillRecord relies on a record that is already zeroed and leaves its string pointers alone.
 */
#include "device/DeviceAbility.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "device/BuildRules.h"
#include "device/CLLDMemoryManager.h"
#include "device/CScanner.h"
#include "device/InquiryReader.h"
#include "log/dbg.h"
#include "os/hvobj.h"
#include "transport/IoObject.h"

namespace {

// One inquiry bit, counted from 0 at the least significant end, and the flag it raises in a
// capability word.
struct BitFlag {
    uint8_t byte;
    uint8_t bit;
    DWORD flag;
};

// b.n: b2.m: nothing when b.n is clear, `first` when only b.n is set, `second` when both are.
struct PairFlag {
    uint8_t byte;
    uint8_t bit;
    uint8_t byte2;
    uint8_t bit2;
    DWORD first;
    DWORD second;
};

constexpr BitFlag kCapability0Bits[] = {{0x59, 0, 0x1}, {0x5A, 4, 0x2}, {0x62, 5, 0x10}, {0x62, 4, 0x20}};
// With byte 0x62 at 0x40 the first row gives 0x4, at 0xC0 it gives 0x8, and at 0x80 nothing,
// because bit 7 counts only while bit 6 is set.
constexpr PairFlag kCapability0Pairs[] = {
    {0x62, 6, 0x62, 7, 0x4, 0x8},
    {0x62, 3, 0x62, 2, 0x40, 0x80},
    {0x62, 1, 0x62, 0, 0x100, 0x200},
    {0x63, 7, 0x63, 6, 0x400, 0x800},
    {0x63, 5, 0x63, 4, 0x1000, 0x2000},
    {0x63, 3, 0x63, 2, 0x4000, 0x8000},
    {0x63, 1, 0x63, 0, 0x10000, 0x20000},
    {0x64, 7, 0x64, 6, 0x40000, 0x80000},
    {0x64, 5, 0x64, 4, 0x100000, 0x200000},
    {0x65, 7, 0x65, 6, 0x400000, 0x800000},
    {0x64, 3, 0x64, 2, 0x1000000, 0x2000000},
    {0x64, 1, 0x64, 0, 0x4000000, 0x8000000},
    {0x65, 5, 0x65, 4, 0x10000000, 0x20000000},
    {0x65, 3, 0x65, 2, 0x40000000, 0x80000000},
};
constexpr BitFlag kCapability1Bits[] = {
    {0x58, 7, 0x1},      {0x58, 6, 0x2},        {0x58, 5, 0x4},        {0x58, 2, 0x8},
    {0x58, 1, 0x10},     {0x59, 7, 0x20},       {0x59, 6, 0x40},       {0x59, 3, 0x80},
    {0x59, 4, 0x100},    {0x59, 1, 0x200},      {0x59, 2, 0x400},      {0x5A, 5, 0x800},
    {0x5A, 3, 0x1000},   {0x60, 4, 0x2000},     {0x60, 3, 0x20000},    {0x60, 2, 0x40000},
    {0x5B, 6, 0x8000},   {0x5B, 1, 0x80000},    {0x5B, 0, 0x100000},   {0x5C, 7, 0x200000},
    {0x5C, 6, 0x400000}, {0x61, 7, 0x20000000}, {0x61, 6, 0x40000000}, {0x61, 5, 0x80000000},
};
constexpr BitFlag kCapability2Bits[] = {
    {0x61, 3, 0x1000},  {0x61, 2, 0x2000},  {0x61, 1, 0x4000},  {0x61, 0, 0x8000},
    {0x78, 3, 0x10000}, {0x78, 2, 0x20000}, {0x78, 0, 0x40000}, {0x78, 1, 0x200000},
};
constexpr PairFlag kCapability2Pairs[] = {
    {0x65, 1, 0x64, 0, 0x80000, 0x100000},
    {0x66, 3, 0x66, 2, 0x400000, 0x800000},
};
// Bits 24 and 25, which not every build fills.
constexpr PairFlag kCapability2FeederPairs[] = {
    {0x66, 1, 0x66, 0, 0x1000000, 0x2000000},
};

// N is deduced from the array, so rows can be added to a table without keeping a count in step.
template <size_t N>
DWORD Bits(const InquiryReader& q, const BitFlag (&table)[N]) {
    DWORD flags = 0;
    for (const BitFlag& b : table) {
        if (q.Bit(b.byte, b.bit)) flags |= b.flag;
    }
    return flags;
}

template <size_t N>
DWORD Pairs(const InquiryReader& q, const PairFlag (&table)[N]) {
    DWORD flags = 0;
    for (const PairFlag& p : table) {
        if (!q.Bit(p.byte, p.bit)) continue;
        flags |= q.Bit(p.byte2, p.bit2) ? p.second : p.first;
    }
    return flags;
}

void Capabilities(const InquiryReader& q, DWORD* c0, DWORD* c1, DWORD* c2) {
    *c0 = Bits(q, kCapability0Bits) | Pairs(q, kCapability0Pairs);
    DWORD one = Bits(q, kCapability1Bits);
    // The table turns bit 6 into 0x8000; bit 5 gives 0x10000 only while bit 6 is clear, so the two
    // flags exclude each other.
    if (!q.Bit(0x5B, 6) && q.Bit(0x5B, 5)) one |= 0x10000;
    // The low six bits of 0x5C land in bits 23 to 28, between the table's 0x400000 and 0x20000000.
    one |= static_cast<DWORD>(q.Byte(0x5C) & 0x3F) << 23;
    *c1 = one;
    DWORD two = Bits(q, kCapability2Bits) | Pairs(q, kCapability2Pairs);
    if (HvBuild().abilityFeederBits) two |= Pairs(q, kCapability2FeederPairs);
    // Three multi-bit fields go into bits 0 to 2, 4 to 6 and 8 to 11, which the tables leave free.
    // A 0x5B of 0x14 gives 0x14 >> 2 & 7 = 5, stored as 0x50.
    two |= q.Byte(0x5A) & 0x7u;
    two |= static_cast<DWORD>(q.Byte(0x5B) >> 2 & 0x7) << 4;
    two |= static_cast<DWORD>(q.Byte(0x66) >> 4 & 0xF) << 8;
    *c2 = two;
}

// The order is fixed: vendor name, model name, firmware version, port type, port address. The
// pointer arrays in Inquiry2ToScannerDeviceAbility200 use the same indexes.
struct AbilityStrings {
    std::string text[5];
};

AbilityStrings StringsOf(CScannerManagerScannerItem* item, const InquiryReader& q) {
    AbilityStrings s;
    s.text[0] = q.StringAt(0x08);
    s.text[1] = q.StringAt(0x0A);
    s.text[2] = q.StringAt(0x0C);
    const IoObject* io = item->pIoObject;
    // strnlen bounds the copy to the array, so a port field filled to its last byte without a
    // terminator still reads correctly.
    std::string port(io->m_szPortType, strnlen(io->m_szPortType, sizeof io->m_szPortType));
    std::string address(io->m_szPortAddress, strnlen(io->m_szPortAddress, sizeof io->m_szPortAddress));
    // Only models with this feature get normalised names. The match is on the prefix and ignores
    // case; a port of another type keeps both of its strings.
    if (item->pScanner->GetFeature(kFeatureUsbPort)) {
        if (strncasecmp(port.c_str(), "usb", 3) == 0) {
            port = address = "USB";
        } else if (strncasecmp(port.c_str(), "virtual", 7) == 0) {
            port = "virtual";
            address = "USB";
        }
    }
    s.text[3] = port;
    s.text[4] = address;
    return s;
}

// Fields are written one by one and nothing is cleared here, so the caller must zero the record
// first. Offsets beyond the stored inquiry length read as 0, which gives a short inquiry zero
// fields instead of a failure.
void FillRecord(CScannerManagerScannerItem* item, const InquiryReader& q, DEVICEABILITY_VER200* a) {
    CScanner* scanner = item->pScanner;
    a->Version = 200;
    a->Size = sizeof(DEVICEABILITY_VER200);
    a->BaseRes = q.Word(0x10);
    a->FlatbedMaxWidth = q.Number24(0x12);
    a->FlatbedMaxLength = q.Number24(0x15);
    a->ADFMaxWidth = q.Number24(0x18);
    a->ADFMaxLength = q.Number24(0x1B);
    a->XPAMaxWidth = q.Number24(0x1E);
    a->XPAMaxLength = q.Number24(0x21);
    a->FlatbedMinWidth = q.Word(0x24);
    a->FlatbedMinLength = q.Word(0x26);
    a->ADFMinWidth = q.Word(0x28);
    a->ADFMinLength = q.Word(0x2A);
    a->XPAMinWidth = q.Word(0x2C);
    a->XPAMinLength = q.Word(0x2E);
    // The word at 0x30 is itself an offset to the byte wanted; an offset of 0 gives 0.
    a->LongPageLengthIndex = q.ByteAtWordOffset(0x30);
    a->ImageType = q.Number24(0x33);
    // Clears these two image type bits whatever the inquiry reports, for models that transfer
    // device JPEG.
    if (scanner->GetFeature(kFeatureDeviceJpeg)) a->ImageType &= ~static_cast<DWORD>(0x1000 | 0x10000);
    a->DeviceType = q.Word(0x36);
    a->ScanMethod = q.Word(0x38);
    a->OpticalRes = q.Word(0x3A);
    a->ADFMotorRes = q.Word(0x3C);
    a->FlatbedMotorRes = q.Word(0x3E);
    a->ResolutionIndex = scanner->GetFeature(kFeatureMinimum75) ? 0 : q.ByteAtWordOffset(0x40);
    // List writes only the entries it counts, at most 8, so the rest of the index array keeps the
    // zeros set before this call.
    a->HalftoneNum = q.List(0x42, a->HalftoneIndex);
    a->ErrorDiffusionNum = q.List(0x44, a->DiffusionIndex);
    // Listed in the order of bytes 0x46 to 0x4B: lineart, gray, colour, halftone, diffusion, 4-bit
    // gray. Models with fixed bounds keep these values and the inquiry bytes are ignored.
    BYTE bounds[6] = {8, 1, 1, 8, 8, 2};
    if (!scanner->GetFeature(kFeatureFixedPixelBounds)) {
        for (size_t i = 0; i < 6; ++i) bounds[i] = q.Byte(0x46 + i);
    }
    a->LineartPixelBound = bounds[0];
    a->GrayPixelBound = bounds[1];
    a->ColorPixelBound = bounds[2];
    a->HalftonePixelBound = bounds[3];
    a->DiffusionPixelBound = bounds[4];
    a->Gray4bitsPixelBound = bounds[5];
    a->ButtonFunctionNumber = q.Byte(0x4C);
    a->UltraSonicSensorCount = q.Byte(0x4D);
    a->YCbCrCapability = q.Byte(0x5D);
    a->MinimumRes = scanner->GetFeature(kFeatureMinimum75) ? 75 : q.Word(0x5E);
    a->FrontADFBackground_R = q.Byte(0x67);
    a->FrontADFBackground_G = q.Byte(0x68);
    a->FrontADFBackground_B = q.Byte(0x69);
    a->RearADFBackground_R = q.Byte(0x6A);
    a->RearADFBackground_G = q.Byte(0x6B);
    a->RearADFBackground_B = q.Byte(0x6C);
    a->FlatbedBackground_R = q.Byte(0x6D);
    a->FlatbedBackground_G = q.Byte(0x6E);
    a->FlatbedBackground_B = q.Byte(0x6F);
    a->ApplyLearningData = q.Bit(0x61, 4) ? 1 : 0;
    DWORD capabilities[3];
    Capabilities(q, &capabilities[0], &capabilities[1], &capabilities[2]);
    a->ScannerCapability0 = capabilities[0];
    a->ScannerCapability1 = capabilities[1];
    a->ScannerCapability2 = capabilities[2];
    a->ScannerCapability3 = a->ScannerCapability4 = 0;
    // Builds without the reserved tail report 0 in the second word even when the inquiry has bytes
    // at 0x7B.
    const WORD reserved[2] = {q.Word(0x79), HvBuild().abilityReservedTail ? q.Word(0x7B) : WORD{0}};
    memcpy(a->Reserved1, reserved, sizeof reserved);
}

// Writes `text` into a caller's string buffer, within the size the memory list knows for it.
void WriteString(char* buffer, const std::string& text) {
    size_t room = pMemManager->BlockSize(buffer);
    if (room == 0) room = text.size() + 1;  // a buffer of the caller's own, sized for this device
    // One byte is kept for the terminator: in a block of 4, "ABCD" is cut to "ABC", while "ABC"
    // fits whole.
    const size_t n = text.size() < room ? text.size() : room - 1;
    memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

// The block must hold at least kInquirySize bytes, since that length is assumed and not passed in.
void InquiryCapabilities(const uint8_t* inquiry, DWORD* capability0, DWORD* capability1, DWORD* capability2) {
    Capabilities(InquiryReader(inquiry, kInquirySize), capability0, capability1, capability2);
}

long Inquiry2ToScannerDeviceAbility200(CScannerManagerScannerItem* item, DEVICEABILITY_VER200** ability) {
    CScanner* scanner = item->pScanner;
    const InquiryReader q(scanner->Inquiry(), scanner->InquiryLength());
    // The strings are gathered before the record is touched, so both paths below write the same
    // text.
    const AbilityStrings strings = StringsOf(item, q);

    if (*ability != nullptr) {
        DEVICEABILITY_VER200* a = *ability;
        // The caller's string pointers are saved because the memset would wipe them; a null
        // pointer means that string is not wanted.
        char* pointers[5] = {a->pVendorName, a->pModelName, a->pFWVersion, a->pPortType, a->pPortAddress};
        memset(static_cast<void*>(a), 0, sizeof *a);
        a->pVendorName = pointers[0];
        a->pModelName = pointers[1];
        a->pFWVersion = pointers[2];
        a->pPortType = pointers[3];
        a->pPortAddress = pointers[4];
        for (int i = 0; i < 5; ++i) {
            if (pointers[i] != nullptr) WriteString(pointers[i], strings.text[i]);
        }
        FillRecord(item, q, a);
        return 0;
    }

    auto* a = static_cast<DEVICEABILITY_VER200*>(pMemManager->NewMem(sizeof(DEVICEABILITY_VER200)));
    // Starts as nulls so that the failure path can walk all five slots however far the loop got.
    char* texts[5] = {};
    bool ok = a != nullptr;
    for (int i = 0; ok && i < 5; ++i) {
        // Each string gets its own block of exactly its length plus the terminator, apart from the
        // record's block.
        texts[i] = static_cast<char*>(pMemManager->NewMem(strings.text[i].size() + 1));
        ok = texts[i] != nullptr;
        if (ok) memcpy(texts[i], strings.text[i].c_str(), strings.text[i].size() + 1);
    }
    if (!ok) {
        DbgPrintf(1, "memory allocation failed : %s", "device ability");
        // A partial result is given back as a whole, and *ability stays null because it is
        // assigned only after everything succeeded.
        for (char* t : texts) pMemManager->DeleteMem(t);
        pMemManager->DeleteMem(a);
        return -ZEPH_ALLOCATE_MEMORY_FAILED;
    }
    memset(static_cast<void*>(a), 0, sizeof *a);
    a->pVendorName = texts[0];
    a->pModelName = texts[1];
    a->pFWVersion = texts[2];
    a->pPortType = texts[3];
    a->pPortAddress = texts[4];
    FillRecord(item, q, a);
    *ability = a;
    return 0;
}
