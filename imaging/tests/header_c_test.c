/* The public header compiles as plain C and keeps the block's layout there too. */
#include "Lumetra.h"

/* A failed assertion stops the compilation, so a field inserted, removed or resized ahead of a
   checked member is caught at build time. */
_Static_assert(offsetof(NIDATA, InImage.ScanMode) == 29, "ScanMode");
_Static_assert(offsetof(NIDATA, InImage.BackgroundColor) == 57, "BackgroundColor");
_Static_assert(offsetof(NIDATA, OutImage.BW.BytesPerLine) == 73, "BW.BytesPerLine");
_Static_assert(offsetof(NIDATA, OutImage.BW.G4SizeHighByte) == 102, "G4SizeHighByte");
_Static_assert(offsetof(NIDATA, OutImage.Gray.Mode) == 105, "Gray.Mode");
_Static_assert(offsetof(NIDATA, OutImage.ImageWidth) == 185, "ImageWidth");
_Static_assert(offsetof(NIDATA, OutImage.BlankThreshold) == 198, "BlankThreshold");
_Static_assert(offsetof(NIDATA, OutImage.Noise.isZeroBlack) == 221, "Noise");
/* The total size also catches a change behind offset 221, which the asserts above can't see. */
_Static_assert(sizeof(NIDATA) == 269, "NIDATA");

long lumetra_header_c_probe(pLNIDATA ni) {
    return FreeMemory(ni);
}
