/*
 * Translates the codes of both driver interfaces into SANE statuses and keeps the last non-zero
 * code as text. GetSaneStatus takes a code from its caller or asks the driver for it, then hands
 * it to LLDToSaneErrorCode, which searches the table of the interface in use. Where that table has
 * no row, g_bDeviceStatusCodes decides whether the raw code travels on as the status or a standard
 * one replaces it. FrontendStatus applies the same switch to statuses on their way out.
 */
#include <cstdint>
#include <cstdio>

#include "Backend.h"
#include "driver/os/hvobj.h"

namespace {

struct CodeRow {
    long code;
    StatusCode status;
};

// Codes of the HV interface that have a SANE counterpart.
const CodeRow kHvCodes[] = {
    {0, SANE_STATUS_GOOD},
    {-2000, SANE_STATUS_DEVICE_BUSY},
    {-2001, SANE_STATUS_DEVICE_BUSY},
    {-2009, SANE_STATUS_DEVICE_BUSY},
    {-2006, SANE_STATUS_NO_MEM},
    {-2010, SANE_STATUS_CANCELLED},
    {-2013, SANE_STATUS_JAMMED},
    {-2025, SANE_STATUS_JAMMED},
    {-2014, SANE_STATUS_COVER_OPEN},
    {-2026, SANE_STATUS_COVER_OPEN},
    {-2015, SANE_STATUS_NO_DOCS},
    {-3211, SANE_STATUS_NO_DOCS},
    {-2019, SANE_STATUS_INVAL},
};

// Codes of the classic interface that have a SANE counterpart.
const CodeRow kClassicCodes[] = {
    {0, SANE_STATUS_GOOD},           {-2000, SANE_STATUS_DEVICE_BUSY}, {2000, SANE_STATUS_DEVICE_BUSY},
    {2001, SANE_STATUS_DEVICE_BUSY}, {2002, SANE_STATUS_DEVICE_BUSY},  {2009, SANE_STATUS_DEVICE_BUSY},
    {2006, SANE_STATUS_NO_MEM},      {2010, SANE_STATUS_CANCELLED},    {2013, SANE_STATUS_JAMMED},
    {2025, SANE_STATUS_JAMMED},      {2029, SANE_STATUS_JAMMED},       {3205, SANE_STATUS_JAMMED},
    {3206, SANE_STATUS_JAMMED},      {3207, SANE_STATUS_JAMMED},       {3301, SANE_STATUS_JAMMED},
    {3399, SANE_STATUS_JAMMED},      {2014, SANE_STATUS_COVER_OPEN},   {2028, SANE_STATUS_COVER_OPEN},
    {2015, SANE_STATUS_NO_DOCS},     {3211, SANE_STATUS_NO_DOCS},      {2019, SANE_STATUS_INVAL},
    {129, SANE_STATUS_INVAL},
};

// Device events that standard frontends get as a standard status where the tables above have none; any
// other code becomes SANE_STATUS_IO_ERROR. Both interfaces: the HV code and its classic counterpart.
const CodeRow kStandardCodes[] = {
    {-3101, SANE_STATUS_JAMMED},  {3101, SANE_STATUS_JAMMED},       // multiple feed
    {-60000, SANE_STATUS_JAMMED}, {-2027, SANE_STATUS_JAMMED},      // end of page with multiple feed
    {2027, SANE_STATUS_JAMMED},   {-3007, SANE_STATUS_COVER_OPEN},  // flatbed cover
    {-2005, SANE_STATUS_INVAL},   {2005, SANE_STATUS_INVAL},        // parameters refused
};

// The driver's text of a code (its own table); the blank sheet's code has none there.
const char* DriverText(long code) {
    if (code == -2039) return "Blank paper";
    // A long can be wider than 32 bits; without this test the cast could turn a large code into
    // another one and fetch its text.
    if (code < INT32_MIN || code > INT32_MAX) return nullptr;
    return HVObj::GetErrorText(static_cast<int32_t>(code));
}

// Never returns null, so the result can go straight to a %s. A classic 2013 without a text of its
// own is tried again as -2013.
const char* TextOf(long code) {
    if (const char* text = DriverText(code)) return text;
    // The classic interface's codes are mostly the HV codes without their sign.
    if (code > 0) {
        if (const char* text = DriverText(-code)) return text;
    }
    return "no text";
}

// Holds the code and its text. Success does not overwrite it, so an earlier failure stays readable
// until ClearLastDeviceStatus or the next non-zero code.
char gLastDeviceStatus[kDeviceStatusSize] = "0 OK";

// Leaves `status` untouched when no row matches, which lets Lookup try one table after another
// with the same variable.
template <size_t N>
bool Find(const CodeRow (&table)[N], long code, StatusCode* status) {
    for (const CodeRow& row : table) {
        if (row.code == code) {
            *status = row.status;
            return true;
        }
    }
    return false;
}

// The order matters: the interface's own table wins in both modes. A classic 2013 is always
// SANE_STATUS_JAMMED, while 3101, which has no row there, stays 3101 with device codes and becomes
// SANE_STATUS_JAMMED without them.
template <size_t N>
StatusCode Lookup(const CodeRow (&table)[N], long code) {
    StatusCode status = SANE_STATUS_GOOD;
    if (Find(table, code, &status)) return status;
    // No SANE counterpart: with device codes the code itself reaches the frontend.
    if (g_bDeviceStatusCodes) return static_cast<StatusCode>(static_cast<int32_t>(code));
    if (Find(kStandardCodes, code, &status)) return status;
    return SANE_STATUS_IO_ERROR;
}

}  // namespace

// Besides translating, records each non-zero code for LastDeviceStatus; the text is cut to the
// buffer's size if it is longer.
StatusCode LLDToSaneErrorCode(long code) {
    const StatusCode status = g_bNewHvApi ? Lookup(kHvCodes, code) : Lookup(kClassicCodes, code);
    if (code != 0) {
        std::snprintf(gLastDeviceStatus, sizeof gLastDeviceStatus, "%ld %s", code, TextOf(code));
        DBG(1, "device status %s: %s\n", gLastDeviceStatus, get_error_string(status));
    }
    return status;
}

const char* LastDeviceStatus() {
    return gLastDeviceStatus;
}

void ClearLastDeviceStatus() {
    std::snprintf(gLastDeviceStatus, sizeof gLastDeviceStatus, "0 %s", TextOf(0));
}

// The range test relies on the SANE statuses being consecutive from SANE_STATUS_GOOD to
// SANE_STATUS_ACCESS_DENIED. Without device codes a stray 3101 ends as SANE_STATUS_IO_ERROR.
StatusCode FrontendStatus(StatusCode status) {
    if (g_bDeviceStatusCodes || (status >= SANE_STATUS_GOOD && status <= SANE_STATUS_ACCESS_DENIED))
        return status;
    DBG(1, "status %d is no SANE status: SANE_STATUS_IO_ERROR\n", status);
    return SANE_STATUS_IO_ERROR;
}

StatusCode GetSaneStatus(int source, long* code) {
    DBG(2, "=>GetSaneStatus()\n");
    long value = code != nullptr ? *code : 0;
    StatusCode status = SANE_STATUS_IO_ERROR;
    switch (source) {
        // The value is already a status here: it is neither looked up nor recorded as the last
        // device status.
        case ERR_TYPE_LUMETRA:
            status = static_cast<StatusCode>(static_cast<int32_t>(value));
            break;
        case ERR_TYPE_NEWAPI:
            status = LLDToSaneErrorCode(value);
            break;
        case ERR_TYPE_API:
            // GetLastStatusCode is preferred and GetScannerStatusEx is the fallback. With neither,
            // the caller's value is translated, or 0 if `code` is null.
            if (g_Lld.GetLastStatusCode != nullptr) {
                DBG(3, "=>GetLastStatusCode()\n");
                g_Lld.GetLastStatusCode(nullptr, &value);
                DBG(3, "<=GetLastStatusCode(), error_code = %ld\n", value);
            } else if (g_Lld.GetScannerStatusEx != nullptr) {
                DBG(3, "=>GetScannerStatusEx()\n");
                uint64_t raw = 0;
                g_Lld.GetScannerStatusEx(nullptr, nullptr, nullptr, &raw);
                // The code sits in the low 32 bits as a signed number: 0xFFFFF830 becomes -2000.
                // Without the inner cast it would be a large positive value that matches no row.
                value = static_cast<long>(static_cast<int32_t>(raw));
                DBG(3, "<=GetScannerStatusEx(), error_code = %ld\n", value);
            }
            status = LLDToSaneErrorCode(value);
            if (code != nullptr) *code = value;
            break;
        default:
            break;
    }
    DBG(2, "<=GetSaneStatus(), status = %s\n", get_error_string(status));
    return status;
}

const char* get_error_string(StatusCode status) {
    // Indexed by the status value, so the names must stay in the order of the SANE enumeration.
    static const char* const kNames[] = {
        "SANE_STATUS_GOOD",        "SANE_STATUS_UNSUPPORTED", "SANE_STATUS_CANCELLED",
        "SANE_STATUS_DEVICE_BUSY", "SANE_STATUS_INVAL",       "SANE_STATUS_EOF",
        "SANE_STATUS_JAMMED",      "SANE_STATUS_NO_DOCS",     "SANE_STATUS_COVER_OPEN",
        "SANE_STATUS_IO_ERROR",    "SANE_STATUS_NO_MEM",      "SANE_STATUS_ACCESS_DENIED",
    };
    // Raw device codes such as -2000 or 3101 can arrive here as a status, hence the test at both
    // ends.
    const int index = status;
    if (index < 0 || index >= static_cast<int>(sizeof kNames / sizeof kNames[0]))
        return "SANE_STATUS_UNKNOWN";
    return kNames[index];
}
