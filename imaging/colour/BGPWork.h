// Working storage of the background modules: blocks from the internal allocator that belong to one call.
#pragma once

#include <cstdint>
#include <cstring>

#include "colour/BGP.h"
#include "core/Memory.h"

// A block released when its owner leaves; zero-filled unless asked otherwise; none for 0 bytes.
class BGPWorkBlock {
  public:
    explicit BGPWorkBlock(uint64_t bytes, bool zero = true)
        : data_(bytes == 0 ? nullptr
                           : static_cast<uint8_t*>(
                                 AllocateMemoryInternal(nullptr, bytes, zero ? kAllocZeroFill : 0))),
          bytes_(bytes) {}
    ~BGPWorkBlock() { FreeMemoryInternal(data_); }
    BGPWorkBlock(const BGPWorkBlock&) = delete;
    BGPWorkBlock& operator=(const BGPWorkBlock&) = delete;
    uint8_t* get() const { return data_; }
    template <typename T>
    T* as() const {
        return reinterpret_cast<T*>(data_);
    }
    uint64_t bytes() const { return bytes_; }

  private:
    uint8_t* data_;
    uint64_t bytes_;
};

// `count` zeroed planes of width x height, each with an 8-sample border on every side, one after the other.
class BGPPlaneBlock {
  public:
    static constexpr int kBorder = 8;
    BGPPlaneBlock(int64_t width, int64_t height, int count)
        : stride_(width + 2 * kBorder),
          planeBytes_(uint64_t(stride_) * uint64_t(height + 2 * kBorder)),
          block_(planeBytes_ * uint64_t(count)) {}
    bool ok() const { return block_.get() != nullptr; }
    uint64_t bytes() const { return block_.bytes(); }
    int32_t stride() const { return static_cast<int32_t>(stride_); }
    uint8_t* origin(int k = 0) const {
        return block_.get() + planeBytes_ * uint64_t(k) + kBorder * stride_ + kBorder;
    }
    BGPPlanes planes() const { return BGPPlanes{{origin(0), origin(1), origin(2)}}; }
    void Fill(uint8_t v) { std::memset(block_.get(), v, static_cast<size_t>(block_.bytes())); }

  private:
    int64_t stride_;
    uint64_t planeBytes_;
    BGPWorkBlock block_;
};
