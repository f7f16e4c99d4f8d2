// The classic model classes (one row each): base, feature list, initial values and the small answers
// they replace, and CModel, the object of one row. Rules a row leaves to its base are looked up along
// the base chain; every row keeps its own numbers.
#include "driver-classic/device/models/ModelCatalogue.h"

#include <array>
#include <cstring>
#include <new>
#include <utility>

#include "driver/log/dbg.h"

namespace classic {

namespace {

// Holds the table of model classes and answers a scanner object's questions from its row.
// FactoryOf finds a row by name and returns a function that creates a CModel for it; the
// constructor hands the feature list to CScanner and then loads the row's starting values. Later
// calls such as GetTransferSize or GetLineBoundary resolve a rule by walking from the row through
// its bases until one gives an answer, then switch on it, with CScanner as the fallback.
// DerivesFrom and Sensor use the same walk, and the family rules in the other files depend on
// them.
const Device_Features kCModelACList[] = {9, 17, 10, 11, 13, 26, 30, 20, 29, 16, 66, 0};
// Every list ends with 0. Only a pointer is passed on, without a length, so a list must keep that
// last entry.
const Device_Features kCModelAEList[] = {9, 17, 10, 11, 13, 26, 30, 16, 20, 29, 66, 61, 0};
// The lists for CModelAC, CModelAE and CModelAF are the ones that hold 66, the feature their JPEG
// rule tests before it switches the device to a JPEG scan mode.
const Device_Features kCModelAFList[] = {9, 17, 10, 11, 13, 26, 30, 16, 20, 29, 66, 61, 0};
const Device_Features kCModelAIList[] = {9, 17, 10, 11, 13, 23, 27, 29, 15, 30, 16, 20, 25, 31, 0};
// Lists are not merged with the base's. CModelAJ is based on CModelAI, yet its list leaves out 23,
// 25 and 27 and has 26 instead.
const Device_Features kCModelAJList[] = {9, 17, 10, 11, 13, 26, 29, 15, 30, 16, 20, 31, 0};
const Device_Features kCModelAKList[] = {9, 17, 10, 11, 13, 26, 30, 16, 20, 31, 0};
const Device_Features kCModelALList[] = {9, 10, 11, 13, 30, 17, 31, 20, 37, 38, 40, 0};
const Device_Features kCModelAMList[] = {9, 10, 11, 13, 30, 17, 31, 20, 37, 38, 40, 0};
const Device_Features kCModelANList[] = {9, 10, 11, 13, 30, 17, 31, 20, 37, 38, 40, 0};
const Device_Features kCModelAOList[] = {9, 10, 11, 13, 16, 17, 20, 37, 38, 50, 51, 53, 40, 0};
// The CModelAO list without 40. Both classes are based on CModelBC, and this list has the same
// entries as that base's.
const Device_Features kCModelAO_600WITH300List[] = {9, 10, 11, 13, 16, 17, 20, 37, 38, 50, 51, 53, 0};
const Device_Features kCModelAPList[] = {9, 10, 11, 13, 30, 17, 31, 20, 37, 38, 40, 0};
const Device_Features kCModelAQList[] = {9, 17, 10, 11, 13, 26, 29, 15, 30, 16, 20, 31, 0};
const Device_Features kCModelARList[] = {8, 19, 10, 13, 9, 0};
const Device_Features kCModelASList[] = {1, 2, 3, 4, 6, 8, 9, 10, 11, 13, 14, 16, 17, 18, 24, 33, 0};
const Device_Features kCModelATList[] = {1, 2, 3, 4, 6, 9, 10, 11, 13, 16, 17, 18, 40, 20, 47, 48, 24, 33, 0};
const Device_Features kCModelAUList[] = {9, 10, 11, 13, 16, 17, 20, 37, 38, 50, 0};
const Device_Features kCModelAVList[] = {9, 10, 11, 13, 16, 17, 20, 37, 38, 50, 47, 48, 0};
const Device_Features kCModelAWList[] = {9, 17, 10, 11, 13, 26, 29, 15, 30, 16, 20, 31, 0};
const Device_Features kCModelAXList[] = {7, 8, 10, 13, 9, 0};
const Device_Features kCModelAYList[] = {1, 2, 3, 4, 6, 9, 10, 11, 13, 14, 16, 17, 18, 24, 33, 0};
const Device_Features kCModelAZList[] = {1, 2, 3, 4, 6, 9, 10, 11, 13, 14, 16, 17, 18, 24, 33, 0};
const Device_Features kCModelBAList[] = {7, 8, 9, 10, 13, 0};
const Device_Features kCModelBBList[] = {9, 17, 10, 11, 13, 26, 29, 30, 16, 20, 0};
const Device_Features kCModelBCList[] = {9, 10, 11, 13, 16, 17, 20, 37, 38, 50, 51, 53, 0};
const Device_Features kCModelBDList[] = {9, 10, 11, 13, 16, 17, 20, 37, 38, 50, 47, 51, 53, 0};
const Device_Features kCModelBEList[] = {7, 9, 10, 11, 13, 14, 16, 17, 18, 0};
const Device_Features kCModelBFList[] = {7, 9, 10, 11, 13, 14, 16, 17, 18, 0};
const Device_Features kCModelBHList[] = {9, 10, 11, 13, 16, 17, 30, 20, 37, 38, 49, 50, 61, 0};
// Same entries as kCModelBHList, written out again because a derived row gets nothing from its
// base's list.
const Device_Features kCModelBIList[] = {9, 10, 11, 13, 16, 17, 30, 20, 37, 38, 49, 50, 61, 0};
const Device_Features kCModelBJList[] = {9, 10, 11, 13, 30, 17, 36, 31, 20, 37, 38, 40, 61, 0};
const Device_Features kCModelBKList[] = {9, 10, 11, 13, 30, 17, 31, 20, 37, 38, 40, 0};
const Device_Features kCModelBMList[] = {9, 17, 10, 11, 13, 26, 29, 15, 30, 16, 20, 31, 0};
const Device_Features kCModelBNList[] = {9, 10, 11, 13, 30, 17, 31, 20, 37, 38, 40, 0};
const Device_Features kCModelBPList[] = {9, 17, 10, 11, 13, 26, 30, 16, 20, 31, 0};
const Device_Features kCModelBSList[] = {9, 10, 11, 13, 30, 16, 17, 31, 20, 37, 38, 40, 61, 0};
const Device_Features kCModelBTList[] = {9, 10, 11, 13, 30, 17, 36, 31, 20, 37, 38, 40, 61, 0};
const Device_Features kCModelBUList[] = {9, 10, 11, 13, 30, 16, 17, 31, 20, 37, 38, 40, 0};
const Device_Features kCModelBVList[] = {9, 10, 11, 13, 30, 17, 36, 31, 20, 37, 38, 40, 61, 0};
const Device_Features kCModelBWList[] = {9, 10, 11, 13, 16, 17, 20, 37, 38, 50, 36, 0};
const Device_Features kCModelBXList[] = {9, 10, 11, 13, 16, 17, 20, 37, 38, 50, 51, 53, 36, 0};
const Device_Features kCModelBYList[] = {9, 10, 11, 13, 16, 17, 20, 37, 38, 50, 51, 53, 39, 36, 61, 0};
const Device_Features kCModelBZList[] = {9, 10, 11, 13, 16, 17, 20, 37, 38, 36, 0};
const Device_Features kCModelCAList[] = {9, 10, 11, 13, 16, 17, 30, 20, 37, 38, 49, 50, 0};
const Device_Features kCModelCBList[] = {9, 10, 11, 13, 16, 17, 31, 20, 37, 38, 50, 51, 53, 44, 61, 0};
// The CModelBI list plus 39; a feature added to a base has to be added to each derived list that
// needs it.
const Device_Features kCModelCCList[] = {9, 10, 11, 13, 16, 17, 30, 20, 37, 38, 49, 50, 61, 39, 0};
const Device_Features kCModelCDList[] = {9, 10, 11, 13, 16, 17, 20, 37, 38, 50, 51, 53, 40, 61, 39, 0};
const Device_Features kCModelCGList[] = {8, 10, 13, 42, 43, 40, 44, 45, 46, 54, 0};
const Device_Features kCModelCHList[] = {9, 10, 11, 13, 16, 17, 20, 37, 38, 49, 50, 0};
const Device_Features kCModelCIList[] = {9, 10, 11, 13, 16, 17, 30, 20, 37, 38, 49, 50, 0};
const Device_Features kCModelCJList[] = {10, 11, 13, 17, 0};
const Device_Features kCModelCKList[] = {9, 10, 11, 13, 16, 17, 20, 37, 38, 49, 50, 51, 53, 0};
const Device_Features kCModelCMList[] = {9, 10, 11, 13, 30, 17, 57, 20, 37, 38, 40, 56, 63, 64, 0};
const Device_Features kCModelCNList[] = {9, 10, 11, 13, 30, 17, 57, 20, 37, 38, 40, 56, 63, 61, 65, 0};
const Device_Features kCModelCOList[] = {8, 10, 13, 42, 43, 40, 44, 45, 46, 54, 59, 60, 0};
const Device_Features kCModelCPList[] = {8, 9, 10, 13, 42, 43, 40, 44, 45, 46, 54, 59, 60, 0};
const Device_Features kCModelCQList[] = {9, 10, 11, 13, 16, 17, 20, 37, 38, 50, 51, 52, 0};
const Device_Features kCModelCUList[] = {9, 17, 10, 11, 13, 26, 29, 15, 30, 16, 20, 31, 0};
const Device_Features kCNetworkMFPList[] = {8, 10, 13, 42, 43, 40, 44, 45, 46, 54, 55, 0};
const Device_Features kModelBRList[] = {1, 2, 3, 4, 6, 8, 9, 10, 11, 13, 14, 16, 17, 18, 39, 24, 33, 36, 0};
const Device_Features kModelCFList[] = {8, 9, 10, 11, 13, 14, 16, 17, 18, 39, 36, 0};
const Device_Features kModelCRList[] = {9, 17, 10, 11, 13, 23, 27, 29, 15, 30, 16, 20, 25, 31, 0};

}  // namespace

// Rows are filled by position, so their columns must keep the order of ModelClass's members. A row
// with a null base states every rule itself; derived rows put Inherit or 0xFF where the base
// should answer and replace single columns, as CModelAV does with cancel level 3. Features,
// transfer size, quality mode and duplex mode are read from the row itself, so derived rows repeat
// them. Bases are found by name, so a row may stand before its base, as CModelAO does before
// CModelBC. A chain of bases must end in a null base, or the walks below would not stop.
const ModelClass kModelClasses[] = {
    {"CModelAC", nullptr, "CModelACFeatures", kCModelACList,
     kOpImageProcessVariable | kOpLineBoundary | kOpDeMuxDuplexInformation | kOpDuplexMode |
         kOpNewScanParameter | kOpImageVariables | kOpBackgroundVariables,
     true, 0x40000, true, 0, false, LineRule::Base, DuplexRule::JpegOrZero, DeMuxRule::OneLine, 0, 1,
     TransferRule::Base, ConfigKey::None, SensorSwitches::None},
    {"CModelAE", nullptr, "CModelAEFeatures", kCModelAEList,
     kOpImageProcessVariable | kOpLineBoundary | kOpDeMuxDuplexInformation | kOpDuplexMode |
         kOpNewScanParameter | kOpImageVariables | kOpBackgroundVariables,
     true, 0x40000, true, 0, false, LineRule::Base, DuplexRule::JpegOrZero, DeMuxRule::OneLine, 0, 1,
     TransferRule::Base, ConfigKey::None, SensorSwitches::None},
    {"CModelAF", nullptr, "CModelAFFeatures", kCModelAFList,
     kOpImageProcessVariable | kOpLineBoundary | kOpDeMuxDuplexInformation | kOpDuplexMode |
         kOpNewScanParameter | kOpImageVariables | kOpBackgroundVariables,
     true, 0x40000, true, 0, false, LineRule::Base, DuplexRule::JpegOrZero, DeMuxRule::OneLine, 0, 1,
     TransferRule::Base, ConfigKey::None, SensorSwitches::None},
    {"CModelAI", nullptr, "ModelAIFeatures", kCModelAIList,
     kOpImageProcessVariable | kOpLineBoundary | kOpDeMuxDuplexInformation | kOpNewScanParameter |
         kOpImageVariables,
     true, 0x10000, true, 1, false, LineRule::Fixed16, DuplexRule::Base, DeMuxRule::OneLine, 0, 1,
     TransferRule::Base, ConfigKey::None, SensorSwitches::None},
    {"CModelAJ", "CModelAI", "ModelAJFeatures", kCModelAJList, 0, false, 0x10000, true, 1, false,
     LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF, TransferRule::Inherit,
     ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelAK", nullptr, "CModelAKFeatures", kCModelAKList,
     kOpImageProcessVariable | kOpLineBoundary | kOpDeMuxDuplexInformation | kOpDuplexMode |
         kOpNewScanParameter | kOpImageVariables,
     true, 0x10000, true, 0, false, LineRule::Base, DuplexRule::JpegOrZero, DeMuxRule::OneLine, 0, 1,
     TransferRule::Base, ConfigKey::None, SensorSwitches::None},
    {"CModelAL", nullptr, "ModelALFeatures", kCModelALList,
     kOpImageProcessVariable | kOpTransferSize | kOpLineBoundary | kOpDeMuxDuplexInformation | kOpDuplexMode |
         kOpFlashRAMCCDType | kOpNewScanParameter | kOpImageVariables | kOpBackgroundVariables,
     true, 0x300000, false, 3, false, LineRule::Sensor, DuplexRule::JpegOrThree, DeMuxRule::InquiryInterlace,
     3, 1, TransferRule::ConfigOverride, ConfigKey::Override, SensorSwitches::None},
    {"CModelAM", nullptr, "ModelAMFeatures", kCModelAMList,
     kOpImageProcessVariable | kOpTransferSize | kOpLineBoundary | kOpDeMuxDuplexInformation | kOpDuplexMode |
         kOpFlashRAMCCDType | kOpNewScanParameter | kOpImageVariables | kOpBackgroundVariables,
     true, 0x300000, false, 3, false, LineRule::Sensor, DuplexRule::JpegOrThree, DeMuxRule::InquiryInterlace,
     3, 1, TransferRule::ConfigOverride, ConfigKey::Override, SensorSwitches::None},
    {"CModelAN", "CModelAM", "ModelANFeatures", kCModelANList, kOpNewScanParameter, true, 0x300000, false, 3,
     false, LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF, TransferRule::Inherit,
     ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelAO", "CModelBC", "ModelAOFeatures", kCModelAOList, 0, true, 0x40000, true, 3, true,
     LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF, TransferRule::Inherit,
     ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelAO_600WITH300", "CModelBC", "ModelAO_600WITH300Features", kCModelAO_600WITH300List,
     kOpNewScanParameter, false, 0x40000, true, 3, false, LineRule::Inherit, DuplexRule::Inherit,
     DeMuxRule::Inherit, 0xFF, 0xFF, TransferRule::Inherit, ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelAP", nullptr, "ModelAPFeatures", kCModelAPList,
     kOpImageProcessVariable | kOpTransferSize | kOpLineBoundary | kOpDeMuxDuplexInformation | kOpDuplexMode |
         kOpFlashRAMCCDType | kOpNewScanParameter | kOpImageVariables | kOpBackgroundVariables,
     true, 0x300000, false, 3, false, LineRule::Sensor, DuplexRule::JpegOrThree, DeMuxRule::InquiryInterlace,
     3, 1, TransferRule::ConfigOverride, ConfigKey::Override, SensorSwitches::None},
    {"CModelAQ", "CModelAI", "CModelAQ::Features", kCModelAQList, kOpNewScanParameter | kOpImageVariables,
     false, 0x10000, true, 1, false, LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF,
     TransferRule::Inherit, ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelAR", nullptr, "ModelARFeatures", kCModelARList, 0, false, 0x40000, true, 0, false, LineRule::Base,
     DuplexRule::Base, DeMuxRule::Base, 0, 1, TransferRule::Base, ConfigKey::None, SensorSwitches::None},
    {"CModelAS", nullptr, "ModelASFeatures", kCModelASList, 0, false, 0x80000, true, 0, false, LineRule::Base,
     DuplexRule::Base, DeMuxRule::Base, 0, 1, TransferRule::Base, ConfigKey::None, SensorSwitches::None},
    {"CModelAT", nullptr, "ModelATFeatures", kCModelATList, kOpEndorserErrorCancelLevel, false, 0x80000, true,
     0, false, LineRule::Base, DuplexRule::Base, DeMuxRule::Base, 0, 3, TransferRule::Base, ConfigKey::None,
     SensorSwitches::None},
    {"CModelAU", "CModelBC", "ModelAUFeatures", kCModelAUList, 0, false, 0x40000, true, 3, true,
     LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF, TransferRule::Inherit,
     ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelAV", "CModelBC", "ModelAVFeatures", kCModelAVList, kOpEndorserErrorCancelLevel, false, 0x40000,
     true, 3, false, LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 3,
     TransferRule::Inherit, ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelAW", "CModelAI", "CModelAW::Features", kCModelAWList, kOpNewScanParameter | kOpImageVariables,
     false, 0x10000, true, 1, false, LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF,
     TransferRule::Inherit, ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelAX", nullptr, "ModelAXFeatures", kCModelAXList, kOpNewScanParameter, false, 0x40000, true, 0,
     false, LineRule::Base, DuplexRule::Base, DeMuxRule::Base, 0, 1, TransferRule::Base, ConfigKey::None,
     SensorSwitches::None},
    {"CModelAY", nullptr, "ModelAYFeatures", kCModelAYList, 0, false, 0x80000, true, 0, false, LineRule::Base,
     DuplexRule::Base, DeMuxRule::Base, 0, 1, TransferRule::Base, ConfigKey::None, SensorSwitches::None},
    {"CModelAZ", nullptr, "ModelAZFeatures", kCModelAZList, kOpNewScanParameter, false, 0x80000, true, 0,
     false, LineRule::Base, DuplexRule::Base, DeMuxRule::Base, 0, 1, TransferRule::Base, ConfigKey::None,
     SensorSwitches::None},
    {"CModelBA", nullptr, "ModelBAFeatures", kCModelBAList, 0, false, 0x40000, true, 0, false, LineRule::Base,
     DuplexRule::Base, DeMuxRule::Base, 0, 1, TransferRule::Base, ConfigKey::None, SensorSwitches::None},
    {"CModelBB", "CModelAI", "CModelBB::Features", kCModelBBList, kOpNewScanParameter | kOpImageVariables,
     false, 0x10000, true, 1, false, LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF,
     TransferRule::Inherit, ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelBC", nullptr, "ModelBCFeatures", kCModelBCList,
     kOpLineBoundary | kOpDeMuxDuplexInformation | kOpDuplexMode | kOpFlashRAMCCDType |
         kOpEndorserErrorCancelLevel | kOpNewScanParameter,
     true, 0x40000, false, 3, false, LineRule::Duplex, DuplexRule::JpegOrThree, DeMuxRule::InquiryInterlace,
     3, 1, TransferRule::Base, ConfigKey::None, SensorSwitches::None},
    {"CModelBD", nullptr, "ModelBDFeatures", kCModelBDList,
     kOpLineBoundary | kOpDeMuxDuplexInformation | kOpDuplexMode | kOpFlashRAMCCDType | kOpNewScanParameter,
     true, 0x40000, false, 3, false, LineRule::Duplex, DuplexRule::JpegOrThree, DeMuxRule::InquiryInterlace,
     3, 1, TransferRule::Base, ConfigKey::None, SensorSwitches::None},
    {"CModelBE", nullptr, "ModelBEFeatures", kCModelBEList, 0, false, 0x200000, true, 0, false,
     LineRule::Base, DuplexRule::Base, DeMuxRule::Base, 0, 1, TransferRule::Base, ConfigKey::None,
     SensorSwitches::None},
    {"CModelBF", nullptr, "ModelBFFeatures", kCModelBFList, kOpNewScanParameter, false, 0x80000, true, 0,
     false, LineRule::Base, DuplexRule::Base, DeMuxRule::Base, 0, 1, TransferRule::Base, ConfigKey::None,
     SensorSwitches::None},
    {"CModelBH", "CModelBC", "ModelBHFeatures", kCModelBHList, kOpNewScanParameter | kOpImageVariables, true,
     0x40000, true, 3, false, LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF,
     TransferRule::Inherit, ConfigKey::Inherit, SensorSwitches::ModelBH},
    {"CModelBI", "CModelBH", "ModelBIFeatures", kCModelBIList, kOpImageProcessVariable | kOpImageVariables,
     true, 0x40000, true, 3, false, LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF,
     TransferRule::Inherit, ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelBJ", "CModelAL", "ModelBJFeatures", kCModelBJList, 0, false, 0x300000, false, 3, false,
     LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF, TransferRule::Inherit,
     ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelBK", "CModelAM", "ModelBKFeatures", kCModelBKList, kOpNewScanParameter, true, 0x300000, false, 3,
     false, LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF, TransferRule::Inherit,
     ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelBM", "CModelAI", "CModelBM::Features", kCModelBMList, kOpNewScanParameter | kOpImageVariables,
     false, 0x10000, true, 1, false, LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF,
     TransferRule::Inherit, ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelBN", "CModelAN", "ModelBNFeatures", kCModelBNList, kOpNewScanParameter, true, 0x300000, false, 3,
     false, LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF, TransferRule::Inherit,
     ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelBP", "CModelAK", "CModelBPFeatures", kCModelBPList,
     kOpAdjustSendingGammaTable | kOpVirtualDestructor, true, 0x10000, true, 0, false, LineRule::Inherit,
     DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF, TransferRule::Inherit, ConfigKey::Inherit,
     SensorSwitches::Inherit},
    {"CModelBS", nullptr, "ModelBSFeatures", kCModelBSList,
     kOpImageProcessVariable | kOpTransferSize | kOpLineBoundary | kOpDeMuxDuplexInformation | kOpDuplexMode |
         kOpFlashRAMCCDType | kOpAdjustSendingGammaTable | kOpNewScanParameter | kOpImageVariables |
         kOpBackgroundVariables,
     true, 0x300000, false, 3, false, LineRule::Sensor, DuplexRule::JpegOrThree, DeMuxRule::InquiryInterlace,
     3, 1, TransferRule::ConfigOverride, ConfigKey::Override, SensorSwitches::None},
    {"CModelBT", "CModelAL", "ModelBTFeatures", kCModelBTList, kOpAdjustSendingGammaTable, false, 0x300000,
     false, 3, false, LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF,
     TransferRule::Inherit, ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelBU", "CModelAP", "ModelBUFeatures", kCModelBUList,
     kOpTransferSize | kOpAdjustSendingGammaTable | kOpVirtualDestructor, true, 0x300000, false, 3, false,
     LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF, TransferRule::JpegOwn,
     ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelBV", "CModelAP", "ModelBVFeatures", kCModelBVList, kOpAdjustSendingGammaTable, false, 0x300000,
     false, 3, false, LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF,
     TransferRule::Inherit, ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelBW", "CModelBC", "ModelBWFeatures", kCModelBWList, kOpAdjustSendingGammaTable, false, 0x40000,
     true, 3, false, LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF,
     TransferRule::Inherit, ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelBX", nullptr, "ModelBXFeatures", kCModelBXList,
     kOpLineBoundary | kOpDeMuxDuplexInformation | kOpDuplexMode | kOpFlashRAMCCDType |
         kOpAdjustSendingGammaTable | kOpNewScanParameter,
     true, 0x40000, false, 3, false, LineRule::Duplex, DuplexRule::JpegOrThree, DeMuxRule::InquiryInterlace,
     3, 1, TransferRule::Base, ConfigKey::None, SensorSwitches::None},
    {"CModelBY", "CModelBC", "ModelBYFeatures", kCModelBYList,
     kOpAdjustSendingGammaTable | kOpNewScanParameter, false, 0x40000, true, 3, false, LineRule::Inherit,
     DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF, TransferRule::Inherit, ConfigKey::Inherit,
     SensorSwitches::Inherit},
    {"CModelBZ", "CModelBC", "ModelBZFeatures", kCModelBZList, 0, false, 0x40000, true, 3, false,
     LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF, TransferRule::Inherit,
     ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelCA", "CModelCI", "ModelCAFeatures", kCModelCAList, kOpAdjustSendingGammaTable, false, 0x40000,
     true, 3, false, LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF,
     TransferRule::Inherit, ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelCB", "CModelBC", "ModelCBFeatures", kCModelCBList,
     kOpImageProcessVariable | kOpAdjustSendingGammaTable | kOpNewScanParameter | kOpImageVariables |
         kOpBackgroundVariables,
     false, 0x40000, false, 3, false, LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF,
     TransferRule::Inherit, ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelCC", "CModelBI", "ModelCCFeatures", kCModelCCList, kOpAdjustSendingGammaTable, false, 0x40000,
     true, 3, false, LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF,
     TransferRule::Inherit, ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelCD", "CModelAO", "ModelCDFeatures", kCModelCDList,
     kOpAdjustSendingGammaTable | kOpVirtualDestructor, true, 0x40000, true, 3, true, LineRule::Inherit,
     DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF, TransferRule::Inherit, ConfigKey::Inherit,
     SensorSwitches::Inherit},
    {"CModelCG", nullptr, "ModelCGFeatures", kCModelCGList, kOpTransferSize | kOpNewScanParameter, false,
     0x10000, true, 0, false, LineRule::Base, DuplexRule::Base, DeMuxRule::Base, 0, 1, TransferRule::Fixed,
     ConfigKey::Replace, SensorSwitches::None},
    {"CModelCH", "CModelBC", "ModelCHFeatures", kCModelCHList, 0, false, 0x40000, true, 3, false,
     LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF, TransferRule::Inherit,
     ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelCI", "CModelBC", "ModelCIFeatures", kCModelCIList, kOpNewScanParameter | kOpImageVariables, true,
     0x40000, true, 3, false, LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF,
     TransferRule::Inherit, ConfigKey::Inherit, SensorSwitches::ModelCI},
    {"CModelCJ", nullptr, "ModelCJFeatures", kCModelCJList, 0, false, 0x1000000, true, 0, false,
     LineRule::Base, DuplexRule::Base, DeMuxRule::Base, 0, 1, TransferRule::Base, ConfigKey::None,
     SensorSwitches::None},
    {"CModelCK", "CModelBC", "ModelCKFeatures", kCModelCKList, kOpNewScanParameter, false, 0x40000, false, 3,
     false, LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF, TransferRule::Inherit,
     ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelCM", nullptr, "ModelCMFeatures", kCModelCMList,
     kOpImageProcessVariable | kOpTransferSize | kOpLineBoundary | kOpDeMuxDuplexInformation | kOpDuplexMode |
         kOpFlashRAMCCDType | kOpNewScanParameter | kOpImageVariables | kOpBackgroundVariables,
     true, 0x300000, false, 3, false, LineRule::Sensor, DuplexRule::JpegOrThree, DeMuxRule::InquiryInterlace,
     3, 1, TransferRule::ConfigOverride, ConfigKey::Override, SensorSwitches::None},
    {"CModelCN", "CModelCM", "ModelCNFeatures", kCModelCNList, 0, false, 0x300000, false, 3, false,
     LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF, TransferRule::Inherit,
     ConfigKey::Inherit, SensorSwitches::Inherit},
    {"CModelCO", nullptr, "ModelCOFeatures", kCModelCOList, kOpTransferSize | kOpNewScanParameter, false,
     0x200000, true, 0, false, LineRule::Base, DuplexRule::Base, DeMuxRule::Base, 0, 1, TransferRule::Fixed,
     ConfigKey::Replace, SensorSwitches::None},
    {"CModelCP", nullptr, "ModelCPFeatures", kCModelCPList, kOpTransferSize | kOpNewScanParameter, false,
     0x10000, true, 0, false, LineRule::Base, DuplexRule::Base, DeMuxRule::Base, 0, 1, TransferRule::Fixed,
     ConfigKey::Replace, SensorSwitches::None},
    {"CModelCQ", nullptr, "ModelCQFeatures", kCModelCQList,
     kOpLineBoundary | kOpDeMuxDuplexInformation | kOpDuplexMode | kOpFlashRAMCCDType | kOpNewScanParameter,
     true, 0x40000, false, 4, false, LineRule::Duplex, DuplexRule::JpegOrFour, DeMuxRule::InquiryInterlace, 3,
     1, TransferRule::Base, ConfigKey::None, SensorSwitches::None},
    {"CModelCU", nullptr, "ModelCUFeatures", kCModelCUList,
     kOpImageProcessVariable | kOpLineBoundary | kOpDeMuxDuplexInformation | kOpNewScanParameter |
         kOpImageVariables,
     true, 0x10000, true, 1, false, LineRule::Fixed16, DuplexRule::Base, DeMuxRule::OneLine, 0, 1,
     TransferRule::Base, ConfigKey::None, SensorSwitches::None},
    {"CNetworkMFP", nullptr, "NetworkMFPFeatures", kCNetworkMFPList, kOpTransferSize, false, 0x10000, true, 0,
     false, LineRule::Base, DuplexRule::Base, DeMuxRule::Base, 0, 1, TransferRule::Fixed, ConfigKey::Replace,
     SensorSwitches::None},
    {"ModelBR", nullptr, "ModelBRFeatures", kModelBRList, kOpAdjustSendingGammaTable, false, 0x80000, true, 0,
     false, LineRule::Base, DuplexRule::Base, DeMuxRule::Base, 0, 1, TransferRule::Base, ConfigKey::None,
     SensorSwitches::None},
    {"ModelCF", nullptr, "ModelCFFeatures", kModelCFList, kOpAdjustSendingGammaTable, false, 0x200000, true,
     0, false, LineRule::Base, DuplexRule::Base, DeMuxRule::Base, 0, 1, TransferRule::Base, ConfigKey::None,
     SensorSwitches::None},
    {"ModelCR", "CModelAI", "ModelCRFeatures", kModelCRList, kOpNewScanParameter, false, 0x10000, true, 1,
     false, LineRule::Inherit, DuplexRule::Inherit, DeMuxRule::Inherit, 0xFF, 0xFF, TransferRule::Inherit,
     ConfigKey::Inherit, SensorSwitches::Inherit},
};
// Taken from the array itself, so it follows the table; kCount in FactoryOf is a separate number
// that has to be changed by hand.
const size_t kModelClassCount = sizeof kModelClasses / sizeof kModelClasses[0];

// Exact, case-sensitive search from the top, so the first of two equal names would win. The result
// points into kModelClasses, which FactoryOf needs to compute an index. A null or unknown name
// gives null.
const ModelClass* FindModelClass(const char* name) {
    if (name == nullptr) return nullptr;
    for (const ModelClass& m : kModelClasses) {
        if (strcmp(m.szName, name) == 0) return &m;
    }
    return nullptr;
}

// A root row has a null base name, which FindModelClass answers with null, and that ends every
// walk. A base name that is not in the table also gives null, so such a row would act as a root
// without any message.
const ModelClass* BaseOf(const ModelClass& model) {
    return FindModelClass(model.szBase);
}

namespace {

// The first value along the base chain that `given` accepts.
template <typename Get, typename Given>
auto Resolve(const ModelClass& model, Get get, Given given) {
    // Starts with the row itself, so its own value beats that of any base. The line rule of
    // CModelCC passes CModelBI and CModelBH, which both say Inherit, and ends at CModelBC with
    // Duplex.
    const ModelClass* m = &model;
    while (!given(get(*m)) && BaseOf(*m) != nullptr) m = BaseOf(*m);
    // At a root the value is returned even if `given` refuses it. Root rows therefore must not
    // contain Inherit or 0xFF, or the callers would receive that marker as the answer.
    return get(*m);
}

// Works for any rule enum that has an Inherit value. Base and None are real answers and stop the
// walk: CModelAQ gets None for its sensor from CModelAI.
template <typename Rule>
Rule RuleOf(const ModelClass& model, Rule ModelClass::*field) {
    return Resolve(
        model, [field](const ModelClass& m) { return m.*field; }, [](Rule r) { return r != Rule::Inherit; });
}

// 0xFF means "ask the base", so it cannot be used as a real value in these columns; 0 is an
// ordinary answer. For CModelAV the CCD type 0xFF leads to CModelBC's 3, while its own cancel
// level 3 is taken at once.
uint8_t ByteOf(const ModelClass& model, uint8_t ModelClass::*field) {
    return Resolve(
        model, [field](const ModelClass& m) { return m.*field; }, [](uint8_t b) { return b != 0xFF; });
}

// A class belongs to its own family, so the test is true for the root itself. CModelCD matches
// CModelCD, CModelAO and CModelBC. Names are compared, not addresses, so the row passed in need
// not be the one in the table.
bool InFamily(const ModelClass& model, const char* root) {
    for (const ModelClass* m = &model; m != nullptr; m = BaseOf(*m)) {
        if (strcmp(m->szName, root) == 0) return true;
    }
    return false;
}

// The same inquiry word feeds GetLineBoundary, so the interlace of the two sides and the line
// boundary of a transfer come from one device value.
uint32_t InterlaceLines() {
    return Boundary(InquiryWord(142));
}

// Mode 6 on either side is enough, since the caller may ask for it while the device scans another
// mode, or the other way round.
bool IsYcc420(const SCANPARAMETER& caller, const SCANPARAMETER& device) {
    return caller.ScanMode == 6 || device.ScanMode == 6;
}

}  // namespace

// Collects defaults that depend on the family and are not columns of the table. A class that
// matches no list keeps the initial values of ModelClassData. The three groups set different
// members, so a class can be in more than one.
ModelClassData ClassDataOf(const ModelClass& model) {
    ModelClassData data;
    // Roots, not single classes: CModelAI also brings in CModelAJ, CModelAQ, CModelAW, CModelBB,
    // CModelBM and ModelCR, and CModelAK brings in CModelBP.
    static const char* const kCutTopHalf[] = {"CModelAC", "CModelAE", "CModelAF",
                                              "CModelAI", "CModelAK", "CModelCU"};
    // These four are based on CModelAI, so they get the line difference of 12 as well as the top
    // cut of -0.5; CModelAI itself gets only the cut.
    static const char* const kLineDifference[] = {"CModelAQ", "CModelAW", "CModelBB", "CModelBM"};
    for (const char* root : kCutTopHalf) {
        if (InFamily(model, root)) data.fCutTopDefault = -0.5;
    }
    for (const char* root : kLineDifference) {
        if (InFamily(model, root)) data.dwDefaultLineDifference600DPI = 12;
    }
    // Each name here is a root row of its own, so at most one entry matches a class and the order
    // of the entries does not matter.
    static const std::pair<const char*, uint32_t> kColourInput[] = {
        {"CModelAL", 1}, {"CModelAM", 3}, {"CModelBS", 3}, {"CModelCM", 3}, {"CModelAP", 2}};
    for (const auto& [root, type300] : kColourInput) {
        // CModelBN reaches CModelAM through CModelAN, so it gets type 3 at 300 dpi and type 1 at
        // 600 dpi. The 600 dpi type is 1 for all five families.
        if (InFamily(model, root)) {
            data.ColorInputDataType_300DPI = type300;
            data.ColorInputDataType_600DPI = 1;
        }
    }
    return data;
}

// The usual way in: the object gets the feature list of its own row.
CModel::CModel(const ModelClass& model) : CModel(model, model.pFeatures) {}

// Lets a caller combine a row with another feature list; all other answers still come from the
// row. The base part is built first, so CScanner has the list before InitializeVariables asks for
// feature 62. During construction no override in a class derived from CModel can be reached from
// here.
CModel::CModel(const ModelClass& model, const Device_Features* list) : CScanner(list), m_class(model) {
    InitializeVariables();
}

// Row values go in first and the debug configuration is read last, because for some classes it
// writes over the transfer size set at the top.
void CModel::InitializeVariables() {
    // Read from the row without a walk. A derived row that should share these values with its base
    // has to repeat them.
    dwTransferSize = m_class.dwTransferSize;
    blQualityMode = m_class.blQualityMode;
    dwDuplexMode = m_class.dwDuplexMode;
    // Style 2 needs both the flag in the row and feature 62 in the list; either one alone leaves
    // 0.
    dwDuplexMultiFeedStyle = m_class.blMultiFeedStyleByFeature62 && GetFeature(62) ? 2 : 0;
    blT5EOPStyle = false;
    // Compared by exact name, while the JpegOwn rule that uses this size is inherited. A new class
    // based on CModelBU would get the rule but not the 0x20000 (131072) set here.
    if (strcmp(m_class.szName, "CModelBU") == 0) dwJPEGTransferSize = 0x20000;
    switch (RuleOf(m_class, &ModelClass::sensor)) {
        case SensorSwitches::ModelBH:
        case SensorSwitches::ModelCI:
            // Starting values only; SensorFlags sets all three again whenever scan parameters are
            // derived for these families.
            blReorderSection = blCutSection = blReverseFlatbed = true;
            break;
        default:
            break;
    }
    // The two keys differ in where the number goes. Override keeps it apart in
    // dwConfigTransferSize, so the row's size survives; Replace writes it straight over the row's
    // size.
    const ConfigKey key = RuleOf(m_class, &ModelClass::config);
    if (key == ConfigKey::Override) {
        ReadDebugConfigurationNumber("QX417TransferSize", &dwConfigTransferSize);
    } else if (key == ConfigKey::Replace) {
        // The Replace rows are also the ones with the Fixed transfer rule, so GetTransferSize
        // returns the number read here unchanged.
        ReadDebugConfigurationNumber("QX417TransferSize", &dwTransferSize);
    }
}

// The rule decides which stored size counts and whether it still goes through TransferSizeFor.
// Depends on NewScanParameter for JpegOwn, so the answer can change once the scan parameters have
// been derived.
uint32_t CModel::GetTransferSize() {
    switch (RuleOf(m_class, &ModelClass::transfer)) {
        case TransferRule::ConfigOverride:
            // 0 in dwConfigTransferSize means that nothing was configured. CModelBJ, for example,
            // inherits this rule from CModelAL and then uses its own row's 0x300000.
            return TransferSizeFor(dwConfigTransferSize != 0 ? dwConfigTransferSize : dwTransferSize);
        case TransferRule::JpegOwn:
            // Modes 7 to 11 are the JPEG modes, the same range GetDuplexMode tests. They return
            // their own size directly, without TransferSizeFor.
            if (NewScanParameter.ScanMode >= 7 && NewScanParameter.ScanMode <= 11) return dwJPEGTransferSize;
            return TransferSizeFor(dwTransferSize);
        case TransferRule::Fixed:
            return dwTransferSize;
        default:
            return CScanner::GetTransferSize();
    }
}

// Starts from 4 lines and widens that to a common multiple with the device's interlace in duplex.
// Under the Sensor and Duplex rules the result is always a multiple of 4. Both the caller's and
// the device's parameters matter, so it has to be asked after NewScanParameter is filled.
uint32_t CModel::GetLineBoundary() {
    const SCANPARAMETER& n = NewScanParameter;
    const SCANPARAMETER& c = SaveScanParameter;
    // Looks at both sides because either the caller's output or the device's data may be in mode 6
    // or 12, and both then need an even number of lines.
    const bool ycc = c.ScanMode == 6 || n.ScanMode == 6 || c.ScanMode == 12 || n.ScanMode == 12;
    // The raw word, which may be 0; the rules below test for that before using it in GetLCM and
    // otherwise stay at 4.
    const uint32_t inquiry = InquiryWord(142);
    uint32_t b = 4;
    switch (RuleOf(m_class, &ModelClass::line)) {
        case LineRule::Fixed16:
            // Independent of scan mode, scan method and inquiry data.
            return 16;
        case LineRule::Sensor:
            // Scan method 4 is duplex. An inquiry value of 6 gives LCM(6, 4) = 12 lines and 8
            // gives 8, so a block holds whole interlace groups as well as whole groups of 4. JPEG
            // modes 7 to 11 stay at 4.
            if (n.ScanMethod == 4 && (n.ScanMode <= 4 || n.ScanMode == 6 || n.ScanMode == 12) && inquiry != 0)
                b = GetLCM(inquiry, 4);
            return ycc ? GetLCM(b, 2) : b;
        case LineRule::Duplex:
            // Narrower than the Sensor rule: inquiry byte 91 must be 8, and modes 6 and 12 do not
            // take the interlace into account.
            if (InquiryData[91] == 8 && n.ScanMethod == 4 && n.ScanMode <= 4 && inquiry != 0)
                b = GetLCM(inquiry, 4);
            return ycc ? GetLCM(b, 2) : b;
        default:
            // Reached by Base, and by classes that inherit it.
            return CScanner::GetLineBoundary();
    }
}

// Tells how the lines of the two sides alternate in duplex data. Both results are written on every
// path handled here; the Base rule leaves them to CScanner.
void CModel::GetDeMuxDuplexInformation(uint8_t* inLines, uint32_t* interlace) {
    switch (RuleOf(m_class, &ModelClass::demux)) {
        // The sides alternate line by line, whatever the inquiry data says.
        case DeMuxRule::OneLine:
            *inLines = 1;
            *interlace = 1;
            return;
        // YCC 4:2:0 shares one chroma row between two lines, so a group must hold an even number:
        // 3 interlace lines become LCM(3, 2) = 6, while 8 stays 8.
        case DeMuxRule::InquiryInterlace:
            *inLines = 1;
            *interlace = IsYcc420(SaveScanParameter, NewScanParameter) ? GetLCM(InterlaceLines(), 2)
                                                                       : InterlaceLines();
            return;
        default:
            CScanner::GetDeMuxDuplexInformation(inLines, interlace);
    }
}

// Judges the parameters passed in, not the members, so it can be asked about the caller's request
// as well as the device's. Apart from JPEG the answer equals the dwDuplexMode of the row that
// states the rule.
uint32_t CModel::GetDuplexMode(const SCANPARAMETER* parameter) {
    const bool jpeg = parameter->ScanMode >= 7 && parameter->ScanMode <= 11;
    switch (RuleOf(m_class, &ModelClass::duplex)) {
        case DuplexRule::JpegOrZero:
            // JPEG modes 7 to 11 give 5 under all three rules; only the answer for the other modes
            // differs.
            return jpeg ? 5 : 0;
        case DuplexRule::JpegOrThree:
            return jpeg ? 5 : 3;
        case DuplexRule::JpegOrFour:
            // CModelCQ is the one row with this rule.
            return jpeg ? 5 : 4;
        default:
            return CScanner::GetDuplexMode(parameter);
    }
}

// Never returns the marker 0xFF, because every chain ends in a root row that states a value.
// CModelBU, for example, gets 3 from CModelAP.
uint8_t CModel::GetFlashRAMCCDType() const {
    return ByteOf(m_class, &ModelClass::bFlashRAMCCDType);
}

// Resolves like the CCD type. Root rows give 1 except CModelAT with 3, and among the derived rows
// only CModelAV sets its own value, also 3.
uint8_t CModel::GetEndorserErrorCancelLevel() const {
    return ByteOf(m_class, &ModelClass::bEndorserErrorCancelLevel);
}

namespace {

// One function is generated per row. The row number is part of the function itself, so a plain
// pointer without arguments is enough to create the right class.
template <size_t I>
CScanner* CreateAt() {
    // The new object belongs to the caller, who has to delete it.
    return new CModel(kModelClasses[I]);
}

// Expands the index sequence in order, so entry i of the array creates row i of kModelClasses.
// FactoryOf depends on that match; moving rows in the table does not disturb it.
template <size_t... I>
constexpr auto MakeFactories(std::index_sequence<I...>) {
    return std::array<ScannerFactory, sizeof...(I)>{&CreateAt<I>...};
}

}  // namespace

// Finds the row by name and returns the creating function at the same position, without creating
// anything yet. A null or unknown name gives null, so the result must be checked before it is
// called.
ScannerFactory FactoryOf(const char* name) {
    // Has to be changed whenever a row is added or removed. The assertion below stops the build if
    // it is forgotten, so the array can neither miss a class nor index past the table.
    static constexpr size_t kCount = 62;
    static_assert(kCount == sizeof kModelClasses / sizeof kModelClasses[0], "one factory per class");
    static const auto kFactories = MakeFactories(std::make_index_sequence<kCount>{});
    const ModelClass* model = FindModelClass(name);
    // The pointer difference is the row number: CModelAC gives 0 and CModelAE gives 1. It is valid
    // only because FindModelClass returns an element of this very array.
    return model == nullptr ? nullptr : kFactories[static_cast<size_t>(model - kModelClasses)];
}

}  // namespace classic

namespace classic {

// Resolved along the base chain: CModelBI and CModelCC answer ModelBH through CModelBH, CModelCA
// answers ModelCI, and other classes based on CModelBC get its None.
SensorSwitches CModel::Sensor() const {
    return RuleOf(m_class, &ModelClass::sensor);
}

// True for the class itself too. A name that is not in the table just gives false, so a misspelt
// name would switch off a family's rules without any error.
bool CModel::DerivesFrom(const char* name) const {
    return InFamily(m_class, name);
}

}  // namespace classic
