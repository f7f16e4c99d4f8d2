// Builds the contour template table from the records' outline centres: window edges centre -/+ 10, the
// half-turned centres (99 - x, 99 - y), segment bounds 10 outside the outer edges of neighbouring windows,
// and the guard columns 0 and 21.
#include "orientation/AOContourPositionRecognition.h"

#include <algorithm>
#include <cstring>

#include "core/Memory.h"
#include "core/debug.h"

// Builds the contour templates once, on the heap, and lends them out through a numeric command.
// AOContourTemplateTable takes the module lock and works on the single AOModuleState: command 0
// builds the table if there is none, 1 frees it, and other values return the pointer as it stands.
// Building passes each outline to AOFillTemplate, which calls FillSet for the upright and the
// half-turned centres. A pointer obtained earlier is dead once command 1 has freed the table.
AOModuleState& AOModuleState::Get() {
    static AOModuleState state;
    return state;
}

namespace {

void FillSet(const int32_t* cx, const int32_t* cy, bool turned, int32_t (*rows)[22]) {
    for (int32_t c = 0; c <= 20; ++c) {
        const int32_t i = c % kAOTemplatePoints;
        rows[0][c] = cx[i] - 10;
        rows[1][c] = cx[i] + 10;
        rows[2][c] = cy[i] - 10;
        rows[3][c] = cy[i] + 10;
    }
    // The turned guards mirror the upright ones by 99 - v: -1 becomes 100, and the range -1 to 101
    // becomes -2 to 100.
    const int32_t guardWindow = turned ? 100 : -1;
    const int32_t guardLow = turned ? -2 : -1, guardHigh = turned ? 100 : 101;
    for (int32_t r = 0; r < 4; ++r) rows[r][21] = guardWindow;
    for (const int32_t c : {0, 21}) {
        rows[4][c] = rows[6][c] = guardLow;
        rows[5][c] = rows[7][c] = guardHigh;
    }
    // Neighbouring centres 30 and 50 have windows 20 to 40 and 40 to 60, so the segment runs from
    // 10 to 70.
    for (int32_t c = 1; c <= 20; ++c) {
        rows[4][c] = std::min(rows[0][c - 1], rows[0][c]) - 10;
        rows[5][c] = std::max(rows[1][c - 1], rows[1][c]) + 10;
        rows[6][c] = std::min(rows[2][c - 1], rows[2][c]) - 10;
        rows[7][c] = std::max(rows[3][c - 1], rows[3][c]) + 10;
    }
}

}  // namespace

void AOFillTemplate(const AOTemplateOutline& o, AOContourTemplate* rec) {
    rec->iWeight = o.weight;
    // The last byte is not written, so the record must arrive zeroed for a long name to end.
    std::strncpy(rec->szName, o.name, sizeof rec->szName - 1);
    int32_t x[kAOTemplatePoints], y[kAOTemplatePoints], tx[kAOTemplatePoints], ty[kAOTemplatePoints];
    for (int32_t i = 0; i < kAOTemplatePoints; ++i) {
        x[i] = o.x[i];
        y[i] = o.y[i];
        tx[i] = 99 - x[i];
        ty[i] = 99 - y[i];
    }
    FillSet(x, y, false, rec->iBounds);
    FillSet(tx, ty, true, rec->iBounds + 8);
}

long AOBuildContourTemplates(AOContourTemplate** ppTable) {
    auto* table = static_cast<AOContourTemplate*>(
        AllocateMemoryInternal(nullptr, sizeof(AOContourTemplate) * kAOTemplateCount, 0x40));
    *ppTable = table;
    if (table == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] Allocate memory failed.\n", "AOContourPositionRecognition",
             __LINE__);
        return -4001;
    }
    for (int32_t i = 0; i < kAOTemplateCount; ++i) AOFillTemplate(kAOTemplateOutlines[i], &table[i]);
    return 0;
}

AOContourTemplate* AOContourTemplateTable(int iCommand) {
    AOModuleLock lock;
    AOModuleState& s = AOModuleState::Get();
    if (iCommand == 0) {
        if (s.busy != 0 || s.table != nullptr) return s.table;
        s.busy = 1;
        // A failed build leaves the pointer null, so the next command 0 tries again.
        AOBuildContourTemplates(&s.table);
        s.busy -= 1;
        return s.table;
    }
    if (iCommand == 1) {
        if (s.busy != 0) return s.table;
        if (s.table == nullptr) return nullptr;
        s.busy = 1;
        FreeMemoryInternal(s.table);
        s.table = nullptr;
        s.busy -= 1;
        return nullptr;
    }
    return s.table;
}
