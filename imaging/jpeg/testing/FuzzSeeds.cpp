/*
 * Builds the corpus in three steps: cjpeg encodes two small pages with different options, single
 * header fields of the first stream are then patched or the stream cut short, and last come EXIF
 * segments inserted right after SOI. Each seed carries the load and EXIF results expected of it,
 * so a change to a patch must keep both in step.
 */
#include "FuzzSeeds.h"

#include "jpeg/JPGCommon.h"

namespace jpegtest {

namespace {

// Offsets of fields behind a marker's 0xFF byte.
constexpr size_t kSofPrecision = 4, kSofSampling0 = 11;
constexpr size_t kTableClassId = 4, kDhtCounts = 5;
// Behind the marker come two length bytes, the component count at 4, the first component's id at 5
// and its table selectors at 6.
constexpr size_t kSosTables0 = 6;

// Works on its own copy, so the base stream stays intact; a marker not found (-1) or a field past
// the end leaves the bytes unchanged.
Bytes Patched(Bytes b, long at, size_t field, uint8_t value) {
    if (at >= 0 && static_cast<size_t>(at) + field < b.size()) b[static_cast<size_t>(at) + field] = value;
    return b;
}

}  // namespace

std::vector<Seed> MakeSeedCorpus(const std::string& folder) {
    std::vector<Seed> seeds;
    // Neither side is a multiple of 8 or 16, so the right and bottom edges hold partly filled
    // blocks.
    const Image colour = MakePage(37, 29, 3, 7);
    const Image gray = MakePage(29, 37, 1, 8);
    struct Made {
        const char* name;
        const Image* image;
        std::vector<std::string> options;
        int load;
    };
    // The first entry must stay the plain colour stream, as the patched seeds start from it.
    // Quality 1 scales the quantizer steps fiftyfold, 16 becoming 800, which no longer fits 8
    // bits.
    const Made made[] = {
        {"color-2x2", &colour, {}, JPGMsg_Ok},
        {"gray", &gray, {"-grayscale"}, JPGMsg_Ok},
        {"color-1x1", &colour, {"-sample", "1x1"}, JPGMsg_Ok},
        {"color-2x1", &colour, {"-sample", "2x1"}, JPGMsg_Ok},
        {"color-1x2", &colour, {"-sample", "1x2"}, JPGMsg_Ok},
        {"restart-rows", &colour, {"-restart", "1"}, JPGMsg_Ok},
        {"restart-blocks", &colour, {"-restart", "3B"}, JPGMsg_Ok},
        {"rgb", &colour, {"-rgb"}, JPGMsg_Ok},
        {"optimized", &gray, {"-optimize"}, JPGMsg_Ok},
        {"progressive", &colour, {"-progressive"}, JPGMsg_NotSupported},
        {"arithmetic", &colour, {"-arithmetic"}, JPGMsg_NotSupported},
        {"quant-16bit", &colour, {"-quality", "1"}, JPGMsg_NotSupported},
    };
    for (const Made& m : made) {
        Bytes b = Cjpeg(*m.image, m.options, folder);
        if (b.empty()) return {};
        seeds.push_back({m.name, b, m.load, JPGMsg_Ok});
    }

    const Bytes base = seeds[0].bytes;
    const long sof = FindMarker(base, 0xC0), dht = FindMarker(base, 0xC4), dqt = FindMarker(base, 0xDB),
               sos = FindMarker(base, 0xDA);
    seeds.push_back(
        {"sof-precision-12", Patched(base, sof, kSofPrecision, 12), JPGMsg_NotSupported, JPGMsg_Ok});
    seeds.push_back(
        {"sof-sampling-0", Patched(base, sof, kSofSampling0, 0x20), JPGMsg_DamagedHeader, JPGMsg_Ok});
    seeds.push_back(
        {"sof-sampling-3", Patched(base, sof, kSofSampling0, 0x32), JPGMsg_NotSupported, JPGMsg_Ok});
    // Both length bytes become 0xFF, a segment of 65535 bytes.
    seeds.push_back({"sof-length-beyond-end", Patched(Patched(base, sof, 2, 0xFF), sof, 3, 0xFF),
                     JPGMsg_DamagedHeader, JPGMsg_Ok});
    seeds.push_back({"dht-id-5", Patched(base, dht, kTableClassId, 0x05), JPGMsg_DamagedHeader, JPGMsg_Ok});
    // The last of the 16 counts: with the 12 codes of the standard luminance DC table the sum is
    // 262.
    seeds.push_back(
        {"dht-count-over-256", Patched(base, dht, kDhtCounts + 15, 250), JPGMsg_DamagedHeader, JPGMsg_Ok});
    {
        // Three codes of length 1 cannot exist; the counts still add up to the same total.
        Bytes b = base;
        const size_t c = static_cast<size_t>(dht) + kDhtCounts;
        int total = 0;
        for (int i = 0; i < 16; ++i) total += b[c + i];
        for (int i = 0; i < 16; ++i) b[c + i] = 0;
        b[c] = 3;
        // A total of 12 becomes 3 and 9, so the symbol list behind the counts still has the right
        // length.
        b[c + 1] = static_cast<uint8_t>(total - 3);
        seeds.push_back({"dht-code-overflow", b, JPGMsg_DamagedHeader, JPGMsg_Ok});
    }
    seeds.push_back({"dqt-id-5", Patched(base, dqt, kTableClassId, 0x05), JPGMsg_DamagedHeader, JPGMsg_Ok});
    seeds.push_back(
        {"sos-selector-4", Patched(base, sos, kSosTables0, 0x44), JPGMsg_DamagedHeader, JPGMsg_Ok});
    // Ends within the table's 16 counts, after the fifth.
    seeds.push_back(
        {"short-header", Bytes(base.begin(), base.begin() + dht + 10), JPGMsg_DamagedHeader, JPGMsg_Ok});
    seeds.push_back({"short-entropy",
                     Bytes(base.begin(), base.begin() + static_cast<long>(base.size() * 3 / 4)), JPGMsg_Ok,
                     JPGMsg_Ok});

    // EXIF segments after SOI whose offsets leave the segment or the stream.
    const std::vector<IfdEntry> xres{{282, 5, 1, ExifTailOffset(1)}};
    // 200/1 in big-endian order; read as little-endian both numbers grow by 2^24, and the quotient
    // is still 200, so the "II" seed below can share the bytes.
    const Bytes rational{0, 0, 0, 200, 0, 0, 0, 1};
    Bytes ifdOutside = ExifSegment(true, xres, rational);
    // Four bytes of marker and length, six of identifier and four of TIFF header come before it;
    // the offset 8 turns into 0x7F000008.
    ifdOutside[14] = 0x7F;  // IFD0 offset, high byte
    seeds.push_back(
        {"exif-ifd-outside", Insert(base, 2, ifdOutside), JPGMsg_DamagedHeader, JPGMsg_DamagedHeader});
    // An offset of 0x10000 lies beyond what a segment with a 16-bit length can hold.
    seeds.push_back({"exif-value-outside", Insert(base, 2, ExifSegment(true, {{282, 5, 1, 0x10000}}, {})),
                     JPGMsg_DamagedHeader, JPGMsg_Ok});
    // Offset plus count is 0x80000018, just past the signed 32-bit range.
    seeds.push_back({"exif-text-outside", Insert(base, 2, ExifSegment(false, {{305, 2, 40, 0x7FFFFFF0}}, {})),
                     JPGMsg_Ok, JPGMsg_DamagedHeader});
    seeds.push_back(
        {"exif-resolution", Insert(base, 2, ExifSegment(false, xres, rational)), JPGMsg_Ok, JPGMsg_Ok});
    return seeds;
}

}  // namespace jpegtest
