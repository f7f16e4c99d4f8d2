/*
 * Passes calls on to the linked codec library, logs around the codec calls and returns the
 * library's codes unchanged. The started state belongs to the library, not to the object:
 * destroying a CLumetra calls TerminateLib even when its Initialize failed or never ran.
 */
#include "driver/codec/CLumetra.h"

#include "LumetraEdition.h"
#include "driver/log/dbg.h"

CLumetra::~CLumetra() {
    TerminateLib();
}

bool CLumetra::Initialize(uint32_t editionLevel) {
    DbgPrintf(1, "*** Use Lumetra static library.");
    long result = InitializeLib();
    if (result == 0) {
        // Runs only after a good start, so `result` holds the first failing code. If this call
        // fails, the library stays started until Terminate or the destructor.
        result = SetDebugMode(editionLevel, szSavePath);
    }
    if (result != 0) {
        DbgPrintf(1, "*** Lumetra initialize fail lRet = %ld", result);
        return false;
    }
    return true;
}

long CLumetra::Terminate() {
    return TerminateLib();
}

long CLumetra::Lumetra_JpegDecoder(void* pSrc, void** ppDes, void* pNi, unsigned long* pulSize,
                                   long* plStatus) {
    DbgPrintf(1, "=> Lumetra image - JpegDecoder");
    const long result = JpegDecoder(pSrc, ppDes, static_cast<NIDATA*>(pNi), pulSize, plStatus);
    DbgPrintf(1, "<= Lumetra image - JpegDecoder");
    return result;
}

long CLumetra::Lumetra_JpegCrop(void* pSrc, void** ppDes, void* pNi, void* pulDesJFIFSize, long* plStatus,
                                unsigned long ulJFIFSize, void* plDesStripHeight) {
    DbgPrintf(1, "=> Lumetra image - JpegCrop");
    // The casts are unchecked: the size and height must be real `long` variables, 8 bytes each on
    // 64-bit Linux.
    const long result =
        JpegCrop(pSrc, ppDes, static_cast<NIDATA*>(pNi), static_cast<unsigned long*>(pulDesJFIFSize),
                 plStatus, ulJFIFSize, static_cast<long*>(plDesStripHeight));
    DbgPrintf(1, "<= Lumetra image - JpegCrop");
    return result;
}

long CLumetra::Lumetra_JFreeMemory(void* p) {
    DbgPrintf(1, "=> Lumetra image - FreeMemory");
    const long result = FreeMemory(p);
    DbgPrintf(1, "<= Lumetra image - FreeMemory");
    return result;
}
