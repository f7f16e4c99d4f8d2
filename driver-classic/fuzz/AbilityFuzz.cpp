/*
 * Runs one input through the ability, scan-parameter and window code of a model. The first byte
 * picks the model class, and the rest fills a zero-padded inquiry block, which also supplies the
 * scan parameter. A few results are folded into the return value, so the calls that produce them
 * are used.
 */
#include "AbilityFuzz.h"

#include <cstring>

#include "driver-classic/device/Ability.h"
#include "driver-classic/device/models/ModelCatalogue.h"
#include "driver-classic/job/JobSteps.h"

uint32_t ClassicAbilityFuzzOne(const uint8_t* data, size_t size) {
    using namespace classic;
    if (size == 0) return 0;
    CModel model(kModelClasses[data[0] % kModelClassCount]);
    uint8_t block[kInquirySize] = {};
    const size_t n = size - 1 < kInquirySize ? size - 1 : kInquirySize;
    memcpy(block, data + 1, n);
    memcpy(InquiryData, block, kInquirySize);
    pScanner = &model;
    SCANNERABILITY basic{};
    SCANNERABILITYEX extended{};
    InquiryToScannerAbility(block, &basic);
    InquiryToScannerAbilityEx(block, &extended);
    SCANPARAMETER p{};
    memcpy(&p, block, sizeof p < n ? sizeof p : n);
    // As in the driver's job, the model's rules run only on a parameter the check accepts.
    if (CheckScanParameter(p) == nullptr) model.SetScanParameter(&p);
    HV_WindowDescription window{};
    model.GetWindowDescriptor(&window);
    const uint32_t sum = extended.ScannerCapability ^ model.GetLineBoundary() ^ model.GetTransferSize() ^
                         CScanner::GetPixelBoundaryAPSide(&p) ^ window.bytes[45];
    // The model is a local object, so the global pointer must not outlast it.
    pScanner = nullptr;
    return sum;
}
