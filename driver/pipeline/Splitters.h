// The splitters between the reading thread and the image stages.
#pragma once

#include <cstdint>
#include <vector>

// Splits one page's device data of alternating front and rear units (duplex transfer modes 1 to 3).
class DuplexSplitter {
  public:
    DuplexSplitter(uint32_t mode, uint32_t unit) : mode_(mode), unit_(unit) {}
    // One packet of `size` bytes of which `effective` are valid; `last` closes the page. Whole unit
    // pairs go to front and rear; a packet that is not the last keeps its remainder for the next one.
    void Take(const uint8_t* data, uint32_t size, uint32_t effective, bool last, std::vector<uint8_t>* front,
              std::vector<uint8_t>* rear);

  private:
    uint32_t mode_;
    uint32_t unit_;
    std::vector<uint8_t> pending_;
};

// Started for a job whose device interleaves its two sides; ends after the sheet end that finishes the job.
void* DeDuplexThread(void* item);

// The IR (second byte) and UV (third byte) planes of whole lines of 3-byte pixels; the lines split.
uint32_t SplitIRUV(const uint8_t* combined, uint32_t size, uint32_t pixels, uint8_t* ir, uint8_t* uv);

// Started for a job with IR/UV images; ends after the sheet end that finishes the job.
void* DeIRUVThread(void* item);
