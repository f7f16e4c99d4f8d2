/* Checks and symbol binding shared by the C clients of the HV driver libraries. */
#ifndef HV_CHECKS_H
#define HV_CHECKS_H

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Being static, the count belongs to each source file that includes this header: checks made in
   one file do not show in the count of another. */
static int failures = 0;

/* A failed check is reported and counted but does not stop the program. The do-while wrapper makes
   the macro a single statement, so it can stand before an else without braces. */
#define CHECK(what, condition)                                          \
    do {                                                                \
        if (!(condition)) {                                             \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, (what)); \
            ++failures;                                                 \
        }                                                               \
    } while (0)

/* Both arguments are evaluated once, so calls with side effects can be passed. They are compared
   as long long: an unsigned 32-bit 0xFFFFFFFF becomes 4294967295 and does not equal -1. The
   arguments must not use the names a_ or e_, which would refer to the macro's own variables. */
#define CHECK_EQ(what, actual, expected)                                                                \
    do {                                                                                                \
        long long a_ = (long long)(actual), e_ = (long long)(expected);                                 \
        if (a_ != e_) {                                                                                 \
            fprintf(stderr, "%s:%d: %s is %lld (0x%llX), expected %lld (0x%llX)\n", __FILE__, __LINE__, \
                    what, a_, (unsigned long long)a_, e_, (unsigned long long)e_);                      \
            ++failures;                                                                                 \
        }                                                                                               \
    } while (0)

/* A null actual string counts as a failure and is printed as "(null)"; the expected one must not
   be null. It is evaluated again for the message, so it should have no side effects. */
#define CHECK_STR(what, actual, expected)                                                       \
    do {                                                                                        \
        const char* a_ = (actual);                                                              \
        if (a_ == NULL || strcmp(a_, (expected)) != 0) {                                        \
            fprintf(stderr, "%s:%d: %s is \"%s\", expected \"%s\"\n", __FILE__, __LINE__, what, \
                    a_ ? a_ : "(null)", (expected));                                            \
            ++failures;                                                                         \
        }                                                                                       \
    } while (0)

/* An entry of the library; a missing one ends the program. */
static inline void* BindSymbol(void* library, const char* name) {
    /* The result is never null for the caller, which is why BIND copies it without a check. */
    void* f = dlsym(library, name);
    if (f == NULL) {
        fprintf(stderr, "the driver does not export %s\n", name);
        exit(2);
    }
    return f;
}

/* Binds the function pointer `fn` to an entry of the library (ISO C has no cast from void*). */
#define BIND(fn, library, name)                   \
    do {                                          \
        void* f_ = BindSymbol((library), (name)); \
        memcpy(&(fn), &f_, sizeof f_);            \
    } while (0)

#endif
