// The command under vscan-run loads this in front of umockdev's preload. After each call it emulates
// (every URB submit and reap) the preload sleeps for 0 microseconds: a timer armed and fired, with a
// switch away and back, thousands of times a page. Called so from the preload, usleep() here gives the
// processor up instead, which is what a sleep of nothing is for; every other caller sleeps as asked.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

static pthread_once_t g_once = PTHREAD_ONCE_INIT;
static uintptr_t g_preloadStart, g_preloadEnd;  // the preload's code, or an empty range
static int (*g_usleep)(useconds_t);

static int FindPreload(struct dl_phdr_info* info, size_t size, void* unused) {
    (void)size, (void)unused;
    if (info->dlpi_name == NULL || strstr(info->dlpi_name, "libumockdev-preload") == NULL) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)* p = &info->dlpi_phdr[i];
        if (p->p_type != PT_LOAD || !(p->p_flags & PF_X)) continue;
        g_preloadStart = info->dlpi_addr + p->p_vaddr;
        g_preloadEnd = g_preloadStart + p->p_memsz;
        return 1;
    }
    return 1;
}

static void Init(void) {
    void* next = dlsym(RTLD_NEXT, "usleep");
    memcpy(&g_usleep, &next, sizeof next);  // ISO C has no cast from an object to a function pointer
    dl_iterate_phdr(FindPreload, NULL);
}

int usleep(useconds_t microseconds) {
    pthread_once(&g_once, Init);
    const uintptr_t caller = (uintptr_t)__builtin_return_address(0);
    if (microseconds == 0 && caller >= g_preloadStart && caller < g_preloadEnd) return sched_yield();
    return g_usleep != NULL ? g_usleep(microseconds) : -1;
}
