// The builds without the JPEG part.
#include "driver-classic/entries/LibraryState.h"

namespace classic {

bool StartJpegPart() {
    return true;
}

void EndJpegPart() {}

}  // namespace classic
