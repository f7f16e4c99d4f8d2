#include "ClientMemory.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vscan {

namespace {

// One call may move fewer bytes than asked (a page boundary it cannot cross); go on until done.
template <typename Call>
bool Transfer(pid_t pid, unsigned long address, void* local, size_t size, Call call) {
    auto* bytes = static_cast<char*>(local);
    size_t done = 0;
    while (done < size) {
        iovec l{bytes + done, size - done};
        iovec r{reinterpret_cast<void*>(address + done), size - done};
        const ssize_t n = call(pid, &l, 1, &r, 1, 0);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The parts in one call; false when it moved fewer bytes than all of them.
template <typename Call>
bool AllAtOnce(pid_t pid, const std::vector<ClientMemory::Part>& parts, Call call) {
    std::vector<iovec> local, remote;
    size_t total = 0;
    for (const ClientMemory::Part& p : parts) {
        if (p.size == 0) continue;
        local.push_back({p.local, p.size});
        remote.push_back({reinterpret_cast<void*>(p.address), p.size});
        total += p.size;
    }
    if (total == 0) return true;
    const ssize_t n = call(pid, local.data(), local.size(), remote.data(), remote.size(), 0);
    return n >= 0 && static_cast<size_t>(n) == total;
}

}  // namespace

bool ClientMemory::ReadParts(pid_t pid, const std::vector<Part>& parts) {
    if (AllAtOnce(pid, parts, ::process_vm_readv)) return true;
    for (const Part& p : parts)
        if (!Read(pid, p.address, p.local, p.size)) return false;
    return true;
}

bool ClientMemory::WriteParts(pid_t pid, const std::vector<Part>& parts) {
    if (AllAtOnce(pid, parts, ::process_vm_writev)) return true;
    for (const Part& p : parts)
        if (!Write(pid, p.address, p.local, p.size)) return false;
    return true;
}

bool ClientMemory::HoldsAndReaches(pid_t pid, unsigned long address, const void* expected, size_t size,
                                   unsigned long buffer, size_t length) {
    std::vector<char> seen(size);
    char first = 0, last = 0;
    std::vector<Part> parts = {{address, seen.data(), size}};
    if (length > 0) {
        parts.push_back({buffer, &first, 1});
        parts.push_back({buffer + length - 1, &last, 1});
    }
    return AllAtOnce(pid, parts, ::process_vm_readv) && std::memcmp(seen.data(), expected, size) == 0;
}

std::vector<pid_t> ClientMemory::SocketPeers() {
    std::vector<pid_t> peers;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return peers;
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        struct stat st {};
        if (*end || end == e->d_name || fd == own || ::fstat(static_cast<int>(fd), &st) != 0 ||
            !S_ISSOCK(st.st_mode))
            continue;
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.pid > 0 &&
            cred.pid != ::getpid() && std::find(peers.begin(), peers.end(), cred.pid) == peers.end())
            peers.push_back(cred.pid);
    }
    ::closedir(dir);
    return peers;
}

bool ClientMemory::Holds(pid_t pid, unsigned long address, const void* expected, size_t size) {
    std::vector<char> seen(size);
    return Read(pid, address, seen.data(), size) && std::memcmp(seen.data(), expected, size) == 0;
}

pid_t ClientMemory::FindOwner(unsigned long address, const void* expected, size_t size) {
    pid_t owner = 0;
    for (pid_t pid : SocketPeers()) {
        if (!Holds(pid, address, expected, size)) continue;
        if (owner) return 0;  // ambiguous
        owner = pid;
    }
    return owner;
}

bool ClientMemory::Read(pid_t pid, unsigned long address, void* to, size_t size) {
    return Transfer(pid, address, to, size, ::process_vm_readv);
}

bool ClientMemory::Write(pid_t pid, unsigned long address, const void* from, size_t size) {
    // process_vm_writev reads the local side only.
    return Transfer(pid, address, const_cast<void*>(from), size, ::process_vm_writev);
}

}  // namespace vscan
