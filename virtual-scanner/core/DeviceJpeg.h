// Device JPEG: a page as a scanner that compresses on the device sends it.
#pragma once

#include <array>
#include <cstdint>

#include "Bytes.h"
#include "PageImage.h"
#include "Scenario.h"

namespace vscan {

// The chroma sampling a JPEG window asks for (window byte 46).
enum class JpegSampling { S2x2, S2x1, S1x1, Gray };

struct JpegSetup {
    JpegForm form = JpegForm::Bare;
    JpegSampling sampling = JpegSampling::S1x1;
    // Quantisation tables, row by row.
    std::array<uint8_t, 64> luma{}, chroma{};
    // The device's tone curves applied to the lines before they are encoded (red, green, blue; a gray
    // page takes the green one, else the red); empty: none.
    Bytes curve[3];
};

// The JPEG Annex K tables, as the device uses them until the host sends its own.
JpegSetup DefaultJpegSetup();
// Takes the tables of a data type 0x8B block (bytes 4-67 luma, 68-131 chroma); false when it is short.
bool TakeJpegTables(const Bytes& block, JpegSetup* setup);
// The 132-byte data type 0x8B block of the setup's tables.
Bytes JpegTablesBlock(const JpegSetup& setup);
// The sampling of window byte 46; nothing for other values.
bool SamplingOfVariant(uint8_t variant, JpegSampling* sampling);

// One baseline JPEG of the page (8-bit gray or 24-bit RGB lines) without restart markers, with the
// standard Huffman tables: bare (the entropy-coded data after the scan header, without the end
// marker) or complete (JFIF).
Bytes EncodeDeviceJpeg(const PageImage& page, const JpegSetup& setup);

}  // namespace vscan
