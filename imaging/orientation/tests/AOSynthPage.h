// A generated page as the scanner delivers it to the orientation hook: packed rows of 1, 8 or 24 bits,
// 1-bit pages with 0 = black.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SynthPage.h"

struct AOScannedPage {
    std::vector<uint8_t> px;
    long w = 0, h = 0, bytes = 0, bits = 0;
};

// The page of space-separated synth-page keywords.
inline AOScannedPage AORenderPage(const std::string& keywords) {
    std::vector<std::string> kw;
    for (size_t at = 0; at < keywords.size();) {
        const size_t end = keywords.find(' ', at);
        kw.push_back(keywords.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? keywords.size() : end + 1;
    }
    auto page = synth::Page::FromKeywords(kw);
    AOScannedPage s;
    s.w = page->geometry().width;
    s.h = page->geometry().height;
    s.bytes = static_cast<long>(page->BytesPerRow());
    const synth::Mode m = page->geometry().mode;
    s.bits = m == synth::Mode::Bitonal ? 1 : m == synth::Mode::Gray8 ? 8 : 24;
    s.px.resize(static_cast<size_t>(s.bytes) * s.h);
    page->ReadRows(static_cast<uint32_t>(s.h), s.px.data());
    if (s.bits == 1)
        for (uint8_t& b : s.px) b = static_cast<uint8_t>(~b);
    return s;
}
