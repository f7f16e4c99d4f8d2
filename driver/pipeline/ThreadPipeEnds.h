// The sides of the job's pipes that one pipeline thread holds. When the thread ends, it closes its
// side of each (CExtPipe::CloseWriter, CloseReader), so that the thread on the other side is never
// left waiting for bytes, or room, that nobody will give.
#pragma once

#include <initializer_list>

#include "pipes/CExtPipe.h"
#include "records/PipelineRecords.h"

class ThreadPipeEnds {
  public:
    ThreadPipeEnds(const PipelinePipes& pipes, std::initializer_list<PipelineSlot> reads,
                   std::initializer_list<PipelineSlot> writes) {
        for (PipelineSlot slot : reads) Hold(reads_, &readCount_, pipes.Slot[slot]);
        for (PipelineSlot slot : writes) Hold(writes_, &writeCount_, pipes.Slot[slot]);
    }
    ~ThreadPipeEnds() {
        for (int i = 0; i < writeCount_; ++i) writes_[i]->CloseWriter();
        for (int i = 0; i < readCount_; ++i) reads_[i]->CloseReader();
    }
    ThreadPipeEnds(const ThreadPipeEnds&) = delete;
    ThreadPipeEnds& operator=(const ThreadPipeEnds&) = delete;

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
