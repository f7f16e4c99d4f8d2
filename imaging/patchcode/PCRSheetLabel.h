// The label of a patch-code sheet as cell bitmaps (100 cells per inch, 20 cells high): line 1 the word
// "Patch" (56 cells) and the label number in 8-cell digits from cell 56; line 2 a notice of 112 cells.
#pragma once

#include <cstdint>

constexpr int32_t kPcrLabelCells = 72;
constexpr int32_t kPcrNoticeCells = 112;
constexpr int32_t kPcrLabelRows = 20;

// Whether cell (column, row) of line 1 of the sheet with label `number` (1..10) is set.
bool PcrLabelCell(int32_t number, int32_t column, int32_t row);
// Whether cell (column, row) of line 2 is set.
bool PcrNoticeCell(int32_t column, int32_t row);
