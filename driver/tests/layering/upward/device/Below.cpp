// A device source that includes only what lies below it.
#include "records/ScanJobRecord.h"
#include "transport/IoObject.h"
