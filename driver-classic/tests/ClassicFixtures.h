// Small fixtures of the classic tests: an INQUIRY block with fields set by offset, and a model object
// selected as pScanner for the length of a test.
#pragma once

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ClassicInterface.h"
#include "TempDir.h"
#include "driver-classic/device/Scanner.h"
#include "driver-classic/device/models/ModelCatalogue.h"
#include "driver/log/dbg.h"

struct InquiryBlock {
    uint8_t bytes[classic::kInquirySize] = {};
    InquiryBlock& Set(size_t at, std::initializer_list<uint8_t> values) {
        for (uint8_t v : values) bytes[at++] = v;
        return *this;
    }
    InquiryBlock& Text(size_t at, const std::string& text) {
        memcpy(bytes + at, text.data(), text.size());
        return *this;
    }
    InquiryBlock& Word(size_t at, uint16_t value) { return Set(at, {uint8_t(value >> 8), uint8_t(value)}); }
    // Makes this the stored block of the open device.
    void Store() const { memcpy(classic::InquiryData, bytes, sizeof bytes); }
};

// A model object of a class (or, with a list, of CScanner with that list) as pScanner.
class SelectedModel {
  public:
    explicit SelectedModel(const char* name) : object_(classic::FactoryOf(name)()) {
        classic::pScanner = object_.get();
    }
    explicit SelectedModel(const classic::Device_Features* list) : object_(new classic::CScanner(list)) {
        classic::pScanner = object_.get();
    }
    // A model object made by the test.
    explicit SelectedModel(std::unique_ptr<classic::CScanner> object) : object_(std::move(object)) {
        classic::pScanner = object_.get();
    }
    ~SelectedModel() { classic::pScanner = nullptr; }
    classic::CScanner& operator*() const { return *object_; }
    classic::CScanner* operator->() const { return object_.get(); }

  private:
    std::unique_ptr<classic::CScanner> object_;
};

// CModelAE's row under another name: its features and small answers with the base derivation and
// chains (the job tests' numbers are the base rule's).
inline const classic::ModelClass& ModelAEWithBaseRule() {
    static const classic::ModelClass row = [] {
        classic::ModelClass r = *classic::FindModelClass("CModelAE");
        r.szName = "TestModelAEBaseRule";
        return r;
    }();
    return row;
}

// A colour request of the feeder's front at 300 dpi: 2 inches across, 1 inch down.
inline SCANPARAMETER ColourRequest300() {
    SCANPARAMETER p;
    memset(&p, 0, sizeof p);
    p.Width = 600;
    p.Length = 300;
    p.PixelNum = 600;
    p.LineNum = 300;
    p.ScanMode = 4;
    p.BitsPerPixel = 24;
    p.ScanMethod = 1;
    p.XRes = p.YRes = 300;
    return p;
}

// The stage ids of a model's chain of `type`.
inline std::vector<uint32_t> ChainStages(classic::CScanner& s, uint32_t type) {
    uint32_t count = 0;
    CImageProcess_InitializeParameter* entries = nullptr;
    s.GetImageProcessVariable(type, &count, &entries);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i) ids.push_back(entries[i].dwStageId);
    return ids;
}

// For the length of a test: the log level 3 and its dump files in a folder of their own (set after
// the driver's start, which reads the log settings); the level and folder as they were afterwards.
class DumpFolder {
  public:
    DumpFolder() : level_(gdwDebugLevel) {
        memcpy(path_, szSavePath, sizeof path_);
        snprintf(szSavePath, sizeof szSavePath, "%s/", dir_.path().c_str());
        gdwDebugLevel = 3;
    }
    ~DumpFolder() {
        gdwDebugLevel = level_;
        memcpy(szSavePath, path_, sizeof path_);
    }
    DumpFolder(const DumpFolder&) = delete;
    DumpFolder& operator=(const DumpFolder&) = delete;
    // The content of a dump file (empty when there is none), and its path.
    std::string Read(const std::string& name) const { return ReadFile(dir_.file(name)); }
    std::string Path(const std::string& name) const { return dir_.file(name); }

  private:
    TempDir dir_;
    uint32_t level_;
    char path_[sizeof szSavePath];
};

// One ReadScanEx2 of a started page into the whole of `buffer`, its status in *s; false when it fails.
inline bool ReadPageBlock(std::vector<uint8_t>& buffer, IO_STATUS2* s) {
    memset(s, 0, sizeof *s);
    s->pBuffer = buffer.data();
    s->dwBufferSize = static_cast<uint32_t>(buffer.size());
    s->dwFlags = 0x10000000;
    return ReadScanEx2(s) != 0;
}

// Reads a started page with ReadScanEx2 in blocks of `block` bytes until its end (or a failure): the
// page's bytes, and in *height the JPEG height the read that ended it gave.
inline std::vector<uint8_t> ReadPageBytes(uint32_t block, uint32_t* height) {
    std::vector<uint8_t> page, buffer(block);
    for (int guard = 0; guard < 10000; ++guard) {
        IO_STATUS2 s;
        const bool ok = ReadPageBlock(buffer, &s);
        page.insert(page.end(), buffer.begin() + s.dwEffectiveOffset,
                    buffer.begin() + s.dwEffectiveOffset + s.dwEffectiveSize);
        if (s.bStatus[0] & 0x02) {
            *height = s.dwResultLength;
            break;
        }
        if (!ok) break;
    }
    return page;
}
