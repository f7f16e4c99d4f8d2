// The fonts of the generator: a Pango font map of its own over the Debian font folders (no user or
// system font configuration), with hinting off and unhinted metrics, so text lays out the same everywhere.
#pragma once

#include <pango/pangocairo.h>

#include <mutex>
#include <string>

namespace synth {

// Pango and fontconfig are not thread-safe: every use of the font map holds this lock.
std::mutex& FontLock();
// A new context on the font map at `dpi` (points to pixels), with the fixed font options; unref it.
PangoContext* NewTextContext(double dpi);
// True when fontconfig knows a family of that name (blanks and case ignored).
bool HasFamily(const std::string& family);

}  // namespace synth
