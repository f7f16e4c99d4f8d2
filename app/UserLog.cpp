/*
 * Builds the lines of the user log and appends them to its file. append takes the file lock, opens
 * the file for this one line and writes the time stamp, the text from formatEvent and a newline. A
 * line that can't be written is dropped without a word to the caller.
 */
#include "UserLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cstdio>
#include <ctime>

#include "AppPaths.h"

namespace UserLog {

namespace {

constexpr size_t kMaxText = 1023;

QByteArray cleanLogName() {
    QByteArray name = qgetenv("LOGNAME");
    QByteArray out;
    out.reserve(name.size());
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so a UTF-8 name stays whole.
        if (u >= 0x20 && u != 0x7f) out.append(c);
    }
    return out;
}

// Cuts at a byte bound without splitting a UTF-8 sequence.
void boundUtf8(QByteArray& text, size_t max) {
    if (static_cast<size_t>(text.size()) <= max) return;
    // text[cut] is the first byte to go; while it is a continuation byte the cut moves back. For a
    // three-byte character at 1022 to 1024, a bound of 1023 becomes 1022.
    auto cut = static_cast<int>(max);
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.truncate(cut);
}

}  // namespace

QByteArray formatEvent(const char* event, const QString& subject) {
    const QByteArray name = cleanLogName();
    QByteArray subjectUtf8 = subject.toUtf8();
    // A line break in the subject would spread one event over two lines.
    subjectUtf8.replace('\n', ' ').replace('\r', ' ');
    QByteArray text("        用户名:");
    text.append(name);
    // Pads by bytes: "anna" gets six spaces, a name of ten bytes or more none.
    for (int pad = name.size(); pad < 10; ++pad) text.append(' ');
    text.append(event);
    text.append(subjectUtf8);
    boundUtf8(text, kMaxText);
    return text;
}

QMutex& fileLock() {
    static QMutex lock;
    return lock;
}

void append(const char* event, const QString& subject) {
    QMutexLocker locked(&fileLock());
    const QByteArray path = QFile::encodeName(AppPaths::userLogFile());
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    QByteArray line(stamp);
    line.append(formatEvent(event, subject));
    line.append('\n');
    // One write for the whole line: with O_APPEND, another process's line can't land between stamp
    // and text.
    const ssize_t written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    (void)written;
    ::close(fd);
}

}  // namespace UserLog
