/*
 * Defines the one control id that all callers share, initially 0.
 */
#include "CScannerManager.h"

uint16_t CScannerManager::CtrlID = 0;
