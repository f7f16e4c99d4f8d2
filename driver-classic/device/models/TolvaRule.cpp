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

int32_t Signed(uint16_t word) {
    return int32_t{static_cast<int16_t>(word)};
}

// The device parameters (NewScanParameter) and the sensor cuts and paddings of a Tolva-sensor class
// from the caller's (SaveScanParameter), in the rule's thirteen steps.
class TolvaDerivation {
  public:
    TolvaDerivation(CModel& m, int family)
        : m_(m),
          c_(m.SaveScanParameter),
          n_(m.NewScanParameter),
          al_(Named(m.Class().szName, {"CModelAL", "CModelBJ", "CModelBT"})),
          ap_(Named(m.Class().szName, {"CModelAP", "CModelBU", "CModelBV"})),
          cm_(family == 3),
          an_(strcmp(m.Class().szName, "CModelAN") == 0),
          bk_(strcmp(m.Class().szName, "CModelBK") == 0),
          open_(OpenLength(c_)) {}

    void Run() {
        Start();
        BackgroundLines();
        DeriveRearThroughDuplex(m_);
        EdgeOffsets();
        Resolution();
        Mode();
        Recount();
        DuplexTopOffset();
        ColourInputType();
        AlignSides();
        // Continuous scan, line boundary, parity of the YCC modes, write-back.
        DeriveTail(m_, Qx417Rule::None, false, true);
    }

  private:
    bool DeviceJpeg() const { return n_.ScanMode >= 7 && n_.ScanMode <= 11; }
    bool Colour() const { return n_.ScanMode == 4; }

    void Start() {
        DeriveStart(m_);
        m_.dwFrontSensorCutLeft = m_.dwFrontSensorCutRight = m_.dwRearSensorCutLeft =
            m_.dwRearSensorCutRight = 0;
        m_.dwFrontPaddingLeftBytes = m_.dwFrontPaddingRightBytes = m_.dwRearPaddingLeftBytes =
            m_.dwRearPaddingRightBytes = 0;
    }

    // Inquiry byte 95 bit 2, any method; two lines for the YCC modes.
    void BackgroundLines() {
        if (!m_.GetFeature(9) || !(InquiryData[95] & 0x04)) return;
        if (n_.ScanMode == 12 && n_.byBackgroundLines == 0) {
            n_.byBackgroundLines = 2;
            DbgPrintf(1, "Reset Background Line to %d", 2);
        } else {
            DeriveBackgroundLines(m_, BackgroundRule::C);
        }
    }

    // The trusted edge offsets; CModelAN drops a block whose flatbed offsets are out of range.
    void EdgeOffsets() {
        DeriveEdgeOffsets(m_);
        NVMDATA& nvm = m_.NvmData;
        if (an_ &&
            (std::abs(Signed(nvm.LeadingEdgeFletbed)) > 1800 || std::abs(Signed(nvm.SideEdgeFletbed)) > 600))
            memset(&nvm, 0, sizeof nvm);
        m_.lRearTopOffset = Signed(nvm.LeadingEdgeADFRearPage) - Signed(nvm.LeadingEdgeADFFrontPage);
        m_.lFrontSideEdge = Signed(nvm.SideEdgeADFFrontPage);
        m_.lRearSideEdge = Signed(nvm.SideEdgeADFRearPage);
        m_.lFlatbedSideEdge = an_ ? Signed(nvm.SideEdgeFletbed) : 0;
        m_.blSoftwareScale = false;
        if (ap_ && DeviceJpeg()) m_.lRearTopOffset = m_.lFrontSideEdge = m_.lRearSideEdge = 0;
    }

    void SetResolution(uint16_t x, uint16_t y) {
        n_.XRes = x;
        n_.YRes = y;
        m_.blSoftwareScale = true;
        recount_ = true;
    }

    void Resolution() {
        if (ap_ && !DeviceJpeg())
            ApResolution();
        else if (!ap_)
            SensorResolution();
        // Device JPEG requests of the CModelAP group keep their resolution.
    }

    // 300 dpi, or 600 for colour above it and for any other resolution; binary scanned gray.
    void ApResolution() {
        const uint16_t x = n_.XRes;
        const bool colour = Colour();
        if (x < 300)
            SetResolution(300, 300);
        else if (colour && x > 300)
            SetResolution(600, 600);
        else if (!colour && x != 300 && x != 600)
            SetResolution(600, 600);
        if (!colour && (n_.ScanMode == 0 || n_.ScanMode == 1)) {
            MakeGray(n_);
            recount_ = true;
        }
    }

    void SensorResolution() {
        const uint16_t x = n_.XRes, y = n_.YRes;
        if ((an_ && n_.ScanMethod != 0 && x <= 200) || (bk_ && x <= 200)) {
            SetResolution(300, 200);
        } else if (x < 300) {
            LowResolution(y);
        } else if (x == 300 || x == 600) {
            const uint32_t limit = SensorPixels(x);
            if (Colour() && n_.PixelNum > limit) {
                n_.PixelNum = static_cast<uint16_t>(limit);
                m_.blSoftwareScale = true;
            }
        } else {
            SetResolution(600, cm_ ? (y <= 400 ? 400 : 600) : 600);
        }
    }

    // Below 300 dpi: 300, the CModelAL family keeping a lower vertical resolution.
    void LowResolution(uint16_t y) {
        if (al_ && Colour())
            SetResolution(300, y <= 150 ? 150 : y <= 200 ? 200 : 300);
        else if (al_)
            SetResolution(300, n_.ScanMethod == 0 || y > 200 ? 300 : 200);
        else
            SetResolution(300, 300);
    }

    // Without a drop-out colour every monochrome request is scanned RGB24, with one binary requests
    // are scanned gray; the CModelAL family always scans binary as gray.
    void Mode() {
        if (al_) {
            if (n_.ScanMode == 0 || n_.ScanMode == 1) {
                MakeGray(n_);
                recount_ = true;
            }
        } else if (n_.ScanMode <= 2 && n_.ColorFilter == 0) {
            n_.ScanMode = 4;
            n_.BitsPerPixel = 24;
            n_.HTPatternNo = 0;
            recount_ = true;
        } else if (n_.ScanMode <= 1) {
            MakeGray(n_);
            recount_ = true;
        }
    }

    // The pixels rounded down to the caller's boundary; a count the caller's resolution and count
    // cannot take is resized, a larger one cut on the right.
    void Recount() {
        if (!recount_) return;
        const uint32_t b = Boundary(CallerPixelBoundary(c_));
        n_.PixelNum = static_cast<uint16_t>(b * (uint32_t{n_.XRes} * n_.Width / 300 / b));
        if (!m_.blSoftwareScale) {
            if (n_.XRes != c_.XRes || n_.PixelNum < c_.PixelNum)
                m_.blSoftwareScale = true;
            else
                m_.dwFrontSensorCutRight += n_.PixelNum - c_.PixelNum;
        }
        if (!open_) m_.dwScanLines = uint32_t{n_.YRes} * m_.dwScanLength / 300;
    }

    void DuplexTopOffset() {
        m_.fTopOffset = 0;
        if (n_.ScanMethod != 4) return;
        m_.fTopOffset = ClassDataOf(m_.Class()).fCutTopDefault - m_.lRearTopOffset / 600.0;
        const auto e = static_cast<uint32_t>(std::floor(std::fabs(m_.fTopOffset) * 300));
        if (e != 0 && !open_) {
            m_.dwScanLength += e;
            const uint32_t lines = uint32_t{n_.YRes} * e / 300;
            m_.dwScanLines += lines;
            m_.dwImageCutTop = lines;
        }
    }

    void ColourInputType() {
        if (ap_) {
            m_.ColorInputDataType_Current = 0;
            return;
        }
        if (!Colour()) return;
        const uint32_t type = ChosenType();
        m_.ColorInputDataType_Current = type;
        if (type == 4 || type == 5) {
            n_.ScanMode = 12;
            n_.BitsPerPixel = 16;
            n_.CompressionArgument = 0;
            DbgPrintf(1, "Reset Scan Mode to Tolva YCC4:2:2");
        }
        if (type == 2 || type == 3 || type == 5) WholeSensor();
        if (!al_ && !open_) ++m_.dwScanLines;
    }

    // The debug configuration's type for the resolution (low byte 300 dpi, next 600), else type 1,
    // or 3 at 300 dpi outside the CModelAL family.
    uint32_t ChosenType() const {
        uint32_t configured = 0;
        ReadDebugConfigurationNumber("TolvaColorTransferType", &configured);
        const uint32_t t300 = ConfiguredType(configured & 0xFF),
                       t600 = ConfiguredType(configured >> 8 & 0xFF);
        const uint32_t type = n_.XRes == 300 ? t300 : t600;
        if (type != 0) return type;
        return al_ ? 1 : n_.XRes == 300 ? 3 : 1;
    }

    // The whole sensor's width, the asked window moved into the front's cuts.
    void WholeSensor() {
        const uint32_t w = SensorPixels(n_.XRes);
        const int32_t left = n_.Left, xres = n_.XRes;
        m_.dwFrontSensorCutLeft += left * xres / 300;
        m_.dwFrontSensorCutRight =
            m_.dwFrontSensorCutRight - n_.PixelNum + (kSensorWidth - left) * xres / 300;
        n_.Left = 0;
        n_.Width = kSensorWidth;
        n_.PixelNum = static_cast<uint16_t>(w);
        DbgPrintf(1, "Reset width to %d HV unit / %d pixels", kSensorWidth, w);
    }

    // The rear's cuts are the front's; whole-sensor colour aligns each side by its edge.
    void AlignSides() {
        m_.dwRearSensorCutLeft = m_.dwFrontSensorCutLeft;
        m_.dwRearSensorCutRight = m_.dwFrontSensorCutRight;
        const uint32_t t = m_.ColorInputDataType_Current;
        if (!(n_.ScanMode == 4 || n_.ScanMode == 12) || !(t == 2 || t == 3 || t == 5)) return;
        const int32_t extra = al_ ? 0 : 33;
        const bool flatbed = an_ && n_.ScanMethod == 0;
        const int32_t front = flatbed ? m_.lFlatbedSideEdge + 25 : m_.lFrontSideEdge + extra;
        const int32_t rear = m_.lRearSideEdge + extra;
        ShiftSide(front * n_.XRes / 600, &m_.dwFrontSensorCutLeft, &m_.dwFrontSensorCutRight,
                  &m_.dwFrontPaddingLeftBytes, &m_.dwFrontPaddingRightBytes);
        ShiftSide(rear * n_.XRes / 600, &m_.dwRearSensorCutLeft, &m_.dwRearSensorCutRight,
                  &m_.dwRearPaddingLeftBytes, &m_.dwRearPaddingRightBytes);
    }

    CModel& m_;
    const SCANPARAMETER& c_;
    SCANPARAMETER& n_;
    const bool al_, ap_, cm_, an_, bk_;
    const bool open_;
    bool recount_ = false;
};

// The front and rear chains of a Tolva-sensor class from its derived parameters, in the rule's seven
// steps; each side's width (pixels) and cuts follow the stages added.
class TolvaChains {
  public:
    TolvaChains(CModel& m, int family)
        : m_(m),
          n_(m.NewScanParameter),
          c_(m.SaveScanParameter),
          family_(family),
          front_(m, m.ImageProcessStages, &m.dwImageProcessCount),
          rear_(m, m.RearImageProcessStages, &m.dwRearImageProcessCount),
          width_{n_.PixelNum, n_.PixelNum},
          cutLeft_{static_cast<uint32_t>(std::max(0, m.dwFrontSensorCutLeft)),
                   static_cast<uint32_t>(std::max(0, m.dwRearSensorCutLeft))},
          cutRight_{static_cast<uint32_t>(std::max(0, m.dwFrontSensorCutRight)),
                    static_cast<uint32_t>(std::max(0, m.dwRearSensorCutRight))},
          colour_(n_.ScanMode == 4 && n_.BitsPerPixel == 24),
          gray_(n_.ScanMode == 2 && n_.BitsPerPixel == 8),
          ycc_(n_.ScanMode == 12 && n_.BitsPerPixel == 16 && n_.CompressionArgument == 0) {}

    void Run() {
        SensorSegments();
        FromYcc();
        LineOffset();
        Cuts();
        Padding();
        Scale();
        Convert();
        DbgPrintf(1, "Front Page Image Process Count = %i", m_.dwImageProcessCount);
        DbgPrintf(1, "Rear Page Image Process Count = %i", m_.dwRearImageProcessCount);
    }

  private:
    void Both(uint32_t id, void* front, void* rear) {
        front_.Add(id, front);
        rear_.Add(id, rear);
    }

    // The sensor's segments in order, over the sensor less the cuts (which the stage takes over).
    void SensorSegments() {
        const uint32_t t = m_.ColorInputDataType_Current;
        const bool packYcc = ycc_ && c_.ScanMode != 12 && c_.BitsPerPixel != 16 && t == 5;
        if (!((colour_ && t == 3) || packYcc)) return;
        for (int i = 0; i < 2; ++i) {
            CImageProcess_Parameter_TolvaCisPack& r = m_.Records.tolva[i];
            r.dwResolution = n_.XRes;
            r.dwPixelSize = colour_ ? 3 : 1;
            r.dwLeft = cutLeft_[i];
            r.dwPixels = SensorPixels(n_.XRes) - cutLeft_[i] - cutRight_[i];
            r.blReverse = i == 0 && n_.ScanMethod != 5;
            width_[i] = r.dwPixels;
            cutLeft_[i] = cutRight_[i] = 0;
        }
        Both(kStageTolvaCisPack, &m_.Records.tolva[0], &m_.Records.tolva[1]);
    }

    // YCC 4:2:2 to colour, or to gray for a monochrome caller of the CModelAM family.
    void FromYcc() {
        if (!ycc_) return;
        const bool callerColour = c_.ScanMode == 4 && c_.BitsPerPixel == 24;
        if (family_ != 1 || callerColour) {
            for (int i = 0; i < 2; ++i) sides_[i]->TolvaYccToColour(width_[i], m_.Records.tolvaYcc[i]);
            colour_ = converted_ = true;
        } else if (c_.ScanMode <= 2) {
            for (auto& r : m_.Records.trueGray)
                r = CImageProcess_Parameter_TolvaYCC422ToTrueGray{width_[0], 0, {}};
            Both(kStageTolvaYCC422ToTrueGray, &m_.Records.trueGray[0], &m_.Records.trueGray[1]);
            gray_ = converted_ = true;
        }
    }

    // The colour line offset: the stage hands on one line fewer than it takes.
    void LineOffset() {
        lineOffset_ = colour_ && family_ != 2;
        if (!lineOffset_) return;
        for (int i = 0; i < 2; ++i)
            m_.Records.lineDifference[i] = CImageProcess_Parameter_LineDifference{width_[i], {1, 0, 0}};
        Both(kStageLineDifference, &m_.Records.lineDifference[0], &m_.Records.lineDifference[1]);
    }

    // Each side's cut; one side drops its top lines from the end, by which edge comes first.
    void Cuts() {
        CImageProcess_Parameter_CutImage* cuts[2] = {&m_.Records.cut, &m_.Records.cutRear};
        for (int i = 0; i < 2; ++i) {
            const bool delay = i == 0 ? m_.fTopOffset < 0 : m_.fTopOffset >= 0;
            const uint32_t before = sides_[i]->Count();
            sides_[i]->Cut(*cuts[i], width_[i], cutLeft_[i], cutRight_[i], m_.dwImageCutTop, delay);
            if (sides_[i]->Count() != before) cuts[i]->blColor = colour_;
            width_[i] -= cutLeft_[i] + cutRight_[i];
        }
    }

    void Padding() {
        bits_ = colour_ ? 24 : gray_ ? 8 : n_.BitsPerPixel;
        const uint32_t pad[2][2] = {{m_.dwFrontPaddingLeftBytes, m_.dwFrontPaddingRightBytes},
                                    {m_.dwRearPaddingLeftBytes, m_.dwRearPaddingRightBytes}};
        for (int i = 0; i < 2; ++i) {
            if (pad[i][0] == 0 && pad[i][1] == 0) continue;
            m_.Records.padding[i] =
                CImageProcess_Parameter_LeftRightPadding{width_[i] * bits_ / 8, pad[i][0], pad[i][1], 0};
            sides_[i]->Add(kStageLeftRightPadding, &m_.Records.padding[i]);
            width_[i] += (pad[i][0] + pad[i][1]) * 8 / bits_;
        }
    }

    void Scale() {
        if (!m_.blSoftwareScale) return;
        const bool nearest = (n_.ExtScanParam & 0x4000) || n_.ScanMode <= 1;
        const uint32_t stage = nearest ? kStageNearestScale : kStageBiLinearScale;
        // The scale's source is the device's lines less the one the line offset keeps back (the page
        // came one line short of the caller's when nothing padded it).
        front_.Scale(stage, width_[0], m_.dwImageCutTop + (lineOffset_ ? 1 : 0));
        m_.Records.scale.dwBitsPerPixel = bits_;
        rear_.Add(stage, &m_.Records.scale);
    }

    // Conversion from the current format: the YCC stages turned the device's lines into colour or gray.
    void Convert() {
        if (converted_)
            for (ChainBuilder* side : sides_) side->SetWorkingFormat({colour_ ? 4u : 2u, colour_ ? 24u : 8u});
        front_.Convert();
        rear_.Convert();
    }

    CModel& m_;
    const SCANPARAMETER& n_;
    const SCANPARAMETER& c_;
    const int family_;
    ChainBuilder front_, rear_;
    ChainBuilder* const sides_[2] = {&front_, &rear_};
    uint32_t width_[2], cutLeft_[2], cutRight_[2];
    bool colour_, gray_;
    const bool ycc_;
    bool converted_ = false, lineOffset_ = false;
    uint32_t bits_ = 0;
};

}  // namespace

int CModel::TolvaFamily() const {
    const char* name = m_class.szName;
    if (Named(name, {"CModelAM", "CModelAN", "CModelBK", "CModelBN", "CModelBS"})) return 1;
    if (Named(name, {"CModelAL", "CModelBJ", "CModelBT", "CModelAP", "CModelBU", "CModelBV"})) return 2;
    if (Named(name, {"CModelCM", "CModelCN"})) return 3;
    return 0;
}

void CModel::TolvaScanParameter() {
    TolvaDerivation(*this, TolvaFamily()).Run();
}

uint32_t CModel::TolvaSensorColourPixels() const {
    const int32_t pixels = static_cast<int32_t>(SensorPixels(NewScanParameter.XRes)) - dwFrontSensorCutLeft -
                           dwFrontSensorCutRight;
    return static_cast<uint32_t>(std::max(pixels, 1));
}

void CModel::TolvaImageVariables() {
    TolvaChains(*this, TolvaFamily()).Run();
}

}  // namespace classic
