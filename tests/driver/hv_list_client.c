/* Lists the devices one HV driver library finds (dlopen and dlsym only, as the backend does) and
 * fails unless they are exactly the expected serial numbers: each build's device table answers its
 * own model's devices and refuses the others.
 *   hv_list_client DRIVER [SERIAL...] */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "HVInterface.h"
#include "hv_checks.h"

typedef long (*InitializeDriverFn)(DWORD);
typedef long (*TerminateDriverFn)(DWORD);
typedef long (*GetDeviceListFn)(DWORD, void**, DWORD*);
typedef long (*MemFreeFn)(DWORD, void*);

enum { kCtrl = 0x2468 };

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s DRIVER [SERIAL...]\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "FAIL: %s\n", dlerror());
        return 1;
    }
    InitializeDriverFn initialize;
    TerminateDriverFn terminate;
    GetDeviceListFn getList;
    MemFreeFn memFree;
    BIND(initialize, library, "HVInitializeDriver");
    BIND(terminate, library, "HVTerminateDriver");
    BIND(getList, library, "HVGetDeviceList");
    BIND(memFree, library, "HVMemFree");
    if (initialize(kCtrl) != 0) {
        fprintf(stderr, "FAIL: HVInitializeDriver\n");
        return 1;
    }
    void* list = NULL;
    DWORD count = 0;
    const long listed = getList(kCtrl, &list, &count);
    int found = 0;
    if (listed == 0 && list != NULL) {
        for (const DEVLISTENTRY* e = ((DEVLIST*)list)->pFirst; e != NULL; e = e->pNext) {
            int expected = 0;
            for (int i = 2; i < argc; ++i) expected = expected || strcmp(argv[i], e->pSerialNumber) == 0;
            printf("listed %s %s\n", e->pModelName, e->pSerialNumber);
            if (!expected) {
                fprintf(stderr, "FAIL: %s is not a device of this build\n", e->pSerialNumber);
                ++failures;
            }
            ++found;
        }
        memFree(kCtrl, list);
    }
    if (found != argc - 2) {
        fprintf(stderr, "FAIL: %d devices listed (%ld), %d expected\n", found, listed, argc - 2);
        ++failures;
    }
    terminate(kCtrl);
    dlclose(library);
    return failures == 0 ? 0 : 1;
}
