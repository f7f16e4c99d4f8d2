// Start-up state of the library, for the layers inside it.
#pragma once

// Number of InitializeLib calls not yet matched by TerminateLib.
int GetInitializeStatus();
