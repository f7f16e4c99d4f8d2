// A device object that answers reads from scripted data per data type and records every send.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "transport/IoObject.h"

class ScriptedIo : public IoObject {
  public:
    struct Sent {
        uint16_t type;
        std::vector<uint8_t> data;
    };

    // An answer is served only if its size equals the requested length exactly. A type without an
    // answer, or one of another length, sets -2011 and leaves the buffer untouched. The type is
    // logged first, so refused reads count too, and an answer stays in place for repeated reads.
    bool Read(uint8_t* buffer, uint32_t length, uint16_t dataType) override {
        reads.push_back(dataType);
        auto it = answers.find(dataType);
        if (it == answers.end() || it->second.size() != length) {
            m_lLongStatus = -2011;
            return false;
        }
        memcpy(buffer, it->second.data(), length);
        return true;
    }
    bool Send(uint8_t* buffer, uint32_t length, uint16_t dataType) override {
        if (refuseSendAfter >= 0 && static_cast<int>(sent.size()) >= refuseSendAfter) return false;
        sent.push_back({dataType, std::vector<uint8_t>(buffer, buffer + length)});
        return true;
    }
    bool DoIo(uint8_t*, uint8_t*, uint32_t, uint32_t) override { return false; }
    bool GetButtonStatus(uint8_t*) override { return false; }

    std::map<uint16_t, std::vector<uint8_t>> answers;
    std::vector<uint16_t> reads;
    std::vector<Sent> sent;
    // Number of sends to accept before refusing; negative means no limit. With 2, the third send
    // returns false and is not recorded.
    int refuseSendAfter = -1;
};
