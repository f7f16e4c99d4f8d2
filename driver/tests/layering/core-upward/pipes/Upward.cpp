// A pipes source of the shared core that reaches up into the HV pipeline, named from the tree root.
#include "driver/os/hvos.h"
#include "driver/pipeline/PipelinePlan.h"
#include "driver/records/PipePacketRecords.h"
