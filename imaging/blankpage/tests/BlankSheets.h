// Synthetic sheets for the blank-page decision: the blank kinds a feeder produces and the little contents a
// person reads, on paper 200 to 250 with paper noise 0 to 4 levels, rendered in memory as the scanner hands
// them to the backend (gray or RGB, rows of width x bytes per pixel).
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "SynthPage.h"
#include "include/Lumetra.h"

namespace blanksheets {

struct Kind {
    const char* name;
    const char* keywords;  // added to the sheet's paper keywords
    bool blank;
};

// What a scanner adds to an empty sheet.
inline const std::vector<Kind>& BlankKinds() {
    static const std::vector<Kind> kinds = {
        {"noise", "", true},
        {"texture", "texture=3", true},
        {"bleed", "bleed=14", true},
        {"specks", "specks=40", true},
        {"holes-dark", "holes=2 background=20", true},
        {"holes-light", "holes=3 background=250", true},
        {"edge", "rim=lrtb,3mm,dark", true},
        {"all", "texture=3 bleed=14 specks=40 holes=2 background=20 rim=lb,3mm,ramp", true},
    };
    return kinds;
}

// What a person reads on a sheet. Ink is a scanned black (40); the one line is short (at 2.5 in margins the
// generator writes nothing on an A5 sheet for a few seeds); the pencil line lies 60 levels under the
// paper; the soft photo fills the sheet without a sharp edge.
inline const std::vector<Kind>& ContentKinds() {
    static const std::vector<Kind> kinds = {
        {"line", "text=latin lines=1 margin=2.2 ink=40", false},
        {"two-lines", "text=latin lines=2", false},
        {"number", "text=latin lines=0 number=4 margin=0.3 ink=40", false},
        {"signature", "signature=1", false},
        {"stamp", "stamp=1", false},
        {"pencil", "pencil=1 pencildepth=60", false},
        {"photo-text", "photo=0.6x0.6,2x1.5 text=latin lines=6", false},
        {"form", "form=table formcolor=red text=latin lines=3", false},
        {"soft-photo", "photo=page", false},
    };
    return kinds;
}

struct Sheet {
    std::string keywords;
    std::string what;
    int dpi = 200;
    bool colour = false;
    bool blank = true;
    int backgroundColor = 0;  // the backing as InImage.BackgroundColor: 0 dark, 255 light
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

inline std::string PaperKeywords(const std::string& size, int paper, int noise, uint32_t seed) {
    return "doc=" + size + " offset=0x0 paper=" + std::to_string(paper) +
           " papernoise=" + std::to_string(noise) + " seed=" + std::to_string(seed);
}

// Renders the sheet; the truth's blank flag must agree with the kind. Returns an error text or "".
inline std::string Render(Sheet* s, const std::string& size) {
    std::vector<std::string> words;
    std::string all = s->keywords + " size=" + size + " dpi=" + std::to_string(s->dpi) +
                      (s->colour ? " mode=rgb8" : " mode=gray8");
    size_t at = 0;
    while (at < all.size()) {
        const size_t end = all.find(' ', at);
        const std::string word = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!word.empty()) words.push_back(word);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    std::unique_ptr<synth::Page> page;
    try {
        page = synth::Page::FromKeywords(words);
    } catch (const std::exception& e) {
        return e.what();
    }
    const std::string truth = page->TruthJson();
    const bool blank = truth.find("\"blank\":true") != std::string::npos;
    if (blank != s->blank) return "truth disagrees with the kind: " + all;
    s->width = page->geometry().width;
    s->height = page->geometry().height;
    s->pixels.resize(page->BytesPerRow() * s->height);
    if (!page->ReadRows(s->height, s->pixels.data())) return "rows not read: " + all;
    s->backgroundColor = all.find("background=250") != std::string::npos ? 255 : 0;
    return "";
}

// The backend's call: a fresh block for the page, the threshold as 8 bits. True when blank.
inline bool Decide(const Sheet& s, int threshold) {
    NIDATA ni{};
    ni.InImage.ScanMode = s.colour ? LM_MODE_RGB : LM_MODE_GRAY;
    ni.InImage.SamplePerPixel = s.colour ? 3 : 1;
    ni.InImage.BitsPerPixel = s.colour ? 24 : 8;
    ni.InImage.Pixel = s.width;
    ni.InImage.Line = s.height;
    ni.InImage.BytesPerLine = s.width * (s.colour ? 3 : 1);
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(s.dpi);
    ni.InImage.BackgroundColor = static_cast<uint8_t>(s.backgroundColor);
    ni.OutImage.BlankThreshold = static_cast<uint8_t>(threshold);
    long status = 0;
    BlankPageDetection(const_cast<uint8_t*>(s.pixels.data()), nullptr, &ni, nullptr, &status);
    return status == SS_BLANKPAGE;
}

}  // namespace blanksheets
