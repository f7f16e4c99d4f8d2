#include "DeviceModels.h"

namespace DeviceModels {

namespace {
QStringList& models()
{
    static QStringList list{QStringLiteral("ModelDA"), QStringLiteral("ModelCV"), QStringLiteral("ModelCX"),
                            QStringLiteral("ModelDB"), QStringLiteral("ModelBO"), QStringLiteral("ModelCL")};
    return list;
}
} // namespace

const QStringList& supported()
{
    return models();
}

bool isSupported(const char* model)
{
    if (!model)
        return false;
    const QString m = QString::fromUtf8(model);
    for (const QString& s : models())
        if (s == m)
            return true;
    return false;
}

void acceptForTest(const QString& model)
{
    if (!models().contains(model))
        models().append(model);
}

} // namespace DeviceModels
