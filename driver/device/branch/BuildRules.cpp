// The branch build's rules, linked only into the branch libraries (in place of the canonical ones).
#include "device/BuildRules.h"

const HvBuildRules& HvBuild() {
    return kBranchBuildRules;
}
