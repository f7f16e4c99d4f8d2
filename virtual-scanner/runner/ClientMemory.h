// The memory of the process behind a umockdev client, reached with process_vm_readv/writev so that
// transfer buffers need not cross umockdev's socket.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <vector>

namespace vscan {

class ClientMemory {
  public:
    // The one peer of this process's Unix sockets whose memory at `address` holds the `size` bytes
    // at `expected`; 0 when none or more than one does, or the kernel refuses access.
    static pid_t FindOwner(unsigned long address, const void* expected, size_t size);
    // The peer processes of this process's Unix sockets, without duplicates.
    static std::vector<pid_t> SocketPeers();
    // Whether the process's memory at `address` holds the bytes at `expected`.
    static bool Holds(pid_t pid, unsigned long address, const void* expected, size_t size);
    static bool Read(pid_t pid, unsigned long address, void* to, size_t size);
    static bool Write(pid_t pid, unsigned long address, const void* from, size_t size);

    // A range of the process's memory and the local bytes it is read into or written from.
    struct Part {
        unsigned long address;
        void* local;
        size_t size;
    };
    // All the parts in one system call when it moves them all, else part by part.
    static bool ReadParts(pid_t pid, const std::vector<Part>& parts);
    static bool WriteParts(pid_t pid, const std::vector<Part>& parts);
    // Holds(pid, address, expected, size), and the process can reach the first and the last byte of
    // the `length` bytes at `buffer` (none when 0): one system call when all is as it should be.
    static bool HoldsAndReaches(pid_t pid, unsigned long address, const void* expected, size_t size,
                                unsigned long buffer, size_t length);
};

}  // namespace vscan
