// The engine's log: its diagnostic lines (the recogniser library it opens, what failed) go to standard
// error, so that the host program's standard output carries only what the host writes.
#pragma once

// One log line; the format's own line break ends it.
void EngineLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
