// Helpers shared by the pipe tests and the pipe benchmark: a reproducible byte stream and SHA-256.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace pipetest {

// xorshift64* stream; the same seed gives the same bytes whatever the chunking.
class ByteStream {
  public:
    // A state of 0 would stay 0 through each shift and xor and give only zero bytes, so seed 0
    // becomes 1.
    explicit ByteStream(uint64_t seed) : state_(seed ? seed : 1) {}
    // Bytes come low end first from an 8-byte word that is kept between calls, so Fill of 3 bytes
    // and then 5 gives the same bytes as one Fill of 8.
    void Fill(uint8_t* out, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            if (left_ == 0) {
                state_ ^= state_ >> 12;
                state_ ^= state_ << 25;
                state_ ^= state_ >> 27;
                word_ = state_ * 2685821657736338717ULL;
                left_ = 8;
            }
            out[i] = static_cast<uint8_t>(word_);
            word_ >>= 8;
            --left_;
        }
    }
    // A number in [low, high].
    uint64_t Next(uint64_t low, uint64_t high) {
        // Advances the same state as Fill but leaves its unread word alone. Needs low <= high and
        // less than the full 64-bit span, because high - low + 1 would wrap to 0 as the divisor.
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return low + (state_ * 2685821657736338717ULL) % (high - low + 1);
    }

  private:
    uint64_t state_;
    uint64_t word_ = 0;
    int left_ = 0;
};

class Sha256 {
  public:
    Sha256() : ctx_(EVP_MD_CTX_new()) {
        if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("sha256 init");
    }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    // The context is owned by a raw pointer that the destructor frees, so a copy would free it
    // twice.
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Update(const void* data, size_t size) { EVP_DigestUpdate(ctx_, data, size); }
    // Finalises the context, so it is called once, after the last Update.
    std::string Hex() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx_, digest.data(), &length);
        static const char* hex = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            text += hex[digest[i] >> 4];
            text += hex[digest[i] & 15];
        }
        return text;
    }

  private:
    EVP_MD_CTX* ctx_;
};

}  // namespace pipetest
