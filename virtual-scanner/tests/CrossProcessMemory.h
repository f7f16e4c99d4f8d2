// Whether this kernel lets a process read a child's memory with process_vm_readv (a seccomp
// profile or a ptrace policy may refuse it); vscan-run then passes transfer buffers over the socket.
#pragma once

#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vscan::test {

inline bool CrossProcessReadsAllowed() {
    static const bool allowed = [] {
        static char word = 'w';
        int ready[2];
        if (pipe(ready) != 0) return false;
        const pid_t child = fork();
        if (child == 0) {
            char c;
            (void)!read(ready[0], &c, 1);
            _exit(0);
        }
        char seen = 0;
        iovec local{&seen, 1}, remote{&word, 1};
        const bool ok = child > 0 && process_vm_readv(child, &local, 1, &remote, 1, 0) == 1 && seen == 'w';
        (void)!write(ready[1], "x", 1);
        if (child > 0) waitpid(child, nullptr, 0);
        close(ready[0]);
        close(ready[1]);
        return ok;
    }();
    return allowed;
}

}  // namespace vscan::test
