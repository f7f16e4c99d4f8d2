// Device states after sane_start that end a batch, in the order they are tested.
#pragma once

#include <sane/sane.h>

enum class DeviceState {
    NoDocs,
    LengthDetection,
    Unsupported,
    Cancelled,
    DeviceBusy,
    Inval,
    Eof,
    Jammed,
    CoverOpen,
    IoError,
    NoMem,
    AccessDenied,
    Failure,  // any other status that ends the batch; shown with its code
};

struct DeviceStateAction {
    DeviceState state;
    bool cancel;  // sane_cancel before the batch ends
};

// Driver codes the backend passes through unchanged.
inline constexpr int kDoubleFeed = 3101;
inline constexpr int kUnplugged = 2023;
// A sheet the device flags blank and sends no image of: skipped, the batch goes on.
inline constexpr int kBlankSheet = -2039;

// The device state of a sane_start status, or false when the status does not end the batch with a
// message (good, or an empty feeder after the first page).
bool deviceStateOf(int status, int pagesRead, DeviceStateAction& out);
