// The warnings and errors libtiff prints (its own and those of FreeImage's TIFF writer, which shares
// the library) go to the user log at debug level instead of the console: each distinct message once
// per process, so that the tags FreeImage repeats for every page do not fill the log.
#pragma once

namespace LibraryMessages {

// Installs the handlers; any thread, any number of times.
void install();

// The user log's event of those lines.
inline constexpr const char* kDebugEvent = "调试：";

}  // namespace LibraryMessages
