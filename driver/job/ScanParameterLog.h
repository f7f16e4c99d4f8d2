// The scan parameter record as the driver log shows it, one member a line.
#pragma once

#include "HVInterface.h"

// "<prefix><name>    = <value>": every member of the record in record order, the name padded to 8
// characters and followed by at least one space. With `callerNotes` the three lines that explain
// CtrlMode follow it and the ExtParam members are shown in hex.
void LogScanParameterMembers(const char* prefix, const SCANPARAMETER_VER200& p, bool callerNotes);
