#include "device/models/ModelClasses.h"

#define ACL_FEATURES 9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 67, 64, 65, 28, 0
#define AD_FEATURES 9, 8, 19, 38, 12, 60, 10, 25, 29, 61, 67, 28, 63, 15, 0
#define AB_FEATURES 8, 9, 10, 12, 19, 36, 37, 48, 59, 60, 67, 68, 61, 0

const Device_Features ModelAHFeatures[] = {8, 9, 10, 12, 19, 36, 37, 48, 59, 60, 0};
const Device_Features ModelCTFeatures[] = {8, 9, 10, 12, 19, 36, 37, 48, 59, 60, 61, 62, 0};
const Device_Features ModelBLFeatures[] = {8, 9, 10, 12, 19, 36, 37, 48, 60, 61, 0};
const Device_Features ModelAH_NimbrelColorDropFeatures[] = {8, 9, 10, 12, 19, 36, 37, 48, 27, 59, 60, 0};
const Device_Features ModelACLFeatures[] = {ACL_FEATURES};
const Device_Features ModelAC_DPI200with300X200Features[] = {ACL_FEATURES};
const Device_Features ModelCYFeatures[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 67, 64, 28, 0};
const Device_Features ModelADFeatures[] = {AD_FEATURES};
const Device_Features ModelBGFeatures[] = {AD_FEATURES};
const Device_Features ModelAGFeatures[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 30, 61, 59, 67, 64, 65, 28, 0};
const Device_Features ModelBQFeatures[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 30, 61, 67, 64, 65, 28, 0};
const Device_Features ModelCELFeatures[] = {ACL_FEATURES};
const Device_Features ModelCSLFeatures[] = {ACL_FEATURES};
const Device_Features ModelCWLFeatures[] = {ACL_FEATURES};
const Device_Features ModelAAFeatures[] = {ACL_FEATURES};
const Device_Features ModelABFeatures[] = {AB_FEATURES};
const Device_Features ModelCZFeatures[] = {AB_FEATURES};
