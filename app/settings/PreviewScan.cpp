/*
 * Scans one page in colour and makes a picture of it for the preview. run() switches the device to
 * colour and starts it, readPage() gathers the raw bytes, and toImage() turns them into pixels.
 * When the start fails, messageFor() supplies the text and decides whether a cancel follows. The
 * scan is ended before the options are set back, and the call returns only when all of this is
 * done.
 */
#include "PreviewScan.h"

#include <algorithm>
#include <cstring>

#include "OptionPush.h"
#include "SaneApi.h"

namespace PreviewScan {

// cancel must point to a bool. It ends up false only for an unsupported or already cancelled
// operation; an unknown status gives an empty text but still asks for a cancel.
QString messageFor(int status, bool* cancel) {
    *cancel = true;
    switch (status) {
        case SANE_STATUS_UNSUPPORTED:
            *cancel = false;
            return QStringLiteral("操作不支持");
        case SANE_STATUS_CANCELLED:
            *cancel = false;
            return QStringLiteral("操作被取消");
        case SANE_STATUS_DEVICE_BUSY:
            return QStringLiteral("设备忙,稍后再试");
        case SANE_STATUS_INVAL:
            return QStringLiteral("数据是无效的");
        case SANE_STATUS_EOF:
            return QStringLiteral("没有可用数据");
        case SANE_STATUS_JAMMED:
            return QStringLiteral("自动进稿器卡纸或重叠进纸");
        case SANE_STATUS_NO_DOCS:
            return QStringLiteral("自动进稿器无纸");
        case SANE_STATUS_COVER_OPEN:
            return QStringLiteral("扫描仪盖打开");
        case SANE_STATUS_IO_ERROR:
        case 2023:
        case -2023:
            return QStringLiteral("设备已拔出，请重新插入");
        case SANE_STATUS_NO_MEM:
            return QStringLiteral("内存出错");
        case SANE_STATUS_ACCESS_DENIED:
            return QStringLiteral("访问资源一直不存在");
        case 3101:
        case -3101:
            return QStringLiteral("重张或纸张大小错误");
        default:
            return {};
    }
}

QImage toImage(const QByteArray& bytes, int pixelsPerLine, int bytesPerLine) {
    // Rows may be longer than their pixels: with 1000 pixels and 3004 bytes a line, the last 4
    // bytes of each row are skipped. 100000 bytes then give 33 rows, and the rest is dropped.
    if (pixelsPerLine <= 0 || bytesPerLine < 3 * pixelsPerLine) return {};
    const int lines = bytes.size() / bytesPerLine;
    if (lines <= 0) return {};
    QImage image(pixelsPerLine, lines, QImage::Format_RGB32);
    if (image.isNull()) return {};
    for (int y = 0; y < lines; ++y) {
        const auto* src = reinterpret_cast<const unsigned char*>(bytes.constData()) +
                          static_cast<qsizetype>(y) * bytesPerLine;
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < pixelsPerLine; ++x) dst[x] = qRgb(src[3 * x], src[3 * x + 1], src[3 * x + 2]);
    }
    return image;
}

namespace {

// Reads the page; with lines unknown (-1) the buffer grows as long as the backend delivers.
QByteArray readPage(SANE_Handle handle, const SANE_Parameters& p) {
    QByteArray page;
    const bool known = p.lines > 0;
    // An unknown height starts with room for 64 lines and doubles when full. The minimum of 1
    // keeps the size above zero, since doubling zero would never make room.
    page.resize(known ? p.bytes_per_line * p.lines : std::max(p.bytes_per_line, 1) * 64);
    int have = 0;
    for (;;) {
        if (have == page.size()) {
            if (known) break;
            page.resize(page.size() * 2);
        }
        SANE_Int got = 0;
        const SANE_Status s =
            sane().read(handle, reinterpret_cast<SANE_Byte*>(page.data()) + have, page.size() - have, &got);
        // The end of the page and a read error both stop the loop, and the bytes received so far
        // are kept, so a page that breaks off still shows its upper part.
        if (s != SANE_STATUS_GOOD || got <= 0) break;
        have += got;
    }
    page.truncate(have);
    return page;
}

}  // namespace

Result run(SANE_Handle handle, const QByteArray& mode, const QByteArray& multistream, bool colourInUse) {
    Result r;
    if (!handle) return r;
    OptionPush::setOption(handle, "mode", "Color");
    OptionPush::setOption(handle, "cachemode", "None");
    r.status = sane().start(handle);
    if (r.status == SANE_STATUS_GOOD) {
        SANE_Parameters p{};
        // Only 8-bit RGB frames are shown; anything else is cancelled without an image.
        if (sane().getParameters(handle, &p) == SANE_STATUS_GOOD && p.format == SANE_FRAME_RGB &&
            p.depth == 8)
            r.image = toImage(readPage(handle, p), p.pixels_per_line, p.bytes_per_line);
        // SANE wants a cancel after a completed page too; the options below are set once the scan
        // has ended.
        sane().cancel(handle);
    } else {
        bool cancel = true;
        r.message = messageFor(r.status, &cancel);
        if (cancel) sane().cancel(handle);
    }
    if (!colourInUse) {
        OptionPush::setOption(handle, "mode", mode.constData());
        OptionPush::setOption(handle, "multistream-mode", multistream.constData());
    }
    // Done after a failed start as well, and whether or not colour was in use.
    OptionPush::setOption(handle, "cachemode", "Memory Size");
    return r;
}

}  // namespace PreviewScan
