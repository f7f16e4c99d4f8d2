/*
 * Builds document names that do not clash and the text for the remaining time. The caller supplies
 * the existence test, and no name is reserved: it is free only at the moment of that test. The
 * functions share no state except the C library's generator, which rand8() reseeds on each call.
 */
#include "ExportNaming.h"

#include <QObject>
#include <algorithm>
#include <climits>
#include <cstdlib>

namespace ExportNaming {

QString freeVariant(const QString& stem, const QString& ext, const Exists& exists) {
    QString candidate = stem + ext;
    // The loop ends only when the test reports a free name, so a test that returns true for
    // everything would hang here.
    for (int k = 1; exists(candidate); ++k) candidate = stem + QStringLiteral("-%1").arg(k) + ext;
    return candidate;
}

QString exportAllName(const QString& folder, const QString& prefix, int digits, const QString& suffix,
                      const Exists& exists) {
    const QString ext = QObject::tr(".ofd");
    if (digits <= 0) return freeVariant(folder + prefix + suffix, ext, exists);
    for (int n = 1;; ++n) {
        const QString candidate =
            folder + prefix + QStringLiteral("%1").arg(n, digits, 10, QLatin1Char('0')) + suffix + ext;
        if (!exists(candidate)) return candidate;
    }
}

QString withoutOfd(const QString& path) {
    return path.endsWith(QLatin1String(".ofd")) ? path.left(path.size() - 4) : path;
}

int remainingMicros(int64_t elapsedMicros, int64_t pagesLeft) {
    if (elapsedMicros <= 0 || pagesLeft <= 0) return 0;
    // Dividing first keeps the product from overflowing: with 3 pages left, more than 715827882 µs
    // per page gives INT_MAX.
    if (elapsedMicros > INT_MAX / pagesLeft) return INT_MAX;
    return static_cast<int>(elapsedMicros * pagesLeft);
}

QString remainTimeText(int micros) {
    int s = std::max(micros, 0) / 1000000;
    // Rounds up to a multiple of 5: 61 s becomes 65 and shows as 1 minute 5 seconds. Less than one
    // second stays 0 and shows as 5 seconds below.
    if (s % 5 != 0) s = s - s % 5 + 5;
    const int m = (s % 3600) / 60;
    const int sec = s % 60;
    if (m >= 1) return QStringLiteral("   %1 分钟   %2 秒").arg(m).arg(sec);
    if (sec == 0) return QStringLiteral("  大约  5 秒");
    return QStringLiteral("  大约  %1 秒").arg(sec);
}

QString rand8(std::time_t now) {
    std::srand(static_cast<unsigned>(now));
    QString digits;
    for (int i = 0; i < 8; ++i) digits += QLatin1Char(static_cast<char>('0' + std::rand() % 10));
    return digits;
}

QString rand8() {
    return rand8(std::time(nullptr));
}

QString lastPart(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace ExportNaming
