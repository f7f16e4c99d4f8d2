// Bounded byte pipe between two pipeline threads: a ring of 2 MiB blocks that grows on demand up to
// a ceiling, or an unnamed spill file when the machine cannot spare the pipe's minimum.
#pragma once

#include <cstdint>
#include <new>

#include "driver/os/hvos.h"

// Thrown when the spill file cannot be created; job start reports it as a memory failure whose
// text begins with "DISK_FULL".
class CExtPipeDiskFull : public std::bad_alloc {
  public:
    const char* what() const noexcept override { return "DISK_FULL: pipe spill file"; }
};

// Memory the pipe may count on, in kilobytes (MemFree + Buffers + Cached), or -1 when the file
// cannot be read or has no MemFree.
long long ExtPipeMemoryFigure(const char* meminfoPath);

class CExtPipe {
  public:
    static constexpr long long kBlockSize = 2 * 1024 * 1024;

    // usageDivider and diskModeHardLimit are the job's dwPipeMemoryUsageDivider and
    // i64PipeDiskModeHardLimit. Throws std::bad_alloc (CExtPipeDiskFull for the spill file).
    CExtPipe(uint32_t usageDivider, uint64_t diskModeHardLimit, long long minimum, long long maximum);
    ~CExtPipe();
    CExtPipe(const CExtPipe&) = delete;
    CExtPipe& operator=(const CExtPipe&) = delete;

    bool Reset(long long minimum, long long maximum);
    bool Reset();

    // False when blReadNoWait is set and fewer than size bytes are held, when the writer has closed
    // its side and fewer than size bytes are held, or when the spill file failed (IsDiskFailed). A
    // null buffer discards.
    bool Read(unsigned int size, unsigned char* buffer);
    // False when the spill file failed or the reader has closed its side. Null data appends zeros.
    bool Write(unsigned int size, const unsigned char* data);
    // Write that also counts a page, under the lock that makes the bytes readable: a reader that
    // reads them and decreases the count always finds the page counted.
    bool WriteCountingPage(unsigned int size, const unsigned char* data);

    bool IsHighUsage();
    void WaitToLowUsage();
    void WaitFree(long long size);
    void WaitFreeAndPageCount(long long size, unsigned int page);
    bool IsBufferFull(unsigned int size);
    bool EnlargeBuffer(unsigned int size);

    void SetMaximumPageCount(unsigned int count);
    void IncreasePageCount();
    void DecreasePageCount();

    // The writer (or the reader) is gone: it writes (reads) nothing more. A read or write that waits
    // for the other side ends, and none waits for it again; what is held stays readable. Reset
    // opens both sides again.
    void CloseWriter();
    void CloseReader();
    bool IsWriterClosed();

    // A short or failed transfer on the spill file; the pipe then refuses every transfer and wakes
    // both sides. Job end reports it as a disk-full failure.
    bool IsDiskFailed();

    // Set by the caller around one Read.
    bool blReadNoWait = false;

    // Observers for tests and logs (taken under the mutex).
    long long TotalBufferSize();
    long long FreeSize();
    long long DataSize();
    long long MinimizeAllocateSize();
    long long MaximumAllocateSize();
    long long MemoryThreshold() const { return m_MemoryThreshold; }
    long long BlockSize();
    bool IsDiskMode();
    unsigned int CurrentPageCount();
    bool IsWriterWaiting();

  private:
    struct Block {
        Block* next;
        unsigned char* data;
    };

    void InitialThresholdValues();
    void DeleteBuffer();
    void CloseMappingFile();
    bool ReadMappingFile(unsigned char* buffer, long long size, long long offset);
    bool WriteMappingFile(const unsigned char* data, long long size, long long offset);
    Block* NewBlock();
    void InsertAfterWriteBlock(Block* block);
    bool WriterBehindReaderInBlock() const;
    bool GrowBeforeWrite(unsigned int size);
    bool WriteBytes(unsigned int size, const unsigned char* data, bool countPage);
    bool WakeWriterLocked();
    void FailDisk();
    unsigned long Id() const;

    template <typename Piece>
    bool Walk(Block*& block, long long& offset, long long size, Piece piece);
    // Takes `size` bytes from (block, offset) into `out` / puts them from `in` (null: skip / zeros).
    bool CopyOut(Block*& block, long long& offset, unsigned char* out, long long size);
    bool CopyIn(Block*& block, long long& offset, const unsigned char* in, long long size);

    Block* m_pRing = nullptr;
    long long m_TotalBufferSize = 0;
    long long m_FreeSize = 0;
    long long m_DataSize = 0;
    long long m_MaximumAllocateSize = 0;
    long long m_MinimizeAllocateSize = 0;
    long long m_BlockSize = kBlockSize;
    uint32_t m_UsageDivider;
    uint64_t m_DiskModeHardLimit;
    Block* m_pReadBlock = nullptr;
    long long m_ReadOffset = 0;
    Block* m_pWriteBlock = nullptr;
    long long m_WriteOffset = 0;
    HvCondition m_condDataReady;
    HvCondition m_condFreeReady;
    long long m_ReadWaitSize = 0;
    long long m_WriteWaitSize = 0;
    HvMutex m_mutex;
    int m_MappingFile = -1;
    bool m_blMappingFile = false;
    bool m_blDiskFailed = false;
    bool m_blWriterClosed = false;
    bool m_blReaderClosed = false;
    long long m_MemoryThreshold = 0;
    unsigned int m_MaximumPageCount = 0;
    unsigned int m_CurrentPageCount = 0;
    unsigned int m_WaitPage = 0;
};
