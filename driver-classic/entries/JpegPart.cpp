// The JPEG part of the builds that have it: the wrapper of the compiled-in edition of the image library.
#include <new>

#include "driver-classic/entries/LibraryState.h"
#include "driver/codec/CLumetra.h"
#include "driver/log/dbg.h"

namespace classic {

CLumetra* pLumetra = nullptr;

bool StartJpegPart() {
    if (pLumetra == nullptr) pLumetra = new (std::nothrow) CLumetra();
    return pLumetra != nullptr && pLumetra->Initialize(gdwDebugLevel);
}

void EndJpegPart() {
    if (pLumetra == nullptr) return;
    pLumetra->Terminate();
    delete pLumetra;
    pLumetra = nullptr;
}

}  // namespace classic
