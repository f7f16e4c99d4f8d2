// A transport source that reaches up into the device layer.
#include "device/CScanner.h"
#include "log/dbg.h"
