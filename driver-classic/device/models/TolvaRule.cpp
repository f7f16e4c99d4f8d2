// The Tolva-sensor classes (the CModelAM family: CModelAM, CModelAN, CModelBK, CModelBN, CModelBS;
// the CModelAL family: CModelAL, CModelBJ, CModelBT and CModelAP, CModelBU, CModelBV; the CModelCM
// family: CModelCM, CModelCN). The device scans 300 or 600 dpi; colour comes in one of five input
// types (RGB24 or YCC 4:2:2, at the asked width or over the whole sensor of 2580 pixels at 300 dpi,
// 5160 at 600), chosen by resolution or the debug configuration's TolvaColorTransferType. The host
// re-orders the sensor's three segments, converts YCC, removes the colour line offset, cuts each
// side's sensor cuts (pixels), pads (bytes), resizes and converts. Side edges in 1/600 inch.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "driver-classic/device/DerivationSteps.h"
#include "driver-classic/device/ImageVariables.h"
#include "driver-classic/device/models/ModelCatalogue.h"
#include "driver/log/dbg.h"

namespace classic {

namespace {

constexpr uint16_t kSensorWidth = 2580;  // 1/300 inch, and pixels at 300 dpi

bool Named(const char* name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (strcmp(name, n) == 0) return true;
    return false;
}

uint32_t SensorPixels(uint16_t xres) {
    return xres == 300 ? kSensorWidth : 2u * kSensorWidth;
}

// A type of the debug configuration's byte: 1 to 5, else none.
uint32_t ConfiguredType(uint32_t value) {
    return value >= 1 && value <= 5 ? value : 0;
}

// One side's alignment shift of `d` pixels: the left cut grows, the right shrinks, limited so that
// neither goes negative by the shift; a cut still negative becomes padding of RGB bytes.
void ShiftSide(int32_t d, int32_t* left, int32_t* right, uint32_t* padLeft, uint32_t* padRight) {
    int32_t shift = d;
    if (*left + d < 0 || *right - d < 0) {
        const int32_t room = std::max(0, std::min(*left, *right));
        shift = d < 0 ? -std::min(-d, room) : std::min(d, room);
    }
    *left += shift;
    *right -= shift;
    if (*left < 0) {
        *padLeft = static_cast<uint32_t>(-*left) * 3;
        *left = 0;
    }
    if (*right < 0) {
        *padRight = static_cast<uint32_t>(-*right) * 3;
        *right = 0;
    }
}

}  // namespace

int CModel::TolvaFamily() const {
    const char* name = m_class.szName;
    if (Named(name, {"CModelAM", "CModelAN", "CModelBK", "CModelBN", "CModelBS"})) return 1;
    if (Named(name, {"CModelAL", "CModelBJ", "CModelBT", "CModelAP", "CModelBU", "CModelBV"})) return 2;
    if (Named(name, {"CModelCM", "CModelCN"})) return 3;
    return 0;
}

void CModel::TolvaScanParameter() {
    const SCANPARAMETER& c = SaveScanParameter;
    SCANPARAMETER& n = NewScanParameter;
    const char* name = m_class.szName;
    const bool al = Named(name, {"CModelAL", "CModelBJ", "CModelBT"});
    const bool ap = Named(name, {"CModelAP", "CModelBU", "CModelBV"});
    const bool cm = TolvaFamily() == 3, an = strcmp(name, "CModelAN") == 0,
               bk = strcmp(name, "CModelBK") == 0;
    const bool open = OpenLength(c);
    // 1. Start.
    DeriveStart(*this);
    dwFrontSensorCutLeft = dwFrontSensorCutRight = dwRearSensorCutLeft = dwRearSensorCutRight = 0;
    dwFrontPaddingLeftBytes = dwFrontPaddingRightBytes = dwRearPaddingLeftBytes = dwRearPaddingRightBytes = 0;
    // 2. Background lines: inquiry byte 95 bit 2, any method; two lines for the YCC modes.
    if (GetFeature(9) && (InquiryData[95] & 0x04)) {
        if (n.ScanMode == 12 && n.byBackgroundLines == 0) {
            n.byBackgroundLines = 2;
            DbgPrintf(1, "Reset Background Line to %d", 2);
        } else {
            DeriveBackgroundLines(*this, BackgroundRule::C);
        }
    }
    // 3 and 4. Rear page through duplex; the trusted edge offsets.
    DeriveRearThroughDuplex(*this);
    DeriveEdgeOffsets(*this);
    const auto word = [](uint16_t w) { return int32_t{static_cast<int16_t>(w)}; };
    if (an &&
        (std::abs(word(NvmData.LeadingEdgeFletbed)) > 1800 || std::abs(word(NvmData.SideEdgeFletbed)) > 600))
        memset(&NvmData, 0, sizeof NvmData);
    lRearTopOffset = word(NvmData.LeadingEdgeADFRearPage) - word(NvmData.LeadingEdgeADFFrontPage);
    lFrontSideEdge = word(NvmData.SideEdgeADFFrontPage);
    lRearSideEdge = word(NvmData.SideEdgeADFRearPage);
    lFlatbedSideEdge = an ? word(NvmData.SideEdgeFletbed) : 0;
    blSoftwareScale = false;
    const bool jpeg = n.ScanMode >= 7 && n.ScanMode <= 11;
    if (ap && jpeg) lRearTopOffset = lFrontSideEdge = lRearSideEdge = 0;
    // 5. Resolution.
    bool recount = false;
    const auto set = [&](uint16_t x, uint16_t y) {
        n.XRes = x;
        n.YRes = y;
        blSoftwareScale = true;
        recount = true;
    };
    const uint16_t x = n.XRes, y = n.YRes;
    const bool colour = n.ScanMode == 4;
    const uint16_t above = 600, aboveY = cm ? (y <= 400 ? 400 : 600) : 600;
    if (ap && !jpeg) {
        if (x < 300)
            set(300, 300);
        else if (colour && x > 300)
            set(600, 600);
        else if (!colour && x != 300 && x != 600)
            set(600, 600);
        if (!colour && (n.ScanMode == 0 || n.ScanMode == 1)) {
            MakeGray(n);
            recount = true;
        }
    } else if (ap) {
        // Device JPEG requests keep their resolution.
    } else if ((an && n.ScanMethod != 0 && x <= 200) || (bk && x <= 200)) {
        set(300, 200);
    } else if (x < 300) {
        if (al && colour)
            set(300, y <= 150 ? 150 : y <= 200 ? 200 : 300);
        else if (al)
            set(300, n.ScanMethod == 0 || y > 200 ? 300 : 200);
        else
            set(300, 300);
    } else if (x == 300 || x == 600) {
        const uint32_t limit = SensorPixels(x);
        if (colour && n.PixelNum > limit) {
            n.PixelNum = static_cast<uint16_t>(limit);
            blSoftwareScale = true;
        }
    } else {
        set(above, aboveY);
    }
    // 6. Mode: without a drop-out colour every monochrome request is scanned RGB24, with one binary
    // requests are scanned gray; the CModelAL family always scans binary as gray.
    if (al) {
        if (n.ScanMode == 0 || n.ScanMode == 1) {
            MakeGray(n);
            recount = true;
        }
    } else if (n.ScanMode <= 2 && n.ColorFilter == 0) {
        n.ScanMode = 4;
        n.BitsPerPixel = 24;
        n.HTPatternNo = 0;
        recount = true;
    } else if (n.ScanMode <= 1) {
        MakeGray(n);
        recount = true;
    }
    // 7 and 8. Recount rounded down to the caller's boundary.
    const uint32_t b = Boundary(CallerPixelBoundary(c));
    if (recount) {
        n.PixelNum = static_cast<uint16_t>(b * (uint32_t{n.XRes} * n.Width / 300 / b));
        if (!blSoftwareScale) {
            if (n.XRes != c.XRes || n.PixelNum < c.PixelNum)
                blSoftwareScale = true;
            else
                dwFrontSensorCutRight += n.PixelNum - c.PixelNum;
        }
        if (!open) dwScanLines = uint32_t{n.YRes} * dwScanLength / 300;
    }
    // 9. Duplex top offset.
    fTopOffset = 0;
    if (n.ScanMethod == 4) {
        fTopOffset = ClassDataOf(m_class).fCutTopDefault - lRearTopOffset / 600.0;
        const auto e = static_cast<uint32_t>(std::floor(std::fabs(fTopOffset) * 300));
        if (e != 0 && !open) {
            dwScanLength += e;
            const uint32_t m = uint32_t{n.YRes} * e / 300;
            dwScanLines += m;
            dwImageCutTop = m;
        }
    }
    // 10. Colour input type.
    if (n.ScanMode == 4 && !ap) {
        const uint32_t w = SensorPixels(n.XRes);
        uint32_t configured = 0;
        ReadDebugConfigurationNumber("TolvaColorTransferType", &configured);
        const uint32_t t300 = ConfiguredType(configured & 0xFF),
                       t600 = ConfiguredType(configured >> 8 & 0xFF);
        uint32_t type = n.XRes == 300 ? t300 : t600;
        if (type == 0) type = al ? 1 : n.XRes == 300 ? 3 : 1;
        ColorInputDataType_Current = type;
        if (type == 4 || type == 5) {
            n.ScanMode = 12;
            n.BitsPerPixel = 16;
            n.CompressionArgument = 0;
            DbgPrintf(1, "Reset Scan Mode to Tolva YCC4:2:2");
        }
        if (type == 2 || type == 3 || type == 5) {
            const int32_t left = n.Left, xres = n.XRes;
            dwFrontSensorCutLeft += left * xres / 300;
            dwFrontSensorCutRight = dwFrontSensorCutRight - n.PixelNum + (kSensorWidth - left) * xres / 300;
            n.Left = 0;
            n.Width = kSensorWidth;
            n.PixelNum = static_cast<uint16_t>(w);
            DbgPrintf(1, "Reset width to %d HV unit / %d pixels", kSensorWidth, w);
        }
        if (!al && !open) ++dwScanLines;
    } else if (ap) {
        ColorInputDataType_Current = 0;
    }
    // 11 and 12. The rear's cuts are the front's; whole-sensor colour aligns each side by its edge.
    dwRearSensorCutLeft = dwFrontSensorCutLeft;
    dwRearSensorCutRight = dwFrontSensorCutRight;
    const uint32_t t = ColorInputDataType_Current;
    if ((n.ScanMode == 4 || n.ScanMode == 12) && (t == 2 || t == 3 || t == 5)) {
        const int32_t extra = al ? 0 : 33;
        const bool flatbed = an && n.ScanMethod == 0;
        const int32_t front = flatbed ? lFlatbedSideEdge + 25 : lFrontSideEdge + extra;
        const int32_t rear = lRearSideEdge + extra;
        ShiftSide(front * n.XRes / 600, &dwFrontSensorCutLeft, &dwFrontSensorCutRight,
                  &dwFrontPaddingLeftBytes, &dwFrontPaddingRightBytes);
        ShiftSide(rear * n.XRes / 600, &dwRearSensorCutLeft, &dwRearSensorCutRight, &dwRearPaddingLeftBytes,
                  &dwRearPaddingRightBytes);
    }
    // 13. Continuous scan, line boundary, parity of the YCC modes, write-back.
    DeriveTail(*this, Qx417Rule::None, false, true);
}

uint32_t CModel::TolvaSensorColourPixels() const {
    const int32_t pixels = static_cast<int32_t>(SensorPixels(NewScanParameter.XRes)) - dwFrontSensorCutLeft -
                           dwFrontSensorCutRight;
    return static_cast<uint32_t>(std::max(pixels, 1));
}

void CModel::TolvaImageVariables() {
    const SCANPARAMETER& n = NewScanParameter;
    const SCANPARAMETER& c = SaveScanParameter;
    const int family = TolvaFamily();
    ChainBuilder front(*this, ImageProcessStages, &dwImageProcessCount);
    ChainBuilder rear(*this, RearImageProcessStages, &dwRearImageProcessCount);
    ChainBuilder* sides[2] = {&front, &rear};
    const auto both = [&](uint32_t id, void* f, void* r) {
        front.Add(id, f);
        rear.Add(id, r);
    };
    uint32_t width[2] = {n.PixelNum, n.PixelNum};
    uint32_t cutLeft[2] = {static_cast<uint32_t>(std::max(0, dwFrontSensorCutLeft)),
                           static_cast<uint32_t>(std::max(0, dwRearSensorCutLeft))};
    uint32_t cutRight[2] = {static_cast<uint32_t>(std::max(0, dwFrontSensorCutRight)),
                            static_cast<uint32_t>(std::max(0, dwRearSensorCutRight))};
    bool colour = n.ScanMode == 4 && n.BitsPerPixel == 24, gray = n.ScanMode == 2 && n.BitsPerPixel == 8;
    const bool ycc = n.ScanMode == 12 && n.BitsPerPixel == 16 && n.CompressionArgument == 0;
    const uint32_t t = ColorInputDataType_Current;
    // 1. The sensor's segments in order.
    const bool packYcc = ycc && c.ScanMode != 12 && c.BitsPerPixel != 16 && t == 5;
    if ((colour && t == 3) || packYcc) {
        for (int i = 0; i < 2; ++i) {
            CImageProcess_Parameter_TolvaCisPack& r = Records.tolva[i];
            r.dwResolution = n.XRes;
            r.dwPixelSize = colour ? 3 : 1;
            r.dwLeft = cutLeft[i];
            r.dwPixels = SensorPixels(n.XRes) - cutLeft[i] - cutRight[i];
            r.blReverse = i == 0 && n.ScanMethod != 5;
            width[i] = r.dwPixels;
            cutLeft[i] = cutRight[i] = 0;
        }
        both(kStageTolvaCisPack, &Records.tolva[0], &Records.tolva[1]);
    }
    // 2. YCC 4:2:2 to colour, or to gray for a monochrome caller of the CModelAM family.
    bool converted = false;
    if (ycc) {
        const bool callerColour = c.ScanMode == 4 && c.BitsPerPixel == 24;
        if (family != 1 || callerColour) {
            for (int i = 0; i < 2; ++i) sides[i]->TolvaYccToColour(width[i], Records.tolvaYcc[i]);
            colour = converted = true;
        } else if (c.ScanMode <= 2) {
            for (auto& r : Records.trueGray)
                r = CImageProcess_Parameter_TolvaYCC422ToTrueGray{width[0], 0, {}};
            both(kStageTolvaYCC422ToTrueGray, &Records.trueGray[0], &Records.trueGray[1]);
            gray = converted = true;
        }
    }
    // 3. The colour line offset: the stage hands on one line fewer than it takes.
    const bool lineOffset = colour && family != 2;
    if (lineOffset) {
        for (int i = 0; i < 2; ++i)
            Records.lineDifference[i] = CImageProcess_Parameter_LineDifference{width[i], {1, 0, 0}};
        both(kStageLineDifference, &Records.lineDifference[0], &Records.lineDifference[1]);
    }
    // 4. Each side's cut; one side drops its top lines from the end, by which edge comes first.
    CImageProcess_Parameter_CutImage* cuts[2] = {&Records.cut, &Records.cutRear};
    for (int i = 0; i < 2; ++i) {
        const bool delay = i == 0 ? fTopOffset < 0 : fTopOffset >= 0;
        const uint32_t before = i == 0 ? dwImageProcessCount : dwRearImageProcessCount;
        sides[i]->Cut(*cuts[i], width[i], cutLeft[i], cutRight[i], dwImageCutTop, delay);
        if ((i == 0 ? dwImageProcessCount : dwRearImageProcessCount) != before) cuts[i]->blColor = colour;
        width[i] -= cutLeft[i] + cutRight[i];
    }
    // 5. Padding.
    const uint32_t bits = colour ? 24 : gray ? 8 : n.BitsPerPixel;
    const uint32_t pad[2][2] = {{dwFrontPaddingLeftBytes, dwFrontPaddingRightBytes},
                                {dwRearPaddingLeftBytes, dwRearPaddingRightBytes}};
    for (int i = 0; i < 2; ++i) {
        if (pad[i][0] == 0 && pad[i][1] == 0) continue;
        Records.padding[i] =
            CImageProcess_Parameter_LeftRightPadding{width[i] * bits / 8, pad[i][0], pad[i][1], 0};
        sides[i]->Add(kStageLeftRightPadding, &Records.padding[i]);
        width[i] += (pad[i][0] + pad[i][1]) * 8 / bits;
    }
    // 6. Scale.
    if (blSoftwareScale) {
        const bool nearest = (n.ExtScanParam & 0x4000) || n.ScanMode <= 1;
        const uint32_t stage = nearest ? kStageNearestScale : kStageBiLinearScale;
        // The scale's source is the device's lines less the one the line offset keeps back (the page
        // came one line short of the caller's when nothing padded it).
        front.Scale(stage, width[0], dwImageCutTop + (lineOffset ? 1 : 0));
        Records.scale.dwBitsPerPixel = bits;
        rear.Add(stage, &Records.scale);
    }
    // 7. Conversion from the current format: the YCC stages turned the device's lines into colour or gray.
    if (converted)
        for (ChainBuilder* side : sides) side->SetWorkingFormat({colour ? 4u : 2u, colour ? 24u : 8u});
    front.Convert();
    rear.Convert();
    DbgPrintf(1, "Front Page Image Process Count = %i", dwImageProcessCount);
    DbgPrintf(1, "Rear Page Image Process Count = %i", dwRearImageProcessCount);
}

}  // namespace classic
