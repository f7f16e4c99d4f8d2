// A stages source of the shared core that includes the HV driver's exported interface.
#include "HVInterface.h"
#include "driver/log/dbg.h"
