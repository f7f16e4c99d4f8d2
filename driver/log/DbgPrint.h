// The log writer: formats lines with process/thread and time prefixes and per-thread columns, and
// either appends each line to the file at once or passes it through a ring to a printing thread,
// which sleeps on a condition until lines arrive and writes all of them before it stops.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "driver/os/hvos.h"

// Mode bits of the writer.
constexpr uint32_t kDbgModeTimePrefix = 0x1;
constexpr uint32_t kDbgModeThreadPrefix = 0x2;
constexpr uint32_t kDbgModeBuffered = 0x4;

// DebugSaveFileBin modes: low byte 1 rewrites (length 0 removes), other values append;
// this bit makes the path relative to szSavePath.
constexpr uint32_t kDbgSaveRewrite = 0x1;
constexpr uint32_t kDbgSaveAppend = 0x2;
constexpr uint32_t kDbgSaveRelative = 0x100;

// Longest line, carriage return and line feed included.
constexpr size_t kDbgLineSize = 256;
constexpr uint32_t kDbgRingSize = 0x80000;
constexpr int kDbgThreadColumns = 8;

// The offsets of the log ring, without locking. Writers put whole lines at WriteOffset() and never
// split one at the end: when less than a longest line is left there, the rest is an unused tail and
// writing goes on at the start. The reader takes what lies between its offset and the write offset.
class DbgRingOffsets {
  public:
    explicit DbgRingOffsets(uint32_t size) : m_dwRingSize(size) {}

    uint32_t WriteOffset() const { return m_dwWriteOffset; }
    uint32_t ReadOffset() const { return m_dwReadOffset; }
    uint32_t TailLength() const { return m_dwTailLength; }

    // More than a longest line is free, and the line does not wrap onto an unread ring start:
    // a write offset equal to the read offset would read as an empty ring.
    bool HasRoom(size_t length) const;
    // After a line of `length` bytes was put at WriteOffset().
    void Advance(size_t length);

    // What the reader has to take: one region, or two when the writers have wrapped.
    struct Unread {
        uint32_t firstOffset, firstLength, secondLength;
        uint32_t writeOffset;
        bool wrapped;
    };
    Unread Pending() const;
    // The reader took `taken`; lines written since stay unread.
    void Consumed(const Unread& taken);

  private:
    uint32_t m_dwRingSize;
    uint32_t m_dwReadOffset = 0;
    uint32_t m_dwWriteOffset = 0;
    uint32_t m_dwTailLength = 0;
};

class CDbgPrint {
  public:
    // Null when the buffer or the printing thread cannot be had.
    static CDbgPrint* Create(const char* path, uint32_t mode, uint32_t level);
    ~CDbgPrint();
    CDbgPrint(const CDbgPrint&) = delete;
    CDbgPrint& operator=(const CDbgPrint&) = delete;

    // Returns the length of the line written, 0 when it was dropped.
    int ThreadvPrintf(unsigned long threadId, uint32_t level, const char* format, va_list args)
        __attribute__((format(printf, 4, 0)));
    int Print(uint32_t level, const char* text);
    int Printf(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    int ThreadPrintf(unsigned long threadId, uint32_t level, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    bool NewThreadColumn(unsigned long threadId);
    bool DeleteThreadColumn(unsigned long threadId);

    bool DebugSaveFileBin(const char* path, const void* data, uint32_t length, uint32_t mode);

  private:
    CDbgPrint(const char* path, uint32_t mode, uint32_t level);
    bool Start();

    int ColumnOf(unsigned long threadId) const;
    size_t FormatLine(char* line, unsigned long threadId, const char* format, va_list args)
        __attribute__((format(printf, 4, 0)));
    void PutInRing(const char* line, size_t length);
    void PrintPass();
    static void* DebugPrintThread(void* self);

    uint32_t m_dwLevel;
    bool m_blTimePrefix;
    bool m_blThreadPrefix;
    bool m_blBuffered;
    char m_szLogFile[260];

    char* m_pLineBuffer = nullptr;
    size_t m_nLineBufferSize = 0;

    uint8_t* m_pRing = nullptr;
    DbgRingOffsets m_Ring{kDbgRingSize};  // under m_csRing

    HvThread m_hPrintThread = 0;
    HvCriticalSection m_csRing;  // the ring offsets
    HvCriticalSection m_csLine;  // whole lines
    bool m_blSectionsCreated = false;
    HvCondition m_condData;   // lines were put in the ring, or the writer stops (with m_csRing)
    HvCondition m_condSpace;  // the printer took lines out of the ring (with m_csRing)
    bool m_blConditionsCreated = false;

    std::atomic<unsigned long> m_ThreadColumns[kDbgThreadColumns];
    std::atomic<bool> m_blStop{false};
    std::atomic<bool> m_blStopped{false};
};

// Writes a whole block to a file opened by OpenOwnFile. Append or rewrite.
bool DbgWriteFile(const char* path, const void* data, size_t length, bool append);
