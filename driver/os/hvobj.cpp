/*
 * Both lookups scan a constant table row by row up to an end row and return a pointer into it, so
 * callers must not free the result. They keep no state and need no object.
 */
#include "driver/os/hvobj.h"

// Codes stand here with the sign they are returned with: -2013 finds "Paper Jam", 2013 finds
// nothing. The kErrorTableEnd row must stay last, since the lookup has no other bound.
const HvErrorTableRow HVObj::ErrorTable[32] = {
    {0, "OK"},
    {-2000, "Driver Busy"},
    {-2001, "Scanner Busy"},
    {-2003, "HandShake Time Out"},
    {-2005, "Parameter Check Error"},
    {-2006, "Allocate Memory Failed"},
    {-2008, "Scanner locked"},
    {-2009, "Scanner Warm up"},
    {-2010, "Read Abort"},
    {-2013, "Paper Jam"},
    {-2044, "Staple detected"},
    {-2014, "ADF Cover Open"},
    {-2033, "Occur skew"},
    {-3101, "Multiple feed"},
    {-2018, "not find winaspi"},
    {-2019, "not find scanner"},
    {-2021, "Back to Home Position Failed"},
    {-2022, "end of page"},
    {-2023, "System error"},
    {-2024, "Write NVRAM error"},
    {-2999, "unknow error"},
    {-3003, "Flatbed DRAM Error"},
    {-3004, "ADF DRAM Error"},
    {-3005, "Flatbed Lamp Error"},
    {-3006, "ADF Lamp Error"},
    {172, "Read data time out"},
    {172, "Send data time out"},
    {-3007, "Flatbed cover open"},
    {-2015, "No paper in ADF"},
    {-60000, "EOP+Multifeed"},
    {-60001, "EOP+Blank peper"},
    {kErrorTableEnd, ""},
};

const HvMultipleErrorRow MultipleErrorTable[3] = {
    {-60000, 2, {-2022, -3101, 0, 0, 0, 0}},
    {-60001, 2, {-2022, -2039, 0, 0, 0, 0}},
    {0, 0, {0, 0, 0, 0, 0, 0}},
};

const char* HVObj::GetErrorText(int32_t code) {
    for (const HvErrorTableRow* row = ErrorTable; row->code != kErrorTableEnd; ++row) {
        if (row->code == code) return row->text;
    }
    return nullptr;
}

// A combined code of 0 finds nothing because 0 marks the end row. For -60001 the row gives -2022,
// then -2039; only the first `count` entries of `codes` are meaningful.
const HvMultipleErrorRow* HVObj::FindMultipleError(int64_t combinedCode) {
    for (const HvMultipleErrorRow* row = MultipleErrorTable; row->combinedCode != 0; ++row) {
        if (row->combinedCode == combinedCode) return row;
    }
    return nullptr;
}
