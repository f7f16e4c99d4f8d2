#include "device/CScannerManager.h"

uint16_t CScannerManager::CtrlID = 0;
