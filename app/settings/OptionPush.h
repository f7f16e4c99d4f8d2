// The scan settings as SANE options: the rows pushed before a batch, and setting one option by name.
#pragma once

#include <sane/sane.h>

#include <QByteArray>
#include <QPair>
#include <QStringList>
#include <QVector>
#include <array>

#include "ScanRecord.h"

namespace OptionPush {

using Row = QPair<QByteArray, QByteArray>;  // option name, value as text
using GammaTable = std::array<SANE_Word, 256>;

// What the scanner listed for the record's scanner-filled combo boxes, in the scanner's order.
struct DeviceLists {
    QStringList modes;    // "Color", "Gray", "Lineart"
    QStringList sources;  // "Automatic", "ADF Front", ...
};

// The rows in push order. The gamma table, when the record asks for one, is not among them.
QVector<Row> rows(const ScanRecord& record, const DeviceLists& lists);
// The multistream value for a mode's device value.
QByteArray multistreamFor(const QString& mode, bool checked);
// Entry k is (k - 128) * gamma / 100 + 128, truncated and held to 0..255.
GammaTable gammaTable(int gamma);

// Sets an option found by name in any letter case from its text; the status of the set, GOOD when
// no device is open, INVAL when there is no such option or the value doesn't fit the option.
SANE_Status setOption(SANE_Handle handle, const char* name, const char* value);
// Sets the whole "gamma-table"; INVAL when the device has none of 256 words.
SANE_Status setGammaTable(SANE_Handle handle, const GammaTable& table);
// Index of an option named so in any letter case; 0 when none. Also the status of reading the option
// count and the count (0 without an option 0 or when the read failed).
int findOption(SANE_Handle handle, const char* name, SANE_Status* countStatus = nullptr,
               SANE_Int* count = nullptr);

// Pushes every row and, for a gamma other than 100, the table; results are passed over.
void pushAll(SANE_Handle handle, const ScanRecord& record, const DeviceLists& lists, int pauseMs = 100);

}  // namespace OptionPush
