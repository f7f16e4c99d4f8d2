// Runs one stage of the engine over a page cut into blocks of lines.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "stages/CImageProcess.h"

using Bytes = std::vector<uint8_t>;

template <class T>
Bytes RecordBytes(const T& record) {
    Bytes b(sizeof(T));
    memcpy(b.data(), &record, sizeof(T));
    return b;
}

struct StageResult {
    bool initialized = false;
    int32_t error = 0;
    Bytes output;
    std::vector<uint32_t> blockSizes;  // output bytes of every block
};

// `blocks` holds the lines of every block; the lines past their sum form one last block.
inline StageResult RunStage(uint32_t id, const Bytes& record, const Bytes& input, uint32_t lineBytes,
                            const std::vector<uint32_t>& blocks = {}) {
    StageResult r;
    Bytes copy = record;
    CImageProcess_InitializeParameter stage{id, copy.data()};
    CImageProcess chain;
    r.initialized = chain.Initialize(1, &stage);
    r.error = chain.lError;
    if (!r.initialized) return r;
    size_t at = 0;
    auto feed = [&](size_t bytes) {
        // Each block in a buffer of its own, so that reading past it is caught.
        Bytes block(input.begin() + static_cast<std::ptrdiff_t>(at),
                    input.begin() + static_cast<std::ptrdiff_t>(at + bytes));
        unsigned char* out = nullptr;
        unsigned int size = 0;
        if (!chain.Process(block.empty() ? nullptr : block.data(), static_cast<unsigned int>(bytes), &out,
                           &size)) {
            r.error = chain.lError;
            return false;
        }
        r.output.insert(r.output.end(), out, out + size);
        r.blockSizes.push_back(size);
        at += bytes;
        return true;
    };
    for (uint32_t lines : blocks) {
        const size_t bytes = std::min<size_t>(static_cast<size_t>(lines) * lineBytes, input.size() - at);
        if (!feed(bytes)) return r;
    }
    if (at < input.size() || blocks.empty()) feed(input.size() - at);
    return r;
}

// A random cut of `lines` lines into blocks (empty blocks included).
inline std::vector<uint32_t> RandomBlocks(std::mt19937& rng, uint32_t lines) {
    std::vector<uint32_t> blocks;
    uint32_t left = lines;
    while (left > 0) {
        const uint32_t n = std::uniform_int_distribution<uint32_t>(0, std::min<uint32_t>(left, 9))(rng);
        blocks.push_back(n);
        left -= n;
    }
    return blocks;
}

inline Bytes RandomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
    return b;
}
