// vscan-run runs under umockdev's preload (libudev must see the testbed), whose read() and write() look
// each descriptor up under a lock with every signal blocked: two more system calls a call. GLib's
// wake-ups of umockdev's worker and the device nodes' FIFOs make thousands of them a page. vscan-run
// itself opens no emulated device node (a node is its FIFO in the testbed, opened by that path), so
// these definitions, which the executable and its libraries bind to before the preload's, go straight
// to the kernel. Not under ThreadSanitizer, which orders threads by what they read and write.
#if !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VSCAN_NO_PRELOAD_BYPASS
#endif
#endif
#else
#define VSCAN_NO_PRELOAD_BYPASS
#endif

#ifndef VSCAN_NO_PRELOAD_BYPASS
#include <sys/syscall.h>
#include <unistd.h>

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
    return ::syscall(SYS_read, fd, buffer, size);
}

extern "C" ssize_t write(int fd, const void* buffer, size_t size) {
    return ::syscall(SYS_write, fd, buffer, size);
}
#endif
