/*
 * Carries bytes from a writer to a reader through a ring that lies in linked heap blocks or, when
 * the minimum size exceeds the memory threshold, in an unnamed file. Reading and writing fix a
 * position under the mutex, copy with the mutex released, then lock again to publish the new
 * position and sizes. This holds for one reader and one writer at a time. Whoever waits leaves its
 * needed size in a field, and the other side clears that field and signals. A disk failure or a
 * closed end stops the waiting, and Reset starts the pipe afresh.
 */
#include "driver/pipes/CExtPipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/log/dbg.h"

namespace {

constexpr const char* kMeminfoPath = "/proc/meminfo";
constexpr const char* kSpillFolder = "/tmp";

// Holds the mutex for a scope, with an early release so that copies and signals can run without
// it. After Unlock the destructor leaves the mutex alone. There is no way to lock again, which is
// why Read and WriteBytes create a second object.
class PipeLock {
  public:
    explicit PipeLock(HvMutex* mutex) : mutex_(mutex) { LockHvMutex(mutex_); }
    ~PipeLock() {
        if (locked_) UnlockHvMutex(mutex_);
    }
    void Unlock() {
        UnlockHvMutex(mutex_);
        locked_ = false;
    }
    PipeLock(const PipeLock&) = delete;
    PipeLock& operator=(const PipeLock&) = delete;

  private:
    HvMutex* mutex_;
    bool locked_ = true;
};

// Limits are whole blocks, and a whole number of blocks gains one more.
long long RoundToBlocks(long long value) {
    // Negative values count as 0, so the result is at least one block: 0 and kBlockSize - 1 give
    // one block, kBlockSize gives two.
    if (value < 0) value = 0;
    return (value / CExtPipe::kBlockSize + 1) * CExtPipe::kBlockSize;
}

// An unnamed file of mode 0600 that disappears when closed.
int OpenSpillFile() {
    // Not every file system supports O_TMPFILE. The fallback creates a named file and unlinks it
    // at once; the open descriptor keeps its contents alive.
    int fd = open(kSpillFolder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    char name[64];
    snprintf(name, sizeof name, "%s/orlix-pipe-XXXXXX", kSpillFolder);
    fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0) return -1;
    unlink(name);
    if (fchmod(fd, 0600) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Adds MemFree, Buffers and Cached in the unit of the file, which is kB for /proc/meminfo. Only
// MemFree is required: without it, or without the file, the result is -1, while the other two
// count as 0 when absent.
long long ExtPipeMemoryFigure(const char* meminfoPath) {
    FILE* file = fopen(meminfoPath, "r");
    if (file == nullptr) return -1;
    long memFree = 0;
    unsigned long buffers = 0, cached = 0;
    bool haveMemFree = false;
    char line[256];
    while (fgets(line, sizeof line, file) != nullptr) {
        long value = 0;
        unsigned long uvalue = 0;
        // sscanf matches from the start of the line, so a "SwapCached:" line isn't taken for
        // "Cached:". The blank in the format accepts any run of spaces.
        if (sscanf(line, "MemFree: %ld", &value) == 1) {
            memFree = value;
            haveMemFree = true;
        } else if (sscanf(line, "Buffers: %lu", &uvalue) == 1) {
            buffers = uvalue;
        } else if (sscanf(line, "Cached: %lu", &uvalue) == 1) {
            cached = uvalue;
        }
    }
    fclose(file);
    if (!haveMemFree) return -1;
    return static_cast<long long>(memFree) + static_cast<long long>(buffers) + static_cast<long long>(cached);
}

CExtPipe::CExtPipe(uint32_t usageDivider, uint64_t diskModeHardLimit, long long minimum, long long maximum)
    : m_UsageDivider(usageDivider), m_DiskModeHardLimit(diskModeHardLimit) {
    // Has to come before Reset, which chooses between memory and file by this threshold.
    InitialThresholdValues();
    CreateHvMutex(&m_mutex);
    CreateHvCondition(&m_condDataReady);
    CreateHvCondition(&m_condFreeReady);
    try {
        Reset(minimum, maximum);
    } catch (...) {
        // An object whose constructor throws gets no destructor call, so everything made so far is
        // released here, in reverse order.
        DeleteBuffer();
        DestroyHvCondition(&m_condFreeReady);
        DestroyHvCondition(&m_condDataReady);
        DestroyHvMutex(&m_mutex);
        throw;
    }
}

CExtPipe::~CExtPipe() {
    // No thread may still be in a call: nothing here wakes a waiter before the conditions and the
    // mutex are destroyed.
    DeleteBuffer();
    DestroyHvCondition(&m_condFreeReady);
    DestroyHvCondition(&m_condDataReady);
    DestroyHvMutex(&m_mutex);
}

unsigned long CExtPipe::Id() const {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this));
}

void CExtPipe::InitialThresholdValues() {
    const long long figure = ExtPipeMemoryFigure(kMeminfoPath);
    const uint64_t divider = m_UsageDivider == 0 ? 1 : m_UsageDivider;
    // Turns kB into bytes and takes the share in one step: a figure of 2000000 with divider 4
    // gives 256 * 2000000 = 512000000 bytes. A divider of 0 counts as 1, and the hard limit caps
    // the result.
    const uint64_t bytes = (1024 / divider) * static_cast<uint64_t>(figure);
    const uint64_t threshold = std::min<uint64_t>(m_DiskModeHardLimit, bytes);
    m_MemoryThreshold =
        threshold > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<long long>(threshold);
}

bool CExtPipe::Reset(long long minimum, long long maximum) {
    {
        // The inner scope gives the mutex back before Reset() takes it again.
        PipeLock lock(&m_mutex);
        m_MinimizeAllocateSize = RoundToBlocks(minimum);
        m_MaximumAllocateSize = RoundToBlocks(maximum);
        // Keeps the maximum from falling below the minimum, which the usage formulas and the
        // growth limit build on.
        if (m_MaximumAllocateSize < m_MinimizeAllocateSize) m_MaximumAllocateSize = m_MinimizeAllocateSize;
        DbgPrintf(2, "Pipe=%lx Allocate size = %lld ~ %lld", Id(), m_MinimizeAllocateSize,
                  m_MaximumAllocateSize);
    }
    return Reset();
}

CExtPipe::Block* CExtPipe::NewBlock() {
    // Returns null instead of throwing, so each caller decides: Reset turns it into bad_alloc,
    // while growth gives up and leaves the ring as it was. The new block isn't linked yet.
    Block* block = new (std::nothrow) Block{nullptr, nullptr};
    if (block == nullptr) return nullptr;
    block->data = new (std::nothrow) unsigned char[static_cast<size_t>(m_BlockSize)];
    if (block->data == nullptr) {
        delete block;
        return nullptr;
    }
    return block;
}

bool CExtPipe::Reset() {
    PipeLock lock(&m_mutex);
    // Drops all stored bytes, the page count, the failure flag and both closed flags, but keeps
    // m_MaximumPageCount. No read or write may be under way, since they copy without the mutex and
    // their blocks are freed here.
    m_CurrentPageCount = 0;
    m_WaitPage = 0;
    DeleteBuffer();
    m_blDiskFailed = false;
    m_blWriterClosed = m_blReaderClosed = false;
    // The minimum has to fit under the memory threshold for the ring to stay in memory.
    if (m_MinimizeAllocateSize > m_MemoryThreshold) {
        m_MinimizeAllocateSize = m_MaximumAllocateSize;
        // The whole file counts as one block, so Walk returns to offset 0 exactly at the end of
        // the file ring. With the minimum raised to the maximum, IsHighUsage reports true as soon
        // as any byte is held.
        m_BlockSize = m_MaximumAllocateSize;
        const int fd = OpenSpillFile();
        if (fd < 0) {
            DbgPrintf(2, "Pipe=%lx cannot create the spill file, errno=%d", Id(), errno);
            throw CExtPipeDiskFull();
        }
        m_MappingFile = fd;
        m_blMappingFile = true;
        m_TotalBufferSize = m_FreeSize = m_MaximumAllocateSize;
        m_pReadBlock = m_pWriteBlock = nullptr;
    } else {
        // The minimum is within the threshold on this branch, so the maximum stays at or above it
        // after the cut.
        m_MaximumAllocateSize = std::min(m_MaximumAllocateSize, m_MemoryThreshold);
        m_BlockSize = kBlockSize;
        Block* first = NewBlock();
        if (first == nullptr) throw std::bad_alloc();
        first->next = first;
        m_pRing = first;
        Block* last = first;
        long long total = m_BlockSize;
        // The body runs at least once, so the ring has two blocks even for a minimum of one. The
        // total may therefore exceed the maximum.
        do {
            Block* block = NewBlock();
            if (block == nullptr) {
                DeleteBuffer();
                throw std::bad_alloc();
            }
            // The ring is closed again after each block, so DeleteBuffer can walk it if the next
            // allocation fails.
            block->next = first;
            last->next = block;
            last = block;
            total += m_BlockSize;
        } while (total < m_MinimizeAllocateSize);
        m_TotalBufferSize = m_FreeSize = total;
        m_pReadBlock = m_pWriteBlock = first;
    }
    m_DataSize = 0;
    m_ReadOffset = m_WriteOffset = 0;
    m_ReadWaitSize = m_WriteWaitSize = 0;
    DbgPrintf(2, "Pipe=%lx Reset Total=%lld Free=%lld Data=%lld", Id(), m_TotalBufferSize, m_FreeSize,
              m_DataSize);
    return true;
}

void CExtPipe::DeleteBuffer() {
    // m_pRing stays on the first block while others are inserted, so one round from it meets them
    // all. The first block goes last because it marks the end of the round.
    if (m_pRing != nullptr) {
        Block* block = m_pRing->next;
        while (block != m_pRing) {
            Block* next = block->next;
            delete[] block->data;
            delete block;
            block = next;
        }
        delete[] m_pRing->data;
        delete m_pRing;
        m_pRing = nullptr;
    }
    m_pReadBlock = m_pWriteBlock = nullptr;
    CloseMappingFile();
    m_TotalBufferSize = m_FreeSize = m_DataSize = 0;
}

void CExtPipe::CloseMappingFile() {
    if (m_blMappingFile) {
        close(m_MappingFile);
        m_MappingFile = -1;
        m_blMappingFile = false;
    }
}

bool CExtPipe::ReadMappingFile(unsigned char* buffer, long long size, long long offset) {
    while (size > 0) {
        // pread and pwrite carry their own offset, so the reader and the writer can use the one
        // descriptor at the same time without moving each other's position.
        const ssize_t n = pread(m_MappingFile, buffer, static_cast<size_t>(size), offset);
        if (n < 0 && errno == EINTR) continue;
        // 0 means the end of the file and counts as a failure. errno says nothing in that case, so
        // 0 is logged.
        if (n <= 0) {
            DbgPrintf(2, "Pipe=%lx short read of the spill file at %lld, errno=%d", Id(), offset,
                      n < 0 ? errno : 0);
            return false;
        }
        buffer += n;
        size -= n;
        offset += n;
    }
    return true;
}

bool CExtPipe::WriteMappingFile(const unsigned char* data, long long size, long long offset) {
    // Null `data` writes zeros from this buffer, in pieces of at most 64 KiB: 150 KiB take 64, 64
    // and 22 if no write falls short.
    static const unsigned char zeros[64 * 1024] = {};
    while (size > 0) {
        const size_t piece = data != nullptr ? static_cast<size_t>(size)
                                             : static_cast<size_t>(std::min<long long>(size, sizeof zeros));
        const ssize_t n = pwrite(m_MappingFile, data != nullptr ? data : zeros, piece, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            DbgPrintf(2, "Pipe=%lx short write of the spill file at %lld, errno=%d", Id(), offset,
                      n < 0 ? errno : 0);
            return false;
        }
        if (data != nullptr) data += n;
        size -= n;
        offset += n;
    }
    return true;
}

// Walks `size` bytes from (block, offset) in pieces that end at block (or file ring) ends, and
// hands each piece to `piece` (block, offset, length); false as soon as a piece fails.
template <typename Piece>
bool CExtPipe::Walk(Block*& block, long long& offset, long long size, Piece piece) {
    while (size > 0) {
        // With blocks of 1000 bytes, 300 bytes from offset 900 make a piece of 100 and one of 200,
        // ending at offset 200 of the next block. `block` and `offset` are the caller's own
        // variables and become shared state only when the caller stores them.
        const long long length = std::min(size, m_BlockSize - offset);
        if (!piece(block, offset, length)) return false;
        offset += length;
        size -= length;
        // Steps on as soon as a block is full, so a stored offset stays below m_BlockSize and the
        // write block has room left. In file mode `block` is null and only the offset wraps.
        if (offset == m_BlockSize) {
            offset = 0;
            if (block != nullptr) block = block->next;
        }
    }
    return true;
}

bool CExtPipe::CopyOut(Block*& block, long long& offset, unsigned char* out, long long size) {
    // A null `out` skips the bytes: the position moves on as usual, but nothing is copied or read
    // from the file.
    return Walk(block, offset, size, [&](Block* b, long long at, long long length) {
        if (m_blMappingFile) {
            DbgPrintf(2, "Pipe=%lx Read file from offset %lld size=%lld", Id(), at, length);
            if (out != nullptr && !ReadMappingFile(out, length, at)) return false;
        } else {
            DbgPrintf(2, "Pipe=%lx Read Copy from %lx+%lld size=%lld", Id(),
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(b->data)), at, length);
            if (out != nullptr) memcpy(out, b->data + at, static_cast<size_t>(length));
        }
        if (out != nullptr) out += length;
        return true;
    });
}

bool CExtPipe::CopyIn(Block*& block, long long& offset, const unsigned char* in, long long size) {
    // A null `in` stores zeros in either mode, so the reader gets defined bytes of the requested
    // length.
    return Walk(block, offset, size, [&](Block* b, long long at, long long length) {
        if (m_blMappingFile) {
            DbgPrintf(2, "Pipe=%lx file Write to offset %lld size=%lld", Id(), at, length);
            if (!WriteMappingFile(in, length, at)) return false;
        } else {
            DbgPrintf(2, "Pipe=%lx Memory Write Copy to %lx+%lld size=%lld", Id(),
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(b->data)), at, length);
            if (in != nullptr) {
                memcpy(b->data + at, in, static_cast<size_t>(length));
            } else {
                memset(b->data + at, 0, static_cast<size_t>(length));
            }
        }
        if (in != nullptr) in += length;
        return true;
    });
}

void CExtPipe::FailDisk() {
    {
        // The flag lasts until the next Reset. It is set under the mutex before both conditions
        // are signalled, so a reader or writer that wakes up sees it and gives up. Must be called
        // without the mutex held.
        PipeLock lock(&m_mutex);
        m_blDiskFailed = true;
        m_ReadWaitSize = m_WriteWaitSize = 0;
        m_WaitPage = 0;
    }
    SignalHvCondition(&m_condDataReady);
    SignalHvCondition(&m_condFreeReady);
}

// The writer's wake rule, under the mutex; true when the free-ready condition is to be signalled
// once the mutex is released.
bool CExtPipe::WakeWriterLocked() {
    if (m_WriteWaitSize == 0 && m_WaitPage == 0) return false;
    DbgPrintf(2, "Pipe=%lx wait size=%lld wait page=%d  FreeSize=%lld PageCount=%d", Id(), m_WriteWaitSize,
              m_WaitPage, m_FreeSize, m_CurrentPageCount);
    // Both demands have to be met: enough free bytes and, if a page limit was set, a count down to
    // it. With m_WaitPage = 1 and three pages held, two must go first. Clearing the fields is what
    // ends the loops in WaitFree and WaitFreeAndPageCount.
    if (m_WriteWaitSize != 0 && m_FreeSize >= m_WriteWaitSize &&
        (m_WaitPage == 0 || m_WaitPage >= m_CurrentPageCount)) {
        m_WriteWaitSize = 0;
        m_WaitPage = 0;
        return true;
    }
    return false;
}

// Takes exactly `size` bytes or fails; it delivers no shorter read. A null buffer discards the
// bytes.
bool CExtPipe::Read(unsigned int size, unsigned char* buffer) {
    DbgPrintf(2, "Pipe=%lx Read==>", Id());
    PipeLock lock(&m_mutex);
    DbgPrintf(2, "Pipe=%lx Read Total=%lld Free=%lld Data=%lld", Id(), m_TotalBufferSize, m_FreeSize,
              m_DataSize);
    // A request larger than the ring can become would wait forever, so it is refused at once. The
    // larger of the two sizes counts because the total may lie above the maximum. The no-wait mode
    // needs no such check, as it doesn't wait below.
    if (!m_blDiskFailed &&
        static_cast<long long>(size) > std::max(m_TotalBufferSize, m_MaximumAllocateSize) && !blReadNoWait) {
        DbgPrintf(2, "Pipe=%lx Read of %u bytes can never be served", Id(), size);
        return false;
    }
    // The condition is tested again after each wakeup, and the wanted size is set anew before each
    // wait because the writer clears it when it signals.
    while (m_DataSize < static_cast<long long>(size)) {
        if (m_blDiskFailed || m_blWriterClosed) break;
        if (blReadNoWait) {
            lock.Unlock();
            DbgPrintf(2, "Not enough data for read package header!!");
            DbgPrintf(2, "Pipe=%lx Read<==", Id());
            return false;
        }
        m_ReadWaitSize = size;
        WaitHvCondition(&m_condDataReady, &m_mutex);
    }
    if (m_blDiskFailed) return false;
    // After the writer has closed, bytes still held can be read as long as they cover the whole
    // request; a larger request fails and leaves them in place.
    if (m_DataSize < static_cast<long long>(size)) {
        DbgPrintf(2, "Pipe=%lx Read of %u bytes after the writer's end (%lld held)", Id(), size, m_DataSize);
        return false;
    }
    // Work on copies of the position. The bytes being read still count as data, so the writer
    // can't overwrite them while the mutex is free.
    Block* block = m_pReadBlock;
    long long offset = m_ReadOffset;
    lock.Unlock();

    if (!CopyOut(block, offset, buffer, size)) {
        FailDisk();
        return false;
    }

    PipeLock relock(&m_mutex);
    // Only now do the bytes become free space. After a failed copy this is not reached, and the
    // position stays where it was.
    m_pReadBlock = block;
    m_ReadOffset = offset;
    m_FreeSize += size;
    m_DataSize -= size;
    DbgPrintf(2, "Pipe=%lx Read after read free space Total=%lld Free=%lld Data=%lld", Id(),
              m_TotalBufferSize, m_FreeSize, m_DataSize);
    DbgPrintf(2, "Pipe=%lx Read write wait size=%lld", Id(), m_WriteWaitSize);
    // The signal is sent after the mutex is released, so the woken writer doesn't run straight
    // into it.
    if (WakeWriterLocked()) {
        relock.Unlock();
        DbgPrintf(2, "Pipe=%lx Set write data ready", Id());
        SignalHvCondition(&m_condFreeReady);
    }
    DbgPrintf(2, "Pipe=%lx Read<==", Id());
    return true;
}

// The writer sits behind the reader inside the reader's block (the ring is full when both offsets
// meet): a block inserted after the write block would land inside the stored bytes.
bool CExtPipe::WriterBehindReaderInBlock() const {
    // With equal offsets the ring is either full or empty, and m_DataSize tells which: empty
    // allows an insertion, full doesn't.
    if (m_pWriteBlock != m_pReadBlock) return false;
    return m_ReadOffset > m_WriteOffset || (m_ReadOffset == m_WriteOffset && m_DataSize > 0);
}

void CExtPipe::InsertAfterWriteBlock(Block* block) {
    // The new block is the next one the writer enters. Stored bytes run from the reader up to the
    // writer, so their order in the ring doesn't change.
    block->next = m_pWriteBlock->next;
    m_pWriteBlock->next = block;
    m_TotalBufferSize += m_BlockSize;
    m_FreeSize += m_BlockSize;
}

// Growth step of Write, under the mutex.
bool CExtPipe::GrowBeforeWrite(unsigned int size) {
    // Adds blocks until the write fits or the maximum is reached. The last block may take the
    // total past a maximum that isn't a whole number of blocks. The file ring doesn't grow.
    while (m_TotalBufferSize < m_MaximumAllocateSize && !m_blMappingFile) {
        if (WriterBehindReaderInBlock()) {
            DbgPrintf(
                2,
                "Pipe=%lx write & read in same block %lx, Write offset %lld Read offset %lld data size %lld",
                Id(), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_pWriteBlock)), m_WriteOffset,
                m_ReadOffset, static_cast<long long>(size));
            DbgPrintf(
                2, "graw size skipped (Need wait), write & read in same block and may overran existed data");
            return false;
        }
        // The reader is in the very next block, so only the rest of the write block is used
        // without growing. The comparison is strict: with 100 bytes left, a write of 99 stays,
        // while one of 100 would move the writer into the reader's block and gets a new block in
        // between.
        if (m_pReadBlock == m_pWriteBlock->next) {
            if (static_cast<long long>(size) < m_BlockSize - m_WriteOffset) return true;
        } else if (static_cast<long long>(size) <= m_FreeSize) {
            return true;
        }
        Block* block = NewBlock();
        if (block == nullptr) return false;
        InsertAfterWriteBlock(block);
        DbgPrintf(2, "Pipe=%lx Write graw size Total=%lld Free=%lld Data=%lld", Id(), m_TotalBufferSize,
                  m_FreeSize, m_DataSize);
    }
    return true;
}

bool CExtPipe::Write(unsigned int size, const unsigned char* data) {
    return WriteBytes(size, data, false);
}

bool CExtPipe::WriteCountingPage(unsigned int size, const unsigned char* data) {
    return WriteBytes(size, data, true);
}

// Stores all `size` bytes or fails, waiting for room when needed. Null `data` stores zeros.
bool CExtPipe::WriteBytes(unsigned int size, const unsigned char* data, bool countPage) {
    DbgPrintf(2, "Pipe=%lx Write==>", Id());
    PipeLock lock(&m_mutex);
    DbgPrintf(2, "Pipe=%lx Write Total=%lld Free=%lld Data=%lld", Id(), m_TotalBufferSize, m_FreeSize,
              m_DataSize);
    if (m_blDiskFailed || m_blReaderClosed) return false;
    if (static_cast<long long>(size) > std::max(m_TotalBufferSize, m_MaximumAllocateSize)) {
        DbgPrintf(2, "Pipe=%lx Write of %u bytes can never be served", Id(), size);
        return false;
    }
    // Growth is an attempt only: if it was skipped or fell short, the loop below waits for the
    // reader to free the rest.
    GrowBeforeWrite(size);
    while (static_cast<long long>(size) > m_FreeSize && !m_blDiskFailed && !m_blReaderClosed) {
        m_WriteWaitSize = size;
        DbgPrintf(2, "Pipe=%lx Need to wait free for size=%lld", Id(), static_cast<long long>(size));
        WaitHvCondition(&m_condFreeReady, &m_mutex);
    }
    if (m_blDiskFailed || m_blReaderClosed) return false;
    // The target range still counts as free during the copy, so the reader doesn't touch it before
    // m_DataSize is raised below.
    Block* block = m_pWriteBlock;
    long long offset = m_WriteOffset;
    lock.Unlock();
    DbgPrintf(2, "Pipe=%lx start to write data", Id());

    if (!CopyIn(block, offset, data, size)) {
        FailDisk();
        return false;
    }

    PipeLock relock(&m_mutex);
    m_pWriteBlock = block;
    m_WriteOffset = offset;
    m_DataSize += size;
    m_FreeSize -= size;
    if (countPage) {
        // Counted in the same locked section that publishes the bytes. Otherwise the reader could
        // take the page and call DecreasePageCount first, which stops at 0, and the count would
        // stay one too high.
        ++m_CurrentPageCount;
        DbgPrintf(2, "Pipe=%lx IncreasePageCount after=%d", Id(), m_CurrentPageCount);
    }
    DbgPrintf(2, "Pipe=%lx Write after write free space Total=%lld Free=%lld Data=%lld", Id(),
              m_TotalBufferSize, m_FreeSize, m_DataSize);
    DbgPrintf(2, "Pipe=%lx Write read wait size=%lld", Id(), m_ReadWaitSize);
    // The reader is woken only when its whole request is there, not after each small write.
    if (m_ReadWaitSize != 0 && m_DataSize >= m_ReadWaitSize) {
        m_ReadWaitSize = 0;
        relock.Unlock();
        DbgPrintf(2, "Pipe=%lx Set read data ready", Id());
        SignalHvCondition(&m_condDataReady);
    }
    DbgPrintf(2, "Pipe=%lx Write<==", Id());
    return true;
}

bool CExtPipe::IsHighUsage() {
    PipeLock lock(&m_mutex);
    DbgPrintf(2, "Pipe=%lx ==>IsHighUsage", Id());
    DbgPrintf(2,
              "Pipe=%lx Free size (%lld) + MaximumAllocateSize(%lld) - TotalBufferSize(%lld) : "
              "MinimizeAllocateSize(%lld)",
              Id(), m_FreeSize, m_MaximumAllocateSize, m_TotalBufferSize, m_MinimizeAllocateSize);
    DbgPrintf(2, "Pipe=%lx MaximumPage Count = %d : Current Page Count= %d", Id(), m_MaximumPageCount,
              m_CurrentPageCount);
    // Free space plus the room left to grow is compared with the minimum. With a minimum of 2
    // blocks and a maximum of 10, usage is high once more than 8 blocks are held. Reaching the
    // page limit counts as high too, and a limit of 0 means none.
    const bool high = m_FreeSize + m_MaximumAllocateSize - m_TotalBufferSize < m_MinimizeAllocateSize ||
                      (m_MaximumPageCount != 0 && m_CurrentPageCount >= m_MaximumPageCount);
    DbgPrintf(2, "Pipe=%lx <==IsHighUsage ret=%d", Id(), high ? 1 : 0);
    return high;
}

void CExtPipe::WaitToLowUsage() {
    long long low;
    bool pageFull;
    {
        PipeLock lock(&m_mutex);
        DbgPrintf(2, "Pipe=%lx Allocate size = %lld ~ %lld", Id(), m_MinimizeAllocateSize,
                  m_MaximumAllocateSize);
        DbgPrintf(2, "Pipe=%lx MaximumPage Count = %d : Current Page Count= %d", Id(), m_MaximumPageCount,
                  m_CurrentPageCount);
        // Free space can't exceed the ring, so the target is capped at its size. With limits of 2
        // and 10 blocks and a ring of 4, max(8, 2) = 8 becomes 4: wait until the ring is empty.
        low = std::min(std::max(m_MaximumAllocateSize - m_MinimizeAllocateSize, m_MinimizeAllocateSize),
                       m_TotalBufferSize);
        pageFull = m_MaximumPageCount != 0 && m_CurrentPageCount >= m_MaximumPageCount;
        DbgPrintf(2, "Pipe=%lx Low size = %lld ", Id(), low);
    }
    // The total is 0 when a Reset failed and left no buffer, so there is nothing to wait for.
    if (low == 0) return;
    if (pageFull) {
        // Waits until at most one page is left as well. The mutex was released above because both
        // wait methods take it themselves.
        WaitFreeAndPageCount(low, 1);
    } else {
        WaitFree(low);
    }
}

void CExtPipe::WaitFree(long long size) {
    DbgPrintf(2, "Pipe=%lx WaitFree==> size=%lld", Id(), size);
    PipeLock lock(&m_mutex);
    if (size != 0 && size > m_FreeSize && !m_blDiskFailed && !m_blReaderClosed) {
        DbgPrintf(2, "Pipe=%lx need to wait ", Id());
        m_WriteWaitSize = size;
        // Waits for the field to be cleared rather than testing the free size itself, so
        // WakeWriterLocked alone decides when enough is free. A disk failure or a closed reader
        // also ends the wait.
        while (m_WriteWaitSize != 0 && !m_blDiskFailed && !m_blReaderClosed)
            WaitHvCondition(&m_condFreeReady, &m_mutex);
    }
    DbgPrintf(2, "Pipe=%lx WaitFree<== ", Id());
}

void CExtPipe::WaitFreeAndPageCount(long long size, unsigned int page) {
    DbgPrintf(2, "Pipe=%lx WaitFreeAndPageCount==> size=%lld page=%d", Id(), size, page);
    PipeLock lock(&m_mutex);
    // The wait starts only if both the space and the page count fall short, but once started it
    // ends only when both are met.
    if (size != 0 && size > m_FreeSize && page < m_CurrentPageCount && !m_blDiskFailed && !m_blReaderClosed) {
        DbgPrintf(2, "Pipe=%lx need to wait ", Id());
        m_WriteWaitSize = size;
        m_WaitPage = page;
        while (m_WriteWaitSize != 0 && !m_blDiskFailed && !m_blReaderClosed)
            WaitHvCondition(&m_condFreeReady, &m_mutex);
    }
    DbgPrintf(2, "Pipe=%lx WaitFree<== ", Id());
}

bool CExtPipe::IsBufferFull(unsigned int size) {
    DbgPrintf(2, "Pipe=%lx ==>IsBufferFull", Id());
    bool full;
    {
        PipeLock lock(&m_mutex);
        // Compares with the free space of this moment and ignores that a write might still grow
        // the ring.
        full = static_cast<long long>(size) > m_FreeSize;
    }
    DbgPrintf(2, "Pipe=%lx <==IsBufferFull ret=%d", Id(), full ? 1 : 0);
    return full;
}

// Adds one block whatever the maximum. Refused in disk mode (the file ring has a fixed size) and
// while the writer sits behind the reader in one block (no place to insert without moving data).
bool CExtPipe::EnlargeBuffer(unsigned int) {
    PipeLock lock(&m_mutex);
    DbgPrintf(2, "Pipe=%lx  ==>Enlarge buffer", Id());
    bool ok = false;
    if (!m_blMappingFile && !WriterBehindReaderInBlock()) {
        // The size argument isn't used: one call adds one block, and the caller repeats it if it
        // needs more.
        Block* block = NewBlock();
        if (block != nullptr) {
            InsertAfterWriteBlock(block);
            ok = true;
        }
    }
    DbgPrintf(2, "Pipe=%lx Graw size Total=%lld Free=%lld Data=%lld", Id(), m_TotalBufferSize, m_FreeSize,
              m_DataSize);
    DbgPrintf(2, "Pipe=%lx  <==Enlarge buffer ret=%d", Id(), ok ? 1 : 0);
    return ok;
}

void CExtPipe::SetMaximumPageCount(unsigned int count) {
    PipeLock lock(&m_mutex);
    m_MaximumPageCount = count;
    DbgPrintf(2, "Pipe=%lx SetMaximumPageCount=%d", Id(), count);
}

void CExtPipe::IncreasePageCount() {
    PipeLock lock(&m_mutex);
    ++m_CurrentPageCount;
    DbgPrintf(2, "Pipe=%lx IncreasePageCount after=%d", Id(), m_CurrentPageCount);
}

void CExtPipe::DecreasePageCount() {
    PipeLock lock(&m_mutex);
    // Stops at 0, since the unsigned count would otherwise wrap to its largest value and look like
    // a full pipe.
    if (m_CurrentPageCount > 0) --m_CurrentPageCount;
    DbgPrintf(2, "Pipe=%lx DecreasePageCount after=%d", Id(), m_CurrentPageCount);
    // A writer may have enough free bytes already and be waiting for the page count alone, so this
    // has to check the wake rule as Read does.
    if (WakeWriterLocked()) {
        lock.Unlock();
        DbgPrintf(2, "Pipe=%lx Set write data ready", Id());
        SignalHvCondition(&m_condFreeReady);
    }
}

void CExtPipe::CloseWriter() {
    {
        PipeLock lock(&m_mutex);
        // Bytes already stored stay readable. A reader waiting for more than is held wakes up and
        // gets false.
        m_blWriterClosed = true;
        m_ReadWaitSize = 0;
        DbgPrintf(2, "Pipe=%lx writer closed, %lld bytes held", Id(), m_DataSize);
    }
    SignalHvCondition(&m_condDataReady);
}

void CExtPipe::CloseReader() {
    {
        PipeLock lock(&m_mutex);
        // From here on writes fail, and a writer waiting for space or pages returns. Clearing both
        // fields withdraws its request.
        m_blReaderClosed = true;
        m_WriteWaitSize = 0;
        m_WaitPage = 0;
        DbgPrintf(2, "Pipe=%lx reader closed", Id());
    }
    SignalHvCondition(&m_condFreeReady);
}

bool CExtPipe::IsWriterClosed() {
    PipeLock lock(&m_mutex);
    return m_blWriterClosed;
}

bool CExtPipe::IsDiskFailed() {
    PipeLock lock(&m_mutex);
    return m_blDiskFailed;
}

// Each getter reads its field or expression under the mutex, so the value is consistent but may be
// out of date as soon as the call returns. Two getters in a row don't form one snapshot.
#define EXTPIPE_OBSERVER(type, name, field) \
    type CExtPipe::name() {                 \
        PipeLock lock(&m_mutex);            \
        return field;                       \
    }
EXTPIPE_OBSERVER(long long, TotalBufferSize, m_TotalBufferSize)
EXTPIPE_OBSERVER(long long, FreeSize, m_FreeSize)
EXTPIPE_OBSERVER(long long, DataSize, m_DataSize)
EXTPIPE_OBSERVER(long long, MinimizeAllocateSize, m_MinimizeAllocateSize)
EXTPIPE_OBSERVER(long long, MaximumAllocateSize, m_MaximumAllocateSize)
EXTPIPE_OBSERVER(long long, BlockSize, m_BlockSize)
EXTPIPE_OBSERVER(bool, IsDiskMode, m_blMappingFile)
EXTPIPE_OBSERVER(unsigned int, CurrentPageCount, m_CurrentPageCount)
EXTPIPE_OBSERVER(bool, IsWriterWaiting, m_WriteWaitSize != 0)
#undef EXTPIPE_OBSERVER
