// The log lines of an image-processing chain: the stage names by identifier and the fields of each
// stage's parameter record (coefficients as %.3f, the vertical rate as numerator/denominator).
#include "driver-classic/pipeline/ChainDump.h"

#include <cstdarg>
#include <cstdio>

#include "driver/log/dbg.h"

namespace classic {

namespace {

// This id lies far outside the name table, so StageName tests it before the table lookup, and
// Fields gives it a case of its own among the stages that print only Pixel.
constexpr uint32_t kNoProcessing = 0xFFFE;

// The record of stages 24, 25 and 27.
struct PixelColour {
    // Fields casts the raw record pointer of those stages to this struct, so the order and widths
    // here must match the start of their records: four bytes of Pixel, then the one-byte flag.
    uint32_t Pixel;
    uint8_t blColor;
};

// The stage id is the index into kNames, so a new name belongs at the position of its id, and
// inserting one in the middle would rename every stage after it. A null result means an unknown
// stage; the caller prints "?" for it and leaves its record alone.
const char* StageName(uint32_t id) {
    static const char* const kNames[] = {nullptr,
                                         "Color 48 to Color 24",
                                         "Color 48 to Gray 16",
                                         "Color 48 to Gray 8",
                                         "Color 24 to Color 48",
                                         "Color 24 to Gray 16",
                                         "Color 24 to Gray 8",
                                         "Gray 16 to Color 48",
                                         "Gray 16 to Color 24",
                                         "Gray 16 to Gray 8",
                                         "Gray 8 to Color 48",
                                         "Gray 8 to Color 24",
                                         "Gray 8 to Gray 16",
                                         "Gray 8 to Lineart",
                                         "Gray 8 to Halftone",
                                         "Gray 8 to Error Diffusion",
                                         "T5 YCC to Color 24",
                                         "Color 24 to T5 YCC",
                                         "QX417 Color Pack",
                                         "Bilinear Scale",
                                         "Nearest Scale",
                                         "High Quality Scale up",
                                         "Cut Image",
                                         "Line Difference",
                                         "ModelAI Duplex to Face Down",
                                         "ModelAI Duplex to Face Up",
                                         "Background Color Unpack",
                                         "T5 Shift bug",
                                         "Software gamma",
                                         "Tolva YCC422 to C24",
                                         "Tolva YCC422 to TrueGray",
                                         "Tolva Cis Pack",
                                         "ModelCI RGB Cis Pack",
                                         "Horizontal Mirror",
                                         "Left Right Padding"};
    if (id == kNoProcessing) return "No Processing";
    // The table has 35 entries: id 34 gives "Left Right Padding", id 35 fails the bound and gives
    // null, and id 0 gives null through the empty first slot.
    return id < sizeof kNames / sizeof kNames[0] ? kNames[id] : nullptr;
}

class Lines {
  public:
    // The attribute lets the compiler check the arguments against the format. Its indexes are 2
    // and 3 because the implicit this pointer counts as argument 1.
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[160];
        va_list args;
        va_start(args, format);
        // Output is cut to 159 characters plus the terminator, so a longer line is shortened and
        // never runs past the buffer.
        vsnprintf(line, sizeof line, format, args);
        va_end(args);
        // push_back builds a std::string from the buffer, so the line outlives this stack array.
        lines_.push_back(line);
    }
    // Flags and byte-wide members widen to unsigned at the call, so a single %u format serves them
    // all, and a true comparison prints as 1.
    void Field(const char* name, unsigned value) { Add(" -> %s : %u", name, value); }
    void Real(const char* name, double value) { Add(" -> %s : %.3f", name, value); }
    // Moves the collected lines out instead of copying them, so this is the last call on the
    // object.
    std::vector<std::string> Take() { return std::move(lines_); }

  private:
    std::vector<std::string> lines_;
};

// Stages 16, 29 and 17 use two unrelated record types that share these four member names. The
// template finds the members by name, so the two layouts need not agree.
template <typename Record>
void YccParts(Lines& out, const Record& r) {
    out.Field("Pixel", r.Pixel);
    out.Real("fYCCRPart", r.fYCCRPart);
    out.Real("fYCCGPart", r.fYCCGPart);
    out.Real("fYCCBPart", r.fYCCBPart);
}

// The fields of one stage's record.
void Fields(Lines& out, uint32_t id, const void* record) {
    // A stage without a record keeps just its heading line.
    if (record == nullptr) return;
    // Nothing in the record tells its type: the id alone selects the cast. An id listed under the
    // wrong case would read the bytes through a foreign layout, so each case must match the record
    // its stage is set up with.
    switch (id) {
        case 2:
        case 3:
        case 5:
        case 6: {
            const auto& r = *static_cast<const CImageProcess_Parameter_ColorToGray*>(record);
            out.Field("Pixel", r.Pixel);
            out.Real("CofficientR", r.CofficientR);
            out.Real("CofficientG", r.CofficientG);
            out.Real("CofficientB", r.CofficientB);
            out.Field("ColorFilter", r.ColorFilter);
            return;
        }
        case 13: {
            const auto& r = *static_cast<const CImageProcess_Parameter_G8ToLineart*>(record);
            out.Field("Pixel", r.Pixel);
            out.Field("bThreshold", r.bThreshold);
            return;
        }
        case 14: {
            const auto& r = *static_cast<const CImageProcess_Parameter_G8ToHalftone*>(record);
            out.Field("Pixel", r.Pixel);
            out.Field("blCustomHalftoneTable", r.blCustomHalftoneTable);
            out.Field("bTableIndex", r.bTableIndex);
            return;
        }
        case 16:
        case 29: {
            const auto& r = *static_cast<const CImageProcess_Parameter_T5YCCToC24*>(record);
            YccParts(out, r);
            out.Field("blApplyGamma", r.blApplyGamma);
            return;
        }
        case 17:
            YccParts(out, *static_cast<const CImageProcess_Parameter_C24ToT5YCC*>(record));
            return;
        case 30: {
            const auto& r = *static_cast<const CImageProcess_Parameter_TolvaYCC422ToTrueGray*>(record);
            out.Field("Pixel", r.Pixel);
            out.Field("blApplyGamma", r.blApplyGamma);
            return;
        }
        case 19:
        case 20:
        case 21: {
            const auto& r = *static_cast<const CImageProcess_Parameter_Scale*>(record);
            out.Field("dwSrcWidth", r.dwSrcWidth);
            out.Field("dwSrcLength", r.dwSrcLength);
            out.Field("dwDestWidth", r.dwDestWidth);
            out.Field("dwDestLength", r.dwDestLength);
            // Both halves are printed as stored, with no division, so a zero denominator does no
            // harm here: 300 and 200 come out as "300/200".
            out.Add(" -> dwYRateFraction : %u/%u", r.dwYRateFraction[0], r.dwYRateFraction[1]);
            // The record holds no such flags; this line and the next derive them from the bit
            // depth. Depth 1 prints blLineart 1 and blColor 0, depth 24 or 48 prints 0 and 1, and
            // depth 8 prints 0 for both.
            out.Field("blLineart", r.dwBitsPerPixel == 1);
            out.Field("blColor", r.dwBitsPerPixel == 24 || r.dwBitsPerPixel == 48);
            // The printed label differs from the member's name, so a search of the log for
            // blYRateFraction finds nothing.
            out.Field("blYByRate", r.blYRateFraction);
            return;
        }
        case 22: {
            const auto& r = *static_cast<const CImageProcess_Parameter_CutImage*>(record);
            out.Field("Pixel", r.Pixel);
            out.Field("blColor", r.blColor);
            out.Field("blDelayCutTop", r.blDelayCutTop);
            out.Field("dwCutLeft", r.dwCutLeft);
            out.Field("dwCutRight", r.dwCutRight);
            out.Field("dwCutTop", r.dwCutTop);
            return;
        }
        case 23: {
            const auto& r = *static_cast<const CImageProcess_Parameter_LineDifference*>(record);
            out.Field("Pixel", r.Pixel);
            out.Field("dwSkipLines[0]", r.dwSkipLines[0]);
            out.Field("dwSkipLines[1]", r.dwSkipLines[1]);
            out.Field("dwSkipLines[2]", r.dwSkipLines[2]);
            return;
        }
        case 24:
        case 25:
        case 27: {
            const auto& r = *static_cast<const PixelColour*>(record);
            out.Field("Pixel", r.Pixel);
            out.Field("blColor", r.blColor);
            return;
        }
        case 31: {
            const auto& r = *static_cast<const CImageProcess_Parameter_TolvaCisPack*>(record);
            out.Field("dwLeft", r.dwLeft);
            out.Field("dwPixels", r.dwPixels);
            out.Field("dwPixelSize", r.dwPixelSize);
            out.Field("dwResolution", r.dwResolution);
            out.Field("blReverse", r.blReverse);
            return;
        }
        case 32: {
            const auto& r = *static_cast<const CImageProcess_Parameter_ModelCIRgbCisPack*>(record);
            out.Field("dwPixelsPerSection", r.dwPixelsPerSection);
            out.Field("dwBytesPerPixel", r.dwBytesPerPixel);
            out.Field("dwLeft", r.dwLeft);
            out.Field("dwPixels", r.dwPixels);
            out.Field("blReverse", r.blReverse);
            out.Field("blNotReorderSection", r.blNotReorderSection);
            out.Field("blNotCutUnUsedPixels", r.blNotCutUnUsedPixels);
            for (int k = 0; k < 4; ++k) out.Add(" -> bSectionOrder[%d] : %u", k, r.bSectionOrder[k]);
            // The cuts are eight separate members, gathered here as left then right for each
            // section. The loop below derives the labels from the position, so this order must
            // stay.
            const uint8_t cuts[8] = {r.bCutSection0Left,  r.bCutSection0Right, r.bCutSection1Left,
                                     r.bCutSection1Right, r.bCutSection2Left,  r.bCutSection2Right,
                                     r.bCutSection3Left,  r.bCutSection3Right};
            // k / 2 is the section and an even k the left side: k = 5 prints "bCutSection2Right",
            // which is the value of r.bCutSection2Right.
            for (int k = 0; k < 8; ++k)
                out.Add(" -> bCutSection%d%s : %u", k / 2, k % 2 == 0 ? "Left" : "Right", cuts[k]);
            return;
        }
        case 33: {
            const auto& r = *static_cast<const CImageProcess_Parameter_HorizontalMirror*>(record);
            out.Field("dwPixelPerLine", r.dwPixelPerLine);
            out.Field("dwBytePerPixel", r.dwBytePerPixel);
            return;
        }
        case 34: {
            const auto& r = *static_cast<const CImageProcess_Parameter_LeftRightPadding*>(record);
            out.Field("dwSourceBytesPerLine", r.dwSourceBytesPerLine);
            out.Field("dwLeftPaddingBytes", r.dwLeftPaddingBytes);
            out.Field("dwRightPaddingBytes", r.dwRightPaddingBytes);
            out.Field("bPaddingValue", r.bPaddingValue);
            return;
        }
        // These stages have nothing printed beyond the pixel count, read through the common Pixel
        // record.
        case 1:
        case 4:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 15:
        case 18:
        case 26:
        case kNoProcessing:
            out.Field("Pixel", static_cast<const CImageProcess_Parameter_Pixel*>(record)->Pixel);
            return;
        default:
            return;  // 28 and unknown stages: no fields
    }
}

}  // namespace

std::vector<std::string> ImageProcessDumpLines(uint32_t count,
                                               const CImageProcess_InitializeParameter* stages) {
    Lines out;
    // A null array gives an empty result whatever the count says.
    for (uint32_t i = 0; stages != nullptr && i < count; ++i) {
        const char* name = StageName(stages[i].dwStageId);
        // A null pointer must not reach %s, hence the "?". Such a stage's record is also skipped
        // below, since its layout is unknown, while the stages after it are still listed.
        out.Add("ImageProcess Stage %u : %s", i, name != nullptr ? name : "?");
        if (name != nullptr) Fields(out, stages[i].dwStageId, stages[i].pParameter);
    }
    return out.Take();
}

void DumpImageProcessVariables(uint32_t level, uint32_t count,
                               const CImageProcess_InitializeParameter* stages) {
    // The text goes through "%s" so that a percent sign in a line is not taken as a format. The
    // loop keeps the returned vector alive until its last line is written.
    for (const std::string& line : ImageProcessDumpLines(count, stages)) DbgPrintf(level, "%s", line.c_str());
}

}  // namespace classic
