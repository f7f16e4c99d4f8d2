/* libLumetra: the image library's exported interface. */
#ifndef LUMETRA_H
#define LUMETRA_H

#ifdef __cplusplus
extern "C" {
#endif

#define LUMETRA_API __attribute__((visibility("default")))

/* Releases a block that the library handed to the caller; null is allowed. Always returns 0. */
LUMETRA_API long FreeMemory(void* block);

#ifdef __cplusplus
}
#endif

#endif
