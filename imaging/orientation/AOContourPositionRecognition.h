// The contour template table: 61 glyph outlines (digits and letters of two typefaces, MICR digits), each as
// 20 tolerance windows and segment bounds in a 0..99 box, upright (rows 0..7) and half-turned (rows 8..15).
#pragma once

#include <cstdint>
#include <mutex>

constexpr int kAOTemplateCount = 61;
constexpr int kAOTemplatePoints = 20;

struct AOContourTemplate {
    int32_t iWeight;
    char szName[52];
    int32_t iBounds[16][22];
    int32_t iReserved[16][22];
};

// Weight, name and the 20 outline centres of one record.
struct AOTemplateOutline {
    int32_t weight;
    const char* name;
    uint8_t x[kAOTemplatePoints];
    uint8_t y[kAOTemplatePoints];
};
extern const AOTemplateOutline kAOTemplateOutlines[kAOTemplateCount];

// 0: the table, built on first use; 1: release it, null; other: the current pointer.
AOContourTemplate* AOContourTemplateTable(int iCommand);
long AOBuildContourTemplates(AOContourTemplate** ppTable);
// The rows of one record from its outline.
void AOFillTemplate(const AOTemplateOutline& outline, AOContourTemplate* record);

// The module's library-wide state: the table and its busy count, under the one lock that also spans a run.
class AOModuleState {
  public:
    static AOModuleState& Get();
    std::recursive_mutex& Lock() { return lock_; }
    AOContourTemplate* table = nullptr;
    int busy = 0;

  private:
    std::recursive_mutex lock_;
};

class AOModuleLock {
  public:
    AOModuleLock() : guard_(AOModuleState::Get().Lock()) {}

  private:
    std::lock_guard<std::recursive_mutex> guard_;
};
