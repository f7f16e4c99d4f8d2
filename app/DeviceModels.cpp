/*
 * Decides whether a SANE model string is one the application handles, by exact comparison with a
 * fixed list and then with the extra names a test has set.
 */
#include "DeviceModels.h"

namespace DeviceModels {

namespace {
const QStringList& models() {
    static const QStringList list{QStringLiteral("ModelDA"), QStringLiteral("ModelCV"),
                                  QStringLiteral("ModelCX"), QStringLiteral("ModelDB"),
                                  QStringLiteral("ModelBO"), QStringLiteral("ModelCL"),
                                  QStringLiteral("ModelJA"), QStringLiteral("ModelIR")};
    return list;
}
// isSupported reads this without a lock from the search thread, so change it only while no search
// runs.
QStringList testModels;
}  // namespace

const QStringList& supported() {
    return models();
}

bool isSupported(const char* model) {
    if (!model) return false;
    const QString m = QString::fromUtf8(model);
    for (const QString& s : models())
        if (s == m) return true;
    return testModels.contains(m);
}

void acceptForTest(const QStringList& extra) {
    testModels = extra;
}

}  // namespace DeviceModels
