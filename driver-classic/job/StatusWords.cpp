/*
 * Keeps the failure and message codes as four separate atomics: each word is read whole, but a
 * pair is not updated in one step, so another thread can briefly see a new short code beside the
 * previous long one.
 */
#include "driver-classic/job/StatusWords.h"

#include "driver-classic/os/ClassicStatus.h"

namespace classic {

std::atomic<uint32_t> dwStatus{0};
std::atomic<uint32_t> dwStatusLong{0};
std::atomic<uint32_t> dwMessageStatus{0};
std::atomic<uint32_t> dwMessageStatusLong{0};

void SetStatusWords(uint32_t shortCode, uint32_t longCode) {
    dwStatus = shortCode;
    dwStatusLong = longCode;
}

void SetStatusWordsFrom(const HVObj& object) {
    SetStatusWords(object.GetStatus(), object.m_dwLongStatus);
}

void ClearStatusWords() {
    dwStatus = 0;
    dwStatusLong = 0;
    dwMessageStatus = 0;
    dwMessageStatusLong = 0;
}

}  // namespace classic
