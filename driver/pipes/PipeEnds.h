// The sides of pipes that one pipeline thread holds. When the thread ends, it closes its side of each
// (CExtPipe::CloseWriter, CloseReader), so that the thread on the other side is never left waiting for
// bytes, or room, that nobody will give.
#pragma once

#include <initializer_list>

#include "driver/pipes/CExtPipe.h"

class PipeEnds {
  public:
    // Null pipes and repeats are left out.
    PipeEnds(std::initializer_list<CExtPipe*> reads, std::initializer_list<CExtPipe*> writes) {
        for (CExtPipe* pipe : reads) Hold(reads_, &readCount_, pipe);
        for (CExtPipe* pipe : writes) Hold(writes_, &writeCount_, pipe);
    }
    ~PipeEnds() {
        for (int i = 0; i < writeCount_; ++i) writes_[i]->CloseWriter();
        for (int i = 0; i < readCount_; ++i) reads_[i]->CloseReader();
    }
    PipeEnds(const PipeEnds&) = delete;
    PipeEnds& operator=(const PipeEnds&) = delete;

  private:
    static constexpr int kMost = 4;
    static void Hold(CExtPipe** held, int* count, CExtPipe* pipe) {
        if (pipe == nullptr || *count == kMost) return;
        for (int i = 0; i < *count; ++i)
            if (held[i] == pipe) return;
        held[(*count)++] = pipe;
    }

    CExtPipe* reads_[kMost] = {};
    CExtPipe* writes_[kMost] = {};
    int readCount_ = 0;
    int writeCount_ = 0;
};
