/*
 * Chooses the folder before building the message, so configDir already gives the replacement when
 * the warning names it.
 */
#include "ConfigCheck.h"

#include <QMessageBox>

#include "AppPaths.h"

bool checkConfigDir(QWidget* parent) {
    const QString refused = AppPaths::chooseConfigDir();
    if (refused.isEmpty()) return true;
    QMessageBox::warning(parent, QStringLiteral("提示"),
                         QStringLiteral("配置文件夹 %1 无法写入，扫描设置和模板保存在 %2")
                             .arg(refused, AppPaths::configDir()));
    return false;
}
