#include "ResetConfFuzz.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driver/log/dbg.h"

int HvResetConfFuzzOne(const uint8_t* data, size_t size) {
    // A copy of its own: the stream must not read past the input.
    std::vector<uint8_t> copy(data, data + size);
    FILE* file = fmemopen(copy.empty() ? nullptr : copy.data(), copy.size(), "r");
    if (file == nullptr) return 0;
    UsbResetConfiguration conf;
    conf.dwResetUSB = conf.dwResetUSBTimeout = 7;
    const bool ok = ParseUsbResetConfiguration(file, &conf);
    fclose(file);
    if (!ok && (conf.dwResetUSB != 0 || conf.dwResetUSBTimeout != 0)) abort();
    return ok ? 1 : 0;
}
