// The driver's scan parameter record built from the options at job start.
#pragma once

#include "HalvyneRecords.h"

// Colour drop-out mode: the index of the option "color-dropout" in its list.
enum DropoutMode {
    HV_DROPOUT_NONE = 0,
    HV_DROPOUT_RED,
    HV_DROPOUT_GREEN,
    HV_DROPOUT_BLUE,
    HV_DROPOUT_MODE_LAST
};

// 1 with SANE_STATUS_GOOD, or 0 with SANE_STATUS_INVAL; the record is written only on success.
int BuildNewScanParameter(Halvyne_Scanner* s, SCANPARAMETER_VER200* out, color_mode mode,
                          SANE_Status* status);
int BuildScanParameter(Halvyne_Scanner* s, SCANPARAMETER* out, color_mode mode, SANE_Status* status);

source_mode GetActualSourceMode(Halvyne_Scanner* s);
int GetActualCenterAlignmentMode(Halvyne_Scanner* s);
void InitMultiStreamInternalMode(Halvyne_Scanner* s);
color_mode GetIPColorMode(Halvyne_Scanner* s);
uint8_t get_pixel_boundary(Halvyne_Scanner* s);
int GetColorDropoutMode(Halvyne_Scanner* s);
// Rounds to 1/resolution, halves away from zero.
double FloatRound(double number, int resolution);
