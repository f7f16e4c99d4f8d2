// A classic I/O object whose exchanges follow a script: per operation code (and READ/SEND data type)
// the status byte and the data the device gives; status 2 makes the exchange read the scripted sense
// data as the USB transport does.
#pragma once

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "driver-classic/transport/IoObject.h"

class ScriptedIo : public classic::IoObject {
  public:
    struct Answer {
        uint8_t status = 0;
        std::vector<uint8_t> data;  // what the device sends; missing bytes are 0
        bool transferFails = false;
    };

    // Key: operation code, or for READ and SEND 0x100 * operation code + data type.
    static int Key(const uint8_t* cdb) {
        return cdb[0] == classic::kOpRead || cdb[0] == classic::kOpSend ? 0x100 * cdb[0] + cdb[2] : cdb[0];
    }
    void Script(int key, Answer answer) { answers_[key] = std::move(answer); }
    void ScriptSense(std::vector<uint8_t> sense) { sense_ = std::move(sense); }

    bool DoIo(uint8_t* cdb, uint8_t* data, uint32_t in, uint32_t out) override {
        commands.emplace_back(cdb, cdb + classic::kCdbSize);
        if (out > 0) sent.emplace_back(data, data + out);
        const bool sense = cdb[0] == classic::kOpRequestSense;
        Answer answer = sense ? Answer{0, sense_, false} : answers_[Key(cdb)];
        if (answer.transferFails) {
            m_dwLongStatus = ZEPH_SYSTEM_ERROR;
            return false;
        }
        if (in > 0) {
            memset(data, 0, in);
            if (!answer.data.empty())
                memcpy(data, answer.data.data(), answer.data.size() < in ? answer.data.size() : in);
        }
        if (answer.status == 0) return true;
        if (answer.status == 2) return sense || RequestSense();
        m_dwLongStatus = ZEPH_SYSTEM_ERROR;
        return false;
    }
    bool GetButtonStatus(uint8_t* status) override {
        memset(status, 0, 7);
        return true;
    }

    std::vector<std::vector<uint8_t>> commands;
    std::vector<std::vector<uint8_t>> sent;

  private:
    std::map<int, Answer> answers_;
    std::vector<uint8_t> sense_;
};

// Fixed-format sense data: response code, key, information (bytes 3-6), ASC and ASCQ.
inline std::vector<uint8_t> FixedSense(uint8_t key, uint8_t asc, uint8_t ascq, uint32_t information = 0,
                                       uint8_t responseCode = 0x70) {
    std::vector<uint8_t> s(22, 0);
    s[0] = responseCode;
    s[2] = key;
    s[3] = static_cast<uint8_t>(information >> 24);
    s[4] = static_cast<uint8_t>(information >> 16);
    s[5] = static_cast<uint8_t>(information >> 8);
    s[6] = static_cast<uint8_t>(information);
    s[7] = 14;
    s[12] = asc;
    s[13] = ascq;
    return s;
}
