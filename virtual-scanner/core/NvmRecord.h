// The device's non-volatile record: version 1 (132 bytes) or 2 (262 bytes), big-endian, as the
// scanner keeps it and answers reads of data type 0x69 and of the tag data types 0x100 to 0x113.
#pragma once

#include <optional>
#include <string>

#include "Bytes.h"

namespace vscan {

constexpr uint16_t kNvmDataType = 0x69;
// The classic block: 128 bytes, big-endian numbers, read with data type 0x69 and written whole with
// 0x85 (the qualifier in the command block).
constexpr int kNvmClassicVersion = 3;
constexpr size_t kNvmClassicSize = 128;

// An empty record of a version (kNvmClassicVersion: the classic block): version byte and size filled in,
// everything else 0.
Bytes NvmEmptyRecord(int version);

// Sets a member by its name ("RollerCount", "SN", ...). Numbers go in big-endian, texts are
// copied and zero-padded. An error text when the name, the value or the version does not fit.
std::optional<std::string> NvmSetMember(Bytes& record, int version, const std::string& name,
                                        const std::string& value);

// The answer to a tag read (data type 0x100 + tag - 1): control id, two header bytes, value.
// nullopt for tags the device does not keep.
std::optional<Bytes> NvmTagAnswer(const Bytes& record, int version, uint16_t dataType);

// Takes the host's write block (data type 0x85: 134 bytes for version 1, 263 for version 2) into the
// record; false when the block does not fit the record's version.
constexpr uint16_t kNvmWriteDataType = 0x85;
bool NvmApplyWrite(Bytes& record, int version, const Bytes& block);

// Takes a tag write ({0, 0, 1, length, value}) into the record; false for tags the device does not
// keep or a value of another length.
bool NvmApplyTagWrite(Bytes& record, int version, uint16_t dataType, const Bytes& block);

}  // namespace vscan
