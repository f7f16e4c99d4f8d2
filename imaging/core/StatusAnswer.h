// The answer of an entry or module step: the status written where the caller asked for one (plStatus
// may be null), the result code returned.
#pragma once

#include "include/Lumetra.h"

namespace lumetra {

inline long Answer(long* plStatus, long result, long status) {
    if (plStatus != nullptr) *plStatus = status;
    return result;
}

// A step of this build that is missing.
inline long Missing(long* plStatus) {
    return Answer(plStatus, ERR_NOTSUPPORT, SS_NOTSUPPORT);
}

}  // namespace lumetra
