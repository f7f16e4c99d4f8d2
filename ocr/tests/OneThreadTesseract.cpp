// Tesseract's OpenMP threads spin-wait, which on a loaded machine slows it many times over: the programs
// that load it (through the line recogniser) or start it run it on one thread, so that they do not depend
// on the machine's load. Set before the layer, and with it libgomp, is loaded.
#include <cstdlib>

namespace {
const int kOneThread = setenv("OMP_THREAD_LIMIT", "1", 1);
}
