// Names of exported and batch documents, the remaining-time estimate and its text.
#pragma once

#include <QString>
#include <cstdint>
#include <ctime>
#include <functional>

namespace ExportNaming {

using Exists = std::function<bool(const QString&)>;

// stem + ext when free, else stem + "-1" + ext, "-2", … the first that is free.
QString freeVariant(const QString& stem, const QString& ext, const Exists& exists);

// The export of all pages: folder + prefix + number + suffix + ".ofd", the number the first of 1, 2, …
// whose name is free, zero-padded to `digits`; digits 0 leaves it out (then "-1", "-2", … on a clash).
QString exportAllName(const QString& folder, const QString& prefix, int digits, const QString& suffix,
                      const Exists& exists);
// The base name without ".ofd": what the export thread is given.
QString withoutOfd(const QString& path);

// elapsed × pages left, in microseconds, held to 0 … INT_MAX.
int remainingMicros(int64_t elapsedMicros, int64_t pagesLeft);
// The progress dialog's remaining-time text of an estimate in microseconds.
QString remainTimeText(int micros);

// Eight decimal digits from the C generator seeded with `now`; the same within one second.
QString rand8(std::time_t now);
QString rand8();

// The last "/"-separated part of a path.
QString lastPart(const QString& path);

}  // namespace ExportNaming
