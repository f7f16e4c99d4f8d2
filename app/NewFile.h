// Files the application writes: always created new (O_EXCL) and never through a link (O_NOFOLLOW), so a
// link or file planted under the name is refused instead of written through.
#pragma once

#include <FreeImage.h>

#include <cstddef>

namespace NewFile {

// A new file's descriptor, open for reading and writing (mode 0666 less the umask), or -1 with errno
// (EEXIST when anything, a link included, is there already).
int create(const char* path);

// Removes what a killed write left at `path`: a plain file of the user's own with no other link. A link,
// a file of another owner or with other names stays, for create() to refuse.
void removeLeftover(const char* path);

// The bitmap in `fif` with FreeImage's `flags`, written into a new file at `path`. False when the file
// could not be created or written whole, with the errno of the failed call in `error` (when given); a
// file it created is then removed.
bool saveBitmap(FREE_IMAGE_FORMAT fif, FIBITMAP* bitmap, const char* path, int flags, int* error = nullptr);

// `bytes` as the whole of `path`: written into a new file beside it (mkstemp) that is then renamed over
// the name (a link there is replaced, not followed). False, leaving `path` as it was, when it can't be.
bool replace(const char* path, const char* bytes, size_t size);

}  // namespace NewFile
