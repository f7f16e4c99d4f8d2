/*
 * Turns a sane_start status into the state a batch ends with and whether sane_cancel is due: the
 * empty feeder and the good status are settled first, then a table is searched, and a status with
 * no row becomes Failure.
 */
#include "ScanStatus.h"

bool deviceStateOf(int status, int pagesRead, DeviceStateAction& out) {
    struct Row {
        int status;
        DeviceState state;
        bool cancel;
    };
    // Driver codes stand with both signs, so 3101 and -3101 give LengthDetection alike.
    static constexpr Row rows[] = {
        {kDoubleFeed, DeviceState::LengthDetection, false},
        {-kDoubleFeed, DeviceState::LengthDetection, false},
        {SANE_STATUS_UNSUPPORTED, DeviceState::Unsupported, false},
        {SANE_STATUS_CANCELLED, DeviceState::Cancelled, false},
        {SANE_STATUS_DEVICE_BUSY, DeviceState::DeviceBusy, true},
        {SANE_STATUS_INVAL, DeviceState::Inval, true},
        {SANE_STATUS_EOF, DeviceState::Eof, true},
        {SANE_STATUS_JAMMED, DeviceState::Jammed, true},
        {SANE_STATUS_COVER_OPEN, DeviceState::CoverOpen, true},
        {SANE_STATUS_IO_ERROR, DeviceState::IoError, false},
        {kUnplugged, DeviceState::IoError, false},
        {-kUnplugged, DeviceState::IoError, false},
        {SANE_STATUS_NO_MEM, DeviceState::NoMem, true},
        {SANE_STATUS_ACCESS_DENIED, DeviceState::AccessDenied, true},
    };
    // With pagesRead 0 this gives NoDocs; after 5 pages the same status returns false and `out`
    // stays untouched.
    if (status == SANE_STATUS_NO_DOCS) {
        if (pagesRead != 0) return false;
        out = {DeviceState::NoDocs, true};
        return true;
    }
    if (status == SANE_STATUS_GOOD) return false;
    for (const Row& r : rows) {
        if (r.status == status) {
            out = {r.state, r.cancel};
            return true;
        }
    }
    out = {DeviceState::Failure, true};
    return true;
}
