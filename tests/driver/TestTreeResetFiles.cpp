// Linked into a test-only copy of a driver library: its start reads the USB reset configuration
// ("HVLLD.conf") from the two files of the test tree in place of the installed ones, and the debug
// configuration that switches its log on from there too.
#include "driver/log/dbg.h"

namespace {

__attribute__((constructor)) void ReadResetFilesOfTheTestTree() {
    DbgSetResetConfigurationPaths(ORLIX_TEST_HVLLD_CONF, ORLIX_TEST_HVLLD_CONF_FALLBACK);
    DbgSetConfigurationPath(ORLIX_TEST_DEBUG_CONF);
}

}  // namespace
