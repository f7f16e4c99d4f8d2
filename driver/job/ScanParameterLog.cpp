/*
 * Writes a scan parameter record to the debug log, one member per line at level 1. The members are
 * first gathered into a table of names and values widened to long, and one loop then pads and
 * prints each through LogLine, so the order of the table is the order of the log.
 */
#include "job/ScanParameterLog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "log/dbg.h"

namespace {

void LogLine(const char* prefix, const char* name, long value, bool hex) {
    std::string line = std::string(prefix) + name;
    // The length is cast to int so that a long name gives a negative number instead of wrapping:
    // Left (4) gets 4 spaces, while BytesPerLine (12) gives -4, which is raised to 1.
    line.append(static_cast<size_t>(std::max(1, 8 - static_cast<int>(strlen(name)))), ' ');
    if (hex) {
        DbgPrintf(1, "%s= 0x%08lX", line.c_str(), static_cast<unsigned long>(value));
    } else {
        // Where long has 32 bits, a LineNum of 0xFFFFFFFF is printed as -1.
        DbgPrintf(1, "%s= %li", line.c_str(), value);
    }
}

}  // namespace

void LogScanParameterMembers(const char* prefix, const SCANPARAMETER_VER200& p, bool callerNotes) {
    const struct {
        const char* name;
        long value;
    } fields[] = {
        {"Size", p.Size},
        {"BaseRes", p.BaseRes},
        {"Left", static_cast<long>(p.Left)},
        {"Top", static_cast<long>(p.Top)},
        {"Width", static_cast<long>(p.Width)},
        {"Length", static_cast<long>(p.Length)},
        {"XRes", p.XRes},
        {"YRes", p.YRes},
        {"PixelNum", static_cast<long>(p.PixelNum)},
        {"LineNum", static_cast<long>(p.LineNum)},
        {"BytesPerLine", static_cast<long>(p.BytesPerLine)},
        {"ScanMode", static_cast<long>(p.ScanMode)},
        {"ScanMethod", p.ScanMethod},
        {"Compression", p.Compression},
        {"BitsPerPixel", p.BitsPerPixel},
        {"SpeedMode", p.SpeedMode},
        {"Contrast", p.Contrast},
        {"Brightness", p.Brightness},
        {"DitherIndex", p.DitherIndex},
        {"Highlight", p.Highlight},
        {"Shadow", p.Shadow},
        {"ColorFilter", p.ColorFilter},
        {"Invert", p.Invert},
        {"CtrlMode", p.CtrlMode},
        {"CacheMode", p.CacheMode},
        {"CacheSize", static_cast<long>(p.CacheSize)},
        {"JobPages", static_cast<long>(p.JobPages)},
        {"DetectFeedLength", static_cast<long>(p.DetectFeedLength)},
        {"byBackgroundLines", p.byBackgroundLines},
        {"Threshold", p.Threshold},
        {"TuneScanLengthBottom", p.TuneScanLengthBottom},
        {"TuneScanLengthTop", p.TuneScanLengthTop},
        {"TuneScanLengthLeft", p.TuneScanLengthLeft},
        {"TuneScanLengthRight", p.TuneScanLengthRight},
        {"ExtParam0", static_cast<long>(p.ExtParam0)},
        {"ExtParam1", static_cast<long>(p.ExtParam1)},
        {"ExtParam2", static_cast<long>(p.ExtParam2)},
        {"ExtParam3", static_cast<long>(p.ExtParam3)},
        {"ExtParam4", static_cast<long>(p.ExtParam4)},
    };
    for (const auto& f : fields) {
        // The first 8 characters match ExtParam0 to ExtParam4, which hold bit fields.
        LogLine(prefix, f.name, f.value, callerNotes && strncmp(f.name, "ExtParam", 8) == 0);
        // The notes hang on the member's name, so renaming this table entry would drop them from
        // the log.
        if (callerNotes && strcmp(f.name, "CtrlMode") == 0) {
            DbgPrintf(1, "\t\t\t// Bit 2 : 0-off , 1-continuous");
            DbgPrintf(1, "\t\t\t// Bit 1 : 0-to EOP , 1-fix");
            DbgPrintf(1, "\t\t\t// Bit 0 : 0-batch , 1-page");
        }
    }
}
