// The library's status words: the short and long code of the last failure and of a pending message.
// Written by the caller's thread; the status queries may read them from any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace classic {

class HVObj;

extern std::atomic<uint32_t> dwStatus;
extern std::atomic<uint32_t> dwStatusLong;
extern std::atomic<uint32_t> dwMessageStatus;
extern std::atomic<uint32_t> dwMessageStatusLong;

void SetStatusWords(uint32_t shortCode, uint32_t longCode);
// The long status of an object and the short code derived from it.
void SetStatusWordsFrom(const HVObj& object);
void ClearStatusWords();

}  // namespace classic
