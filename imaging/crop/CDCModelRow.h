// One row of the crop engine's model table.
#pragma once

#include <cstdint>

struct CDCModelRow {
    uint16_t vid;
    uint16_t pid;
    int series;  // 0: none
    int group;   // model group 1..5, 0: none
};
