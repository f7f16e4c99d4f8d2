// An OFD document rendered by ofd.js in headless Chromium (ofdjs/render_ofd.js), an independent reader
// of its layout, for the export tests.
#pragma once

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "ScanTestSupport.h"

// Chromium is there for ofd.js to run in; the message of a test skipped without it.
constexpr const char* kChromium = "/usr/bin/chromium";
inline bool ofdJsCanRun() {
    return QFileInfo(kChromium).isExecutable();
}
inline std::string ofdJsMissing() {
    return std::string(kChromium) +
           " is not installed (scripts/install-deps installs it): no ofd.js rendering";
}

// An OFD as ofd.js in headless Chromium renders it: each page's image at `dpi`, and its text.
struct OfdRendering {
    QList<QImage> pages;
    QStringList texts;
};
inline OfdRendering renderWithOfdJs(const QString& ofd, int dpi) {
    OfdRendering r;
    QTemporaryDir out;
    QProcess node;
    node.setProcessEnvironment(outsideEnvironment());
    node.start("node", {ORLIX_RENDER_OFD, ofd, out.path(), QString::number(dpi)});
    const bool ran = node.waitForFinished(kHangGuardMs) && node.exitStatus() == QProcess::NormalExit &&
                     node.exitCode() == 0;
    EXPECT_TRUE(ran) << "ofd.js: " << node.readAllStandardError().toStdString()
                     << " (its npm packages and Chromium come with scripts/install-deps)";
    if (!ran) return r;
    const QJsonObject result = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    for (int i = 1; i <= result["pages"].toInt(); ++i)
        r.pages << QImage(out.filePath(QString("page-%1.png").arg(i))).convertToFormat(QImage::Format_RGB32);
    for (const QJsonValue& t : result["texts"].toArray()) r.texts << t.toString();
    return r;
}

// Each page of `ofd` as ofd.js shows it at `dpi` is the page file of `files` at its size (within the
// pixel a fractional page box gains or loses) and its place, PSNR at least 30 dB. The text ofd.js
// finds on each page.
inline QStringList expectOfdJsShowsThePages(const QString& ofd, const QStringList& files, int dpi) {
    const OfdRendering shown = renderWithOfdJs(ofd, dpi);
    EXPECT_EQ(shown.pages.size(), files.size());
    for (int i = 0; i < std::min<int>(files.size(), shown.pages.size()); ++i) {
        SCOPED_TRACE(i);
        const QImage page = QImage(files[i]).convertToFormat(QImage::Format_RGB32);
        const QSize got = shown.pages[i].size();
        EXPECT_LE(std::abs(got.width() - page.width()), 2) << got.width();
        EXPECT_LE(std::abs(got.height() - page.height()), 2) << got.height();
        const QRect common(QPoint(0, 0), got.boundedTo(page.size()));
        EXPECT_GE(psnr(shown.pages[i].copy(common), page.copy(common)), 30.0);
    }
    return shown.texts;
}
