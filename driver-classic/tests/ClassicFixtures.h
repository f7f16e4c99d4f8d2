// Small fixtures of the classic tests: an INQUIRY block with fields set by offset, and a model object
// selected as pScanner for the length of a test.
#pragma once

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "driver-classic/device/Scanner.h"
#include "driver-classic/device/models/ModelCatalogue.h"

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
    // A model object the test made (a class of the table with answers the test replaces).
    explicit SelectedModel(std::unique_ptr<classic::CScanner> object) : object_(std::move(object)) {
        classic::pScanner = object_.get();
    }
    ~SelectedModel() { classic::pScanner = nullptr; }
    classic::CScanner& operator*() const { return *object_; }
    classic::CScanner* operator->() const { return object_.get(); }

  private:
    std::unique_ptr<classic::CScanner> object_;
};

// The stage ids of a chain type of the model object.
inline std::vector<uint32_t> ChainStageIds(classic::CScanner& s, uint32_t type) {
    uint32_t count = 0;
    CImageProcess_InitializeParameter* entries = nullptr;
    s.GetImageProcessVariable(type, &count, &entries);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i) ids.push_back(entries[i].dwStageId);
    return ids;
}
