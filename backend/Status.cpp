#include "Backend.h"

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

template <size_t N>
StatusCode Lookup(const CodeRow (&table)[N], long code) {
    for (const CodeRow& row : table) {
        if (row.code == code) return row.status;
    }
    // No SANE counterpart: the code itself reaches the frontend.
    return static_cast<StatusCode>(static_cast<int32_t>(code));
}

}  // namespace

StatusCode LLDToSaneErrorCode(long code) {
    return g_bNewHvApi ? Lookup(kHvCodes, code) : Lookup(kClassicCodes, code);
}

StatusCode GetSaneStatus(int source, long* code) {
    DBG(2, "=>GetSaneStatus()\n");
    long value = code != nullptr ? *code : 0;
    StatusCode status = SANE_STATUS_IO_ERROR;
    switch (source) {
        case ERR_TYPE_LUMETRA:
            status = static_cast<StatusCode>(static_cast<int32_t>(value));
            break;
        case ERR_TYPE_NEWAPI:
            status = LLDToSaneErrorCode(value);
            break;
        case ERR_TYPE_API:
            if (g_Lld.GetLastStatusCode != nullptr) {
                DBG(3, "=>GetLastStatusCode()\n");
                g_Lld.GetLastStatusCode(nullptr, &value);
                DBG(3, "<=GetLastStatusCode(), error_code = %ld\n", value);
            } else if (g_Lld.GetScannerStatusEx != nullptr) {
                DBG(3, "=>GetScannerStatusEx()\n");
                uint32_t raw = 0;
                g_Lld.GetScannerStatusEx(nullptr, nullptr, nullptr, &raw);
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
    static const char* const kNames[] = {
        "SANE_STATUS_GOOD",        "SANE_STATUS_UNSUPPORTED", "SANE_STATUS_CANCELLED",
        "SANE_STATUS_DEVICE_BUSY", "SANE_STATUS_INVAL",       "SANE_STATUS_EOF",
        "SANE_STATUS_JAMMED",      "SANE_STATUS_NO_DOCS",     "SANE_STATUS_COVER_OPEN",
        "SANE_STATUS_IO_ERROR",    "SANE_STATUS_NO_MEM",      "SANE_STATUS_ACCESS_DENIED",
    };
    const int index = status;
    if (index < 0 || index >= static_cast<int>(sizeof kNames / sizeof kNames[0]))
        return "SANE_STATUS_UNKNOWN";
    return kNames[index];
}
