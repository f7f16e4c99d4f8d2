// The JPEG part of the builds that have it: the wrapper of the compiled-in edition of the image library.
#include <new>

#include "driver-classic/entries/LibraryState.h"
#include "driver-classic/pipeline/ScanPipeline.h"
#include "driver/codec/CLumetra.h"
#include "driver/log/dbg.h"

namespace classic {

CLumetra* pLumetra = nullptr;

bool StartJpegPart() {
    if (pLumetra == nullptr) pLumetra = new (std::nothrow) CLumetra();
    if (pLumetra == nullptr || !pLumetra->Initialize(gdwDebugLevel)) return false;
    gJpegBandDecoder = &CLumetra::Lumetra_JpegDecoder;
    gJpegMemoryRelease = &CLumetra::Lumetra_JFreeMemory;
    return true;
}

void EndJpegPart() {
    gJpegBandDecoder = nullptr;
    gJpegMemoryRelease = nullptr;
    if (pLumetra == nullptr) return;
    pLumetra->Terminate();
    delete pLumetra;
    pLumetra = nullptr;
}

}  // namespace classic
