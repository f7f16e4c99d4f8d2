// The classic library's log start: the shared log of driver/log/dbg.h, started with the USB reset
// settings read before the writer exists, and the classic start banner.
#pragma once

namespace classic {

// Once until TerminateDbg: reads the debug and the USB reset configuration, opens the log.
void InitializeDbg();
void TerminateDbg();
// The start banner: date, process, system identification, the library file and its time.
void DumpSystemEnvironmentToLog();

}  // namespace classic
