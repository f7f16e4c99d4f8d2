// What the dialog takes over from an open scanner: its value lists, ranges and current values, made
// into the settings a first open starts from.
#pragma once

#include <sane/sane.h>

#include <QMap>
#include <QString>
#include <QStringList>

#include "OptionPush.h"
#include "ScanRecord.h"

// A range constraint as the dialog's controls take it; fixed-point bounds are already divided.
struct OptionRange {
    double min = 0, max = 0, quant = 0;
};

struct DeviceState {
    OptionPush::DeviceLists lists;
    QMap<QString, OptionRange> ranges;  // by option name in lower case
    QStringList rotations, orientations, backgrounds, backgroundSettings;
    QStringList pageSizes;  // labels of the paper-size list, "无" first
    double maxLength = 0;   // greatest page length, mm
    QString serialInfo;
    QString counterInfo;
    bool read = false;  // false: the device offered no options
};

namespace DeviceRead {

// The paper-size labels for a scanner whose greatest width is maxWidth mm.
QStringList pageSizes(double maxWidth);
// Reads the device and returns base with every key the device decides set; also sets the
// globals roller_count_option and padscan_count_option.
ScanRecord apply(SANE_Handle handle, const ScanRecord& base, DeviceState& state);

// The counter lines refreshed from the options found at open; a counter shows only when its index is
// set and its read succeeds. ioError is set when a read reports SANE_STATUS_IO_ERROR.
QString counterInfo(SANE_Handle handle, bool* ioError);

}  // namespace DeviceRead
