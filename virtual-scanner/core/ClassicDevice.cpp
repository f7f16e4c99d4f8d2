/*
 * Plays the device side of a SCSI-like scanner protocol from a scenario. Each exchange runs in two
 * steps: Begin records the command, picks the fault rules that match and says how much data the
 * host will send; Finish then builds the answer, lets the rules alter it and journals the result.
 * Finish relies on what Begin stored, so the two must alternate. Between exchanges the object
 * remembers the window, gamma tables, pending sense and host settings, which shape later reads.
 * Image data comes from the sheet feeder, and other reads from kept values, the scenario or
 * synthetic patterns.
 */
#include "ClassicDevice.h"

#include <algorithm>

#include "ContactSensor.h"
#include "NvmRecord.h"

namespace vscan {

namespace {

constexpr uint32_t kMaxDataPhase = 0xFFFFFF;  // the 24-bit length field
constexpr uint8_t kDataTypeBackground = 0x9B;
// The window block's option byte (header 8 + descriptor offset 63); bit 6 asks a background scan.
constexpr size_t kBackgroundScanFlag = 8 + 63;
constexpr uint8_t kDataTypeJpegTables = 0x8B;

// The length stands big-endian in command bytes 6 to 8, so 01 00 00 means 65536 bytes.
uint32_t Length24(const Cdb& cdb) {
    return static_cast<uint32_t>(GetBE(&cdb[6], 3));
}

// Sense key 5 is the SCSI key for an illegal request; asc tells which part was refused.
SenseSpec IllegalRequest(uint8_t asc) {
    SenseSpec s;
    s.key = 5;
    s.asc = asc;
    return s;
}

// Fixed-width field: short text is padded with spaces, long text is cut, and nothing is written
// past the end of the block.
void PutText(Bytes& b, size_t offset, size_t width, const std::string& text) {
    for (size_t i = 0; i < width && offset + i < b.size(); ++i)
        b[offset + i] = i < text.size() ? text[i] : ' ';
}

}  // namespace

namespace classic {

Bytes SenseData(const SenseSpec& s) {
    Bytes b(kSenseLength, 0);
    b[0] = s.responseCode;
    b[2] = s.key;
    PutBE(&b[3], 4, s.info);
    // The additional length field counts the bytes that follow byte 7.
    b[7] = static_cast<uint8_t>(kSenseLength - 8);
    b[12] = s.asc;
    b[13] = s.ascq;
    PutBE(&b[22], 3, s.width);
    PutBE(&b[25], 3, s.height);
    PutBE(&b[28], 4, s.size);
    return b;
}

// Only READ and SEND carry a data type. The -1 for other commands lies outside the byte range, so
// it cannot be mistaken for type 0, image data.
int DataType(const Cdb& cdb) {
    return cdb[0] == kRead || cdb[0] == kSend ? cdb[2] : -1;
}

Bytes DefaultInquiry(uint16_t length, const std::string& vendor, const std::string& product) {
    // At least 5 bytes, because byte 4 is written whatever length was asked. That byte counts what
    // follows it: a length of 96 gives 91.
    Bytes b(std::max<uint16_t>(length, 5), 0);
    b[0] = 0x06;  // scanner
    b[2] = 2;
    b[3] = 2;
    b[4] = static_cast<uint8_t>(std::min<size_t>(b.size() - 5, 255));
    PutText(b, 8, 8, vendor);
    PutText(b, 16, 16, product);
    PutText(b, 32, 4, "1.00");
    return b;
}

// Gives nullopt for a block shorter than 79 bytes or a geometry that is not valid; the caller then
// has no window to scan.
std::optional<WindowInfo> ParseWindow(const Bytes& block) {
    constexpr size_t kHeader = 8, kDescriptor = 71;
    if (block.size() < kHeader + kDescriptor) return std::nullopt;
    const uint8_t* d = block.data() + kHeader;
    WindowInfo w;
    w.geometry.dpi = GetBE(d + 2, 2);
    w.geometry.ydpi = GetBE(d + 4, 2);
    const uint32_t channels = d[25] == 5 ? 3 : 1;
    // A depth of 0 is read as 1 bit, which also keeps the division below from dividing by zero.
    const uint32_t bits = d[26] == 0 ? 1 : d[26];
    w.geometry.bitsPerPixel = bits * channels;
    // The low 16 bits and the high 8 bits of the line length stand apart in the descriptor. The
    // width is derived from it: 7650 bytes at 24 bits per pixel are 2550 pixels.
    const uint64_t lineBytes = GetBE(d + 45, 2) | uint64_t{d[59]} << 16;
    w.geometry.pixels = static_cast<uint32_t>(lineBytes * 8 / w.geometry.bitsPerPixel);
    uint32_t lines = static_cast<uint32_t>(GetBE(d + 47, 2) | uint32_t{d[60]} << 16);
    // The two highest 24-bit values mean that the length is not known beforehand. They become
    // 0xFFFFFFFF and must not be halved for duplex.
    const bool open = lines >= 0xFFFFFE;
    const uint8_t feeding = d[57];
    // Bit 0x10 is tested first and wins when 0x08 is set too; the flag in d[42] counts only when
    // neither is set.
    if (feeding & 0x10)
        w.scanMethod = 4;
    else if (feeding & 0x08)
        w.scanMethod = 5;
    else
        w.scanMethod = (d[42] & 0x80) ? 1 : 0;
    if (w.scanMethod == 4 && !open) lines /= 2;  // the window counts the lines of both sides
    w.geometry.lines = open ? 0xFFFFFFFF : lines;
    if (!w.geometry.Valid()) return std::nullopt;
    return w;
}

Bytes CalibrationStatus(uint32_t width, uint8_t lines, uint16_t target) {
    Bytes b(32, 0);
    // The field has 16 bits, so a larger width is held at 65535 instead of wrapping.
    PutBE(&b[0], 2, std::min<uint32_t>(width, 0xFFFF));
    b[2] = 2;
    b[3] = lines;
    b[4] = 1;     // calibration required
    b[5] = 0x01;  // colour gains as three tables
    for (int k = 0; k < 3; ++k) PutBE(&b[9 + 2 * k], 2, target);
    return b;
}

// Depends on the offset alone, so the same place always reads the same. The shifted term makes
// each 512-byte block differ from the one before: offset 0 gives 0, offset 512 gives 1.
uint8_t FlashByte(uint64_t offset) {
    return static_cast<uint8_t>(offset * 31 + (offset >> 9));
}

}  // namespace classic

ClassicDevice::ClassicDevice(const Scenario& scenario, Journal& journal)
    : scenario_(scenario), journal_(journal), rules_(scenario.rules) {
    // With another record version nvm_ stays empty, and the NVM branches in Answer and Read are
    // then passed over. In the same way feeder_ stays null without sheets, so each use of it is
    // guarded.
    if (scenario.nvmVersion == kNvmClassicVersion) nvm_ = scenario.nvm;
    for (const Bytes& r : scenario.buttonReports) interruptReports_.push_back(r);
    if (scenario.feeder.sheets > 0) feeder_ = std::make_unique<SheetFeeder>(scenario.feeder, journal);
}

// Starts an exchange. The command, plan and matching rules are stored for Finish, which works on
// the same list and does not match again.
CommandPlan ClassicDevice::Begin(const Cdb& cdb) {
    ++seq_;
    cdb_ = cdb;
    plan_ = CommandPlan{};
    active_ = rules_.Match(seq_, cdb[0], classic::DataType(cdb));
    // Any command other than a flash data read sends the flash position back to the start; reads
    // in a row continue where the last one ended.
    if (classic::DataType(cdb) != 0x6B || cdb[0] != classic::kRead) flashOffset_ = 0;
    if (cdb[0] == classic::kSetWindow || cdb[0] == classic::kSend) plan_.dataOutLength = Length24(cdb);
    std::string faults;
    // Only faults that strike before the answer are planned here. The others, such as sense,
    // status and faults in the data sent to the host, are left to Finish.
    for (const Rule* r : active_) {
        if (r->kind == FaultKind::Stall && r->phase == Phase::Command) {
            plan_.stallCommand = true;
        } else if (r->kind == FaultKind::Unplug && !r->unplugAfterData) {
            plan_.unplugAtCommand = true;
        } else if (plan_.dataOutLength > 0 && r->kind == FaultKind::Stall && r->phase == Phase::Data) {
            plan_.stallDataOut = true;
        } else if (plan_.dataOutLength > 0 && r->kind == FaultKind::Unplug) {
            // The cut cannot lie beyond the data phase: a rule for 5000 bytes on a 256-byte send
            // becomes 256. The fault is named with this clamped count, so the continue skips the
            // general naming below.
            plan_.unplugAfterOut = std::min(r->unplugAfter, plan_.dataOutLength);
            RuleSet::AddFault(faults, "unplug(after=" + std::to_string(*plan_.unplugAfterOut) + ")");
            continue;
        } else {
            continue;
        }
        RuleSet::AddFault(faults, RuleSet::FaultName(*r));
    }
    // An exchange broken at this stage is journaled at once, without data or response.
    if (plan_.stallCommand || plan_.unplugAtCommand || plan_.stallDataOut || plan_.unplugAfterOut)
        Journalize(cdb, {}, nullptr, faults);
    return plan_;
}

Bytes ClassicDevice::Inquiry(const Cdb& cdb) const {
    // The page number is in the top three bits of byte 1, so 0x20 asks for page 1. A page that the
    // scenario does not have comes back as zeros of the length asked.
    const uint8_t page = cdb[1] >> 5;
    Bytes block = scenario_.inquiry;
    if (page != 0) {
        auto it = scenario_.inquiryPages.find(page);
        block = it != scenario_.inquiryPages.end() ? it->second : Bytes{};
    }
    block.resize(cdb[4], 0);
    return block;
}

// Carries out the command and returns its data. Setting check asks Finish for a check condition;
// data returned beside it is still kept. State changes made here stay even when a fault rule later
// alters the response.
Bytes ClassicDevice::Answer(const Cdb& cdb, const Bytes& dataOut, std::optional<SenseSpec>& check) {
    switch (cdb[0]) {
        case classic::kTestUnitReady:
        case classic::kScan:
        case classic::kObjectPosition:
            return {};
        case classic::kRequestSense: {
            // Reading the sense clears it, so a second request gets the default sense. The block
            // is cut or zero-filled to the length the host allows.
            Bytes sense = classic::SenseData(pendingSense_ ? *pendingSense_ : SenseSpec{});
            pendingSense_.reset();
            sense.resize(cdb[4], 0);
            return sense;
        }
        case classic::kInquiry:
            return Inquiry(cdb);
        case classic::kMediaCheck: {
            Bytes b = scenario_.mediaCheck;
            b.resize(cdb[4], 0);
            // Byte 0 bit 0: paper in the feeder.
            if (feeder_ && !b.empty())
                b[0] = static_cast<uint8_t>((b[0] & ~1u) | (feeder_->PaperInFeeder() ? 1 : 0));
            return b;
        }
        case classic::kReserveUnit:
            reserved_ = true;
            // While a background scan is set up, reserve and release leave the feeder alone, so no
            // paper is moved.
            if (feeder_ && !backgroundScan_) check = feeder_->Reserve(0);
            return {};
        case classic::kReleaseUnit:
            reserved_ = false;
            // Control link 1 (byte 5) withdraws the paper, also a duplex sheet between its sides.
            if (feeder_ && !backgroundScan_) {
                feeder_->Release(cdb[5] == 1);
                // A media check answer held by the feeder becomes a rule, so it reaches the host
                // through the usual matching when a media check comes.
                if (auto answer = feeder_->TakeMediaCheckAnswer())
                    rules_.Add(MediaCheckRule(*answer, classic::kMediaCheck));
            }
            return {};
        case classic::kSetWindow:
            window_ = dataOut;
            // Taken from the raw block before it is parsed, so it holds even when the geometry is
            // missing or refused.
            backgroundScan_ = dataOut.size() > kBackgroundScanFlag && (dataOut[kBackgroundScanFlag] & 0x40);
            // A block without a geometry is kept; the feeder then has no window to scan.
            info_ = classic::ParseWindow(dataOut);
            if (info_ && !SensorWindow(*info_)) {
                check = IllegalRequest(0x26);  // the sensor reads whole lines only
                info_.reset();
                return {};
            }
            // Must come before SetWindowInfo, which hands info_ with its JPEG settings to the
            // feeder.
            if (info_) KeepJpegWindow(dataOut, *info_);
            if (info_ && feeder_ && !backgroundScan_) feeder_->SetWindowInfo(*info_);
            return {};
        case classic::kSend:
            // The index selects one of the three colour tables. The feeder gets the curve as well,
            // because Read does not apply gamma to an encoded stream.
            if (cdb[2] == 0x81 && cdb[5] < 3) {
                gamma_[cdb[5]] = dataOut;
                if (feeder_) feeder_->SetJpegCurve(cdb[5], dataOut);
            }
            // The host's quantisation tables (luma then chroma, 64 bytes each) for K7 JPEG.
            if (cdb[2] == kDataTypeJpegTables && feeder_ && dataOut.size() >= 128) {
                // The feeder's block has four bytes ahead of the tables, left zero here.
                Bytes block(4 + 128, 0);
                std::copy_n(dataOut.begin(), 128, block.begin() + 4);
                feeder_->SetJpegTables(block);
            }
            KeepSend(cdb, dataOut);
            if (cdb[2] == kNvmWriteDataType && !nvm_.empty()) {
                // The record is replaced as a whole or not at all; a wrong size leaves the old
                // content in place.
                if (dataOut.size() != kNvmClassicSize)
                    check = IllegalRequest(0x26);  // invalid field in parameter list
                else
                    nvm_ = dataOut;
            }
            return {};
        case classic::kRead: {
            const uint32_t length = Length24(cdb);
            if (length > kMaxDataPhase) {
                check = IllegalRequest(0x24);
                return {};
            }
            return Read(cdb, length, check);
        }
        default:
            check = IllegalRequest(0x20);  // invalid command operation code
            return {};
    }
}

// K7 JPEG (inquiry byte 129 bit 3) when the descriptor asks compression (byte 32: 2 or 3), its
// argument (byte 33) the sampling; both sides then come as two pages of one stream.
void ClassicDevice::KeepJpegWindow(const Bytes& block, WindowInfo& info) const {
    // Leaves info untouched unless the device and the descriptor both call for JPEG.
    constexpr size_t kHeader = 8;
    const bool k7 = scenario_.inquiry.size() > 129 && (scenario_.inquiry[129] & 0x08) != 0;
    if (!k7 || block.size() < kHeader + 34) return;
    const uint8_t compression = block[kHeader + 32];
    if (compression != 2 && compression != 3) return;
    info.jpeg = true;
    info.jpegVariant = block[kHeader + 33];
    info.oneStream = true;
}

// Applies only to a contact sensor at 8 or 24 bits; other windows pass. There the resolution must
// be 300 or 600 and the width exactly the sensor's, since SensorLines works on whole sensor lines.
bool ClassicDevice::SensorWindow(const WindowInfo& info) const {
    const PageGeometry& g = info.geometry;
    if (!scenario_.feeder.contactSensor || (g.bitsPerPixel != 8 && g.bitsPerPixel != 24)) return true;
    if (g.dpi != 300 && g.dpi != 600) return false;
    return g.pixels == SensorLayoutOf(scenario_.inquiry, static_cast<uint32_t>(g.dpi)).sensorPixels;
}

void ClassicDevice::SensorLines(Bytes& data) const {
    if (!scenario_.feeder.contactSensor || !info_) return;
    const PageGeometry& g = info_->geometry;
    const uint32_t bytes = g.bitsPerPixel / 8;
    if ((g.bitsPerPixel != 8 && g.bitsPerPixel != 24) || (g.dpi != 300 && g.dpi != 600)) return;
    const SensorLayout layout = SensorLayoutOf(scenario_.inquiry, static_cast<uint32_t>(g.dpi));
    if (g.pixels != layout.sensorPixels) return;
    const uint16_t method = info_->scanMethod;
    // The mirroring depends on the path: flatbed for method 0, downward for 5, and upward for the
    // rest.
    const bool mirror = method == 0   ? layout.mirrorFlatbed
                        : method == 5 ? layout.mirrorDownward
                                      : layout.mirrorUpward;
    const size_t lineBytes = size_t{g.pixels} * bytes;
    // A separate copy of the line is needed because SensorLine writes its result over the place
    // the pixels came from.
    Bytes page(lineBytes);
    // Only whole lines are converted; a shorter rest at the end of the block stays as it is.
    for (size_t at = 0; at + lineBytes <= data.size(); at += lineBytes) {
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), lineBytes, page.begin());
        SensorLine(layout, bytes, mirror, page.data(), data.data() + at);
    }
}

// The first source that fits answers: backing or feeder for image data, then the NVM record,
// values the host sent, the scenario, and the synthetic data. The result has the asked length,
// with zeros where a source is shorter.
Bytes ClassicDevice::Read(const Cdb& cdb, uint32_t length, std::optional<SenseSpec>& check) {
    Bytes b(length, 0);
    const uint8_t type = cdb[2];
    if (type == 0 && backgroundScan_) {
        // The backing at the scenario's level, through the gamma as image lines are.
        std::fill(b.begin(), b.end(), scenario_.feeder.background);
        ApplyGamma(b);
        return b;
    }
    if (type == 0 && feeder_) {
        // A check from the feeder does not end the read: the block is still converted and returned
        // with it.
        check = feeder_->Read(b);
        // The feeder's paper events in the classic codes: the end of page with a multiple feed is
        // 0x80/0x15, a jam carries its number in byte 3.
        if (check && check->asc == 0x80 && check->ascq == 0x16) check->ascq = 0x15;
        // SenseData writes info big-endian from byte 3, so the shift puts the jam number there: 7
        // becomes 0x07000000 and byte 3 reads 7.
        if (check && check->asc == 0x80 && check->ascq == 0x01)
            check->info = uint32_t{scenario_.jamNumber} << 24;
        SensorLines(b);
        // A K7 JPEG stream is sent as the device encoded it (its lines through the gamma first).
        if (!info_ || !info_->jpeg) ApplyGamma(b);
        return b;
    }
    if (type == kNvmDataType && !nvm_.empty()) {
        std::copy_n(nvm_.begin(), std::min<size_t>(length, nvm_.size()), b.begin());
        return b;
    }
    if (auto kept = KeptRead(cdb, length)) return *kept;
    auto it = scenario_.reads.find(static_cast<uint16_t>(type));
    if (it != scenario_.reads.end()) {
        // The first read of a type takes its first answer, later reads the later ones in turn (the
        // last one repeats).
        const Bytes* answer = &it->second;
        // With two later answers the reads give the first answer, later 0, later 1, and then later
        // 1 again. The count is kept per data type.
        const size_t n = readCounts_[type]++;
        auto later = scenario_.laterReads.find(static_cast<uint16_t>(type));
        if (n > 0 && later != scenario_.laterReads.end() && !later->second.empty())
            answer = &later->second[std::min(n - 1, later->second.size() - 1)];
        std::copy_n(answer->begin(), std::min<size_t>(length, answer->size()), b.begin());
        return b;
    }
    // The background raster at the scenario's level.
    if (type == kDataTypeBackground && feeder_ && feeder_->SetupRead(type, b)) return b;
    return SetupRead(type, length);
}

// The lamp (warming for the scenario's polls, then ready) and the calibration reads.
Bytes ClassicDevice::SetupRead(uint8_t dataType, uint32_t length) {
    Bytes b(length, 0);
    // Before a usable window is set there is no width to go by, so 2592 pixels are assumed.
    const uint32_t width = info_ ? info_->geometry.pixels : 2592;
    const uint8_t lines = static_cast<uint8_t>(3 * scenario_.feeder.calibrationLines);
    switch (dataType) {
        case 0xA0:
            // With lampWarm at 2, the polls answer 2, 2 and then 1. A lamp switched off answers 0
            // and does not use up a poll.
            if (!b.empty()) b[0] = lampOff_ ? 0 : lampPolls_++ < scenario_.lampWarm ? 2 : 1;
            break;
        case 0x60: {
            const Bytes status = classic::CalibrationStatus(width, lines, 240);
            std::copy_n(status.begin(), std::min<size_t>(b.size(), status.size()), b.begin());
            break;
        }
        case 0x61:
        case 0x62: {
            const uint64_t columns = dataType == 0x62 ? 3ull * width : width;
            const uint8_t white = scenario_.feeder.calibrationWhite;
            // Each sample takes two bytes: a running counter, then the level. The level varies by
            // up to 8 around white; at white 200, sample 10 of the first line gives 70 % 17 = 2,
            // thus 194. Clamping keeps a white near 0 or 255 in range.
            for (size_t i = 0; i + 1 < b.size(); i += 2) {
                const uint64_t sample = i / 2;
                const int level =
                    white + static_cast<int>((sample % columns * 7 + sample / columns * 5) % 17) - 8;
                b[i] = static_cast<uint8_t>(sample);
                b[i + 1] = static_cast<uint8_t>(std::clamp(level, 0, 255));
            }
            break;
        }
        default:
            return ServiceRead(dataType, length);
    }
    return b;
}

// Null when the host has not sent this type. The pointer refers to the stored value, so a later
// send of the same type changes what it shows.
const Bytes* ClassicDevice::Setting(uint8_t dataType) const {
    auto it = settings_.find(dataType);
    return it != settings_.end() ? &it->second : nullptr;
}

// Remembers the sends that later reads must reflect; types not listed are dropped without an
// error.
void ClassicDevice::KeepSend(const Cdb& cdb, const Bytes& dataOut) {
    const uint8_t type = cdb[2];
    const uint16_t qualifier = static_cast<uint16_t>(GetBE(&cdb[4], 2));
    switch (type) {
        case 0xA0:
            // 0 switches the lamp off; 1 (on) and 5 (dim) light it, warming again.
            if (!dataOut.empty()) {
                lampOff_ = dataOut[0] == 0;
                if (!lampOff_) lampPolls_ = 0;
            }
            // The lamp byte is also stored as a setting, like the types below.
            [[fallthrough]];
        case 0xA2:
        case 0xA8:
        case 0xA9:
            settings_[type] = dataOut;
            break;
        case 0xD2:
        case 0xB3:
            // Type and qualifier form one key, so 0xB3 with qualifier 0x0102 is kept under
            // 0xB30102 and cannot clash with 0xD2.
            keyed_[uint32_t{type} << 16 | qualifier] = dataOut;
            break;
        default:
            break;
    }
}

std::optional<Bytes> ClassicDevice::KeptRead(const Cdb& cdb, uint32_t length) const {
    const uint8_t type = cdb[2];
    // nullopt means that the type is not handled here and Read goes on. For these two types a
    // block always comes back, zeros if nothing is known.
    if (type != 0xD2 && type != 0xB3) return std::nullopt;
    const uint16_t qualifier = static_cast<uint16_t>(GetBE(&cdb[4], 2));
    const Bytes* value = nullptr;
    auto kept = keyed_.find(uint32_t{type} << 16 | qualifier);
    if (kept != keyed_.end()) {
        value = &kept->second;
    } else if (type == 0xD2) {
        auto tag = scenario_.tagReads.find(qualifier);
        if (tag != scenario_.tagReads.end()) value = &tag->second;
    }
    Bytes b(length, 0);
    if (value != nullptr) std::copy_n(value->begin(), std::min<size_t>(length, value->size()), b.begin());
    return b;
}

// Flash information and data, the calibration and raw-data formats, raw shading data, scan-to-test.
Bytes ClassicDevice::ServiceRead(uint8_t dataType, uint32_t length) {
    Bytes b(length, 0);
    // Drops a field that does not fit whole, so a short read cannot write past the block.
    auto put = [&b](size_t at, size_t width, uint64_t value) {
        if (at + width <= b.size()) PutBE(&b[at], width, value);
    };
    switch (dataType) {
        case 0x6A:
            put(6, 4, classic::kFlashSize);
            break;
        case 0x6B:
            // The position outlives the call: two reads of 256 bytes give offsets 0 to 255, then
            // 256 to 511.
            for (uint8_t& byte : b) byte = classic::FlashByte(flashOffset_++);
            break;
        case 0x70:
            put(0, 2, 5000);
            if (b.size() > 2) b[2] = 2;
            break;
        case 0x99:
            put(0, 2, classic::kRawPixels);
            break;
        case 0x9A:
            for (size_t i = 0; i < b.size(); ++i) {
                // The lines cycle through three colours, each a ramp raised by 0, 40 or 80, so a
                // shifted line or swapped colour shows in the data.
                const size_t x = i % classic::kRawPixels, colour = i / classic::kRawPixels % 3;
                b[i] = static_cast<uint8_t>(x + 40 * colour);
            }
            break;
        case 0xA8:
            put(0, 4, 36);
            break;
        case 0xA9:
            for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i);
            break;
        default:
            break;
    }
    return b;
}

// Leaves the data alone without a window or at depths other than 8 and 24 bits. A table of any
// other size than the two below, an empty one included, also changes nothing. Colour takes the
// table by i % 3, so the block must start on a pixel boundary.
void ClassicDevice::ApplyGamma(Bytes& data) const {
    if (!info_) return;
    const uint32_t bpp = info_->geometry.bitsPerPixel;
    if (bpp != 8 && bpp != 24) return;
    const int channels = bpp == 24 ? 3 : 1;
    for (size_t i = 0; i < data.size(); ++i) {
        // A gray window takes the table its single channel was sent with (the first one sent).
        const Bytes& table = channels == 3 ? gamma_[i % 3] : (!gamma_[1].empty() ? gamma_[1] : gamma_[0]);
        // 256 one-byte entries, or 512 bytes whose second byte of each pair is the value.
        if (table.size() == 256)
            data[i] = table[data[i]];
        else if (table.size() == 512)
            data[i] = table[2 * size_t{data[i]} + 1];
    }
}

// Ends the exchange that Begin opened. The regular answer is made first, so that the matching
// rules can override its data, sense or status.
Response ClassicDevice::Finish(const Bytes& dataOut) {
    const Cdb cdb = cdb_;
    Response r;
    std::optional<SenseSpec> check;
    r.data = Answer(cdb, dataOut, check);
    std::optional<uint8_t> statusByte;
    std::string faults;
    for (const Rule* rule : active_) {
        switch (rule->kind) {
            case FaultKind::Sense:
                // A sense fault on REQUEST SENSE replaces the data it returns, as a check
                // condition there would hide the very sense it reports. On other commands it
                // replaces any check the answer had.
                if (cdb[0] == classic::kRequestSense) {
                    r.data = classic::SenseData(rule->sense);
                    r.data.resize(cdb[4], 0);
                } else {
                    check = rule->sense;
                }
                break;
            case FaultKind::Status:
                statusByte = rule->statusValue;
                break;
            case FaultKind::Stall:
            case FaultKind::Unplug:
                // This call is given the fault text itself, so the continue skips the naming after
                // the switch.
                ApplyAnswerFault(*rule, plan_.dataOutLength, r, faults);
                continue;
            case FaultKind::WrongControlId:
            case FaultKind::ShortStatus:
                continue;  // the classic protocol carries no control id and a one-byte status
        }
        RuleSet::AddFault(faults, RuleSet::FaultName(*rule));
    }
    uint8_t status = classic::kStatusGood;
    if (check) {
        // Kept until the host asks for it with REQUEST SENSE; a newer check overwrites it.
        pendingSense_ = *check;
        status = classic::kStatusCheckCondition;
    }
    // A forced status wins over the check condition, but the sense stored above stays pending.
    if (statusByte) status = *statusByte;
    r.status = {status};
    // After a stalled data phase no status byte is sent.
    if (r.stallData) r.status.clear();
    Journalize(cdb, dataOut, &r, faults);
    return r;
}

// Reports leave the queue in the order they came, each cut or zero-filled to the fixed report
// length. nullopt means that none is waiting.
std::optional<Bytes> ClassicDevice::NextInterruptReport() {
    if (interruptReports_.empty()) return std::nullopt;
    Bytes report = std::move(interruptReports_.front());
    interruptReports_.pop_front();
    report.resize(classic::kButtonReportLength, 0);
    return report;
}

void ClassicDevice::QueueInterruptReport(const Bytes& report) {
    interruptReports_.push_back(report);
}

// A null r marks an exchange that ended before any response. The sequence number and planned
// length come from Begin, so this must run before the next command starts.
void ClassicDevice::Journalize(const Cdb& cdb, const Bytes& dataOut, const Response* r,
                               const std::string& fault) {
    JournalExchange(journal_, seq_, cdb, classic::kCdbLength, plan_.dataOutLength, dataOut, r, fault);
}

}  // namespace vscan
