// The general operation's export: values by tag (job/GeneralOperation.h).
#include "ClassicInterface.h"
#include "driver-classic/entries/ClassicApi.h"
#include "driver-classic/job/GeneralOperation.h"

CLASSIC_API CL_BOOL GeneralOperation(uint8_t operation, uint16_t tag, uint32_t type, uint16_t count,
                                     void* data) {
    return classic::GeneralOperationOf(operation, tag, type, count, data);
}
