/*
 * Formats log lines and appends them to a file, either during the caller's own call or through a
 * ring buffer that a printing thread empties. The printing methods meet in ThreadvPrintf, which
 * drops lines above the level and formats and passes on the rest under the line section. That
 * section is taken before the ring section, which covers the ring's offsets but not the file
 * writing. The destructor stops and joins the printing thread before it frees what that thread
 * uses.
 */
#include "driver/log/DbgPrint.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "SafeFile.h"
#include "driver/log/dbg.h"

bool DbgWriteFile(const char* path, const void* data, size_t length, bool append) {
    SafeOpen status;
    int fd = OpenOwnFile(path, append ? OwnFileMode::kAppend : OwnFileMode::kReplace, &status);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data, length);
    close(fd);
    return ok;
}

CDbgPrint::CDbgPrint(const char* path, uint32_t mode, uint32_t level)
    : m_dwLevel(level),
      m_blTimePrefix((mode & kDbgModeTimePrefix) != 0),
      m_blThreadPrefix((mode & kDbgModeThreadPrefix) != 0),
      m_blBuffered((mode & kDbgModeBuffered) != 0) {
    snprintf(m_szLogFile, sizeof m_szLogFile, "%s", path);
    for (auto& column : m_ThreadColumns) column.store(0, std::memory_order_relaxed);
}

CDbgPrint* CDbgPrint::Create(const char* path, uint32_t mode, uint32_t level) {
    CDbgPrint* writer = new (std::nothrow) CDbgPrint(path, mode, level);
    if (writer == nullptr) return nullptr;
    if (!writer->Start()) {
        delete writer;
        return nullptr;
    }
    return writer;
}

// Level 0 creates no sections, ring or thread, and the destructor returns early on the same test.
// Otherwise the flags record what exists, so that after a failure halfway the destructor called by
// Create destroys just that.
bool CDbgPrint::Start() {
    if (m_dwLevel == 0) return true;
    m_ThreadColumns[0].store(GetCurrentHvThreadId(), std::memory_order_relaxed);
    InitialInvalidHvCriticalSection(&m_csRing);
    InitialInvalidHvCriticalSection(&m_csLine);
    if (!CreateHvCriticalSection(&m_csRing)) return false;
    if (!CreateHvCriticalSection(&m_csLine)) {
        DestroyHvCriticalSection(&m_csRing);
        return false;
    }
    m_blSectionsCreated = true;
    if (m_blBuffered) {
        InitialInvalidHvCondition(&m_condData);
        InitialInvalidHvCondition(&m_condSpace);
        if (!CreateHvCondition(&m_condData)) return false;
        if (!CreateHvCondition(&m_condSpace)) {
            DestroyHvCondition(&m_condData);
            return false;
        }
        m_blConditionsCreated = true;
        m_pRing = new (std::nothrow) uint8_t[kDbgRingSize];
        if (m_pRing == nullptr) return false;
        unsigned long threadId;
        if (!CreateHvThread(&m_hPrintThread, DebugPrintThread, this, &threadId)) return false;
    } else {
        m_nLineBufferSize = kDbgLineSize;
        m_pLineBuffer = new (std::nothrow) char[m_nLineBufferSize];
        if (m_pLineBuffer == nullptr) return false;
    }
    return true;
}

CDbgPrint::~CDbgPrint() {
    if (m_dwLevel == 0) return;
    if (IsValidHvThread(&m_hPrintThread)) {
        {
            // Stop is set under the ring section so that it cannot fall between the printer's test
            // of the flag and its wait; the signal would then be lost and the join below would not
            // return.
            HvCriticalSectionLock ringLock(&m_csRing);
            m_blStop.store(true);
            SignalHvCondition(&m_condData);
        }
        WaitHvThread(&m_hPrintThread);
        DestroyHvThread(&m_hPrintThread);
    }
    if (m_blConditionsCreated) {
        DestroyHvCondition(&m_condData);
        DestroyHvCondition(&m_condSpace);
    }
    if (m_blSectionsCreated) {
        DestroyHvCriticalSection(&m_csRing);
        DestroyHvCriticalSection(&m_csLine);
    }
    delete[] m_pRing;
    delete[] m_pLineBuffer;
}

int CDbgPrint::ColumnOf(unsigned long threadId) const {
    for (int i = 0; i < kDbgThreadColumns; ++i) {
        if (m_ThreadColumns[i].load(std::memory_order_relaxed) == threadId) return i;
    }
    return 0;
}

bool CDbgPrint::NewThreadColumn(unsigned long threadId) {
    for (auto& column : m_ThreadColumns) {
        // A failed exchange overwrites its expected value with what it found, so it is set to 0
        // again for each slot. A thread added twice takes two slots and needs two deletions.
        unsigned long empty = 0;
        if (column.compare_exchange_strong(empty, threadId, std::memory_order_relaxed)) return true;
    }
    return false;
}

bool CDbgPrint::DeleteThreadColumn(unsigned long threadId) {
    for (auto& column : m_ThreadColumns) {
        unsigned long id = threadId;
        if (column.compare_exchange_strong(id, 0, std::memory_order_relaxed)) return true;
    }
    return false;
}

// Builds at most kDbgLineSize bytes: the prefixes, the column indent and the message, cut where
// they do not fit, then carriage return and line feed. Returns the length.
size_t CDbgPrint::FormatLine(char* line, unsigned long threadId, const char* format, va_list args) {
    constexpr size_t kTextRoom = kDbgLineSize - 1;  // text and its NUL; the NUL's place takes the CR
    size_t length = 0;
    auto advance = [&length](int written) {
        // snprintf returns the length the text would have had, so a cut text must be clamped. A
        // message of 300 characters without prefixes gives 300, clamped to 254, and CR and LF
        // bring the line to 256.
        if (written > 0) length += static_cast<size_t>(written);
        if (length > kTextRoom - 1) length = kTextRoom - 1;
    };
    if (m_blThreadPrefix) {
        advance(snprintf(line + length, kTextRoom - length,
                         "%x-%x:", static_cast<unsigned>(GetCurrentHvProcessId()),
                         static_cast<unsigned>(GetCurrentHvThreadId() & 0xFFFFFFFFu)));
    }
    if (m_blTimePrefix) advance(snprintf(line + length, kTextRoom - length, "%.3f : ", MyGetTickCount()));
    advance(snprintf(line + length, kTextRoom - length, "%*s", 4 * ColumnOf(threadId), ""));
    advance(vsnprintf(line + length, kTextRoom - length, format, args));
    line[length++] = '\r';
    line[length++] = '\n';
    return length;
}

int CDbgPrint::ThreadvPrintf(unsigned long threadId, uint32_t level, const char* format, va_list args) {
    if (level > m_dwLevel) return 0;
    // Held over formatting and output, since the unbuffered path shares one line buffer and
    // PutInRing allows a single writer at a time.
    HvCriticalSectionLock lineLock(&m_csLine);
    size_t length;
    if (m_blBuffered) {
        char line[kDbgLineSize];
        length = FormatLine(line, threadId, format, args);
        PutInRing(line, length);
    } else {
        length = FormatLine(m_pLineBuffer, threadId, format, args);
        DbgWriteFile(m_szLogFile, m_pLineBuffer, length, true);
    }
    return static_cast<int>(length);
}

int CDbgPrint::Print(uint32_t level, const char* text) {
    return Printf(level, "%s", text);
}

int CDbgPrint::Printf(uint32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = ThreadvPrintf(GetCurrentHvThreadId(), level, format, args);
    va_end(args);
    return result;
}

int CDbgPrint::ThreadPrintf(unsigned long threadId, uint32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = ThreadvPrintf(threadId, level, format, args);
    va_end(args);
    return result;
}

// More than 256 bytes must be free whatever the line's length. With read offset 0, write offset
// 523900 and a line of 200 bytes, 388 bytes are free, but only 188 would be left behind the line;
// the write offset would return to 0 and equal the read offset, so the answer is false.
bool DbgRingOffsets::HasRoom(size_t length) const {
    uint32_t free = m_dwWriteOffset < m_dwReadOffset ? m_dwReadOffset - m_dwWriteOffset
                                                     : m_dwRingSize - m_dwWriteOffset + m_dwReadOffset;
    if (free <= kDbgLineSize) return false;
    bool wraps = m_dwRingSize - (m_dwWriteOffset + length) < kDbgLineSize;
    return !(m_dwWriteOffset >= m_dwReadOffset && wraps && m_dwReadOffset == 0);
}

// Keeps at least 256 bytes behind the write offset, so the next line fits in one piece. From
// 523900 a line of 200 bytes leads to 524100 and leaves 188; these become the tail and the offset
// returns to 0. Exactly 256 left causes no wrap.
void DbgRingOffsets::Advance(size_t length) {
    m_dwWriteOffset += static_cast<uint32_t>(length);
    uint32_t left = m_dwRingSize - m_dwWriteOffset;
    if (left < kDbgLineSize) {
        m_dwTailLength = left;
        m_dwWriteOffset = 0;
    }
}

// Equal offsets mean that nothing is unread. After a wrap with tail 188 and read offset 523000,
// the first region has 524288 - 188 - 523000 = 1100 bytes.
DbgRingOffsets::Unread DbgRingOffsets::Pending() const {
    Unread unread{m_dwReadOffset, 0, 0, m_dwWriteOffset, m_dwWriteOffset < m_dwReadOffset};
    if (unread.wrapped) {
        unread.firstLength = m_dwRingSize - m_dwTailLength - m_dwReadOffset;
        unread.secondLength = m_dwWriteOffset;
    } else {
        unread.firstLength = m_dwWriteOffset - m_dwReadOffset;
    }
    return unread;
}

void DbgRingOffsets::Consumed(const Unread& taken) {
    m_dwReadOffset = taken.writeOffset;
    if (taken.wrapped) m_dwTailLength = 0;  // a wrap made after `taken` keeps its tail
}

void CDbgPrint::PutInRing(const char* line, size_t length) {
    uint32_t writeOffset;
    {
        // The printer signals each pass that frees space; writers come one at a time (line section).
        HvCriticalSectionLock ringLock(&m_csRing);
        while (!m_Ring.HasRoom(length)) WaitHvCondition(&m_condSpace, &m_csRing);
        writeOffset = m_Ring.WriteOffset();
    }
    // Only writers (under the line section) move the write offset, and the reader keeps off the
    // free space, so this region is ours.
    memcpy(m_pRing + writeOffset, line, length);
    // The offset moves only after the copy, so the printer never sees a line that is still
    // incomplete.
    HvCriticalSectionLock ringLock(&m_csRing);
    m_Ring.Advance(length);
    SignalHvCondition(&m_condData);
}

void CDbgPrint::PrintPass() {
    DbgRingOffsets::Unread unread;
    {
        // Only the snapshot needs the section; the file is written without it, so writers can go
        // on meanwhile. The taken bytes stay reserved until Consumed moves the read offset.
        HvCriticalSectionLock ringLock(&m_csRing);
        unread = m_Ring.Pending();
    }
    if (unread.firstLength == 0 && unread.secondLength == 0) return;
    if (unread.firstLength > 0)
        DbgWriteFile(m_szLogFile, m_pRing + unread.firstOffset, unread.firstLength, true);
    if (unread.secondLength > 0) DbgWriteFile(m_szLogFile, m_pRing, unread.secondLength, true);
    // Reached even when a write failed: those bytes are given up, so writers do not wait forever
    // for space.
    HvCriticalSectionLock ringLock(&m_csRing);
    m_Ring.Consumed(unread);
    SignalHvCondition(&m_condSpace);
}

void* CDbgPrint::DebugPrintThread(void* self) {
    CDbgPrint* writer = static_cast<CDbgPrint*>(self);
    for (;;) {
        bool stop;
        {
            // Woken by each line put in the ring and by the stop.
            HvCriticalSectionLock ringLock(&writer->m_csRing);
            // Tested before the first wait as well as after each wake, so lines that arrived
            // during the last file write are not missed.
            for (;;) {
                stop = writer->m_blStop.load();
                const DbgRingOffsets::Unread unread = writer->m_Ring.Pending();
                if (stop || unread.firstLength != 0 || unread.secondLength != 0) break;
                WaitHvCondition(&writer->m_condData, &writer->m_csRing);
            }
        }
        writer->PrintPass();  // after the stop flag: what the ring still holds
        if (stop) break;
    }
    writer->m_blStopped.store(true);
    ExitHvThread();
}

bool CDbgPrint::DebugSaveFileBin(const char* path, const void* data, uint32_t length, uint32_t mode) {
    char fullPath[512];
    int n = (mode & kDbgSaveRelative) ? snprintf(fullPath, sizeof fullPath, "%s%s", szSavePath, path)
                                      : snprintf(fullPath, sizeof fullPath, "%s", path);
    // A path of more than 511 characters is refused, since a cut one would name another file.
    if (n < 0 || static_cast<size_t>(n) >= sizeof fullPath) return false;
    if ((mode & 0xFF) == kDbgSaveRewrite) {
        if (length == 0) return unlink(fullPath) == 0;
        return DbgWriteFile(fullPath, data, length, false);
    }
    return DbgWriteFile(fullPath, data, length, true);
}
