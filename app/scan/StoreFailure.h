// Words for a page or document that could not be written, from the errno of the failed call.
#pragma once

#include <QString>

// The cause, naming the place: "磁盘空间已满（/pages）", ...
QString storeFailureCause(int err, const QString& place);
// The message that ends a batch at the page that could not be stored.
QString pageStoreFailureText(int err, const QString& place);
// The errno a write into `folder` meets now: the folder's own refusal, ENOSPC when the disk holds
// less than `needed` bytes, 0 when neither.
int folderWriteErrno(const QString& folder, qint64 needed);
