// The page store thread: names, writes and records each page the scan thread hands over.
#pragma once

#include <QString>
#include <QThread>
#include <atomic>

#include "PageNaming.h"
#include "PageWriter.h"

class PageDatabase;

class CSaveImage : public QThread {
    Q_OBJECT
  public:
    explicit CSaveImage(QObject* parent = nullptr);
    ~CSaveImage() override;

    void SetImageConfig(bool unused, int fileType, int gammaMode, bool blackBorder, int borderWidth,
                        int quality, bool brighten, int resolution);
    void SetFilenameFormat(QString prefix, QString dateFormat, bool dateOn, bool timeOn, int numberDigits,
                           bool overwrite);
    void setCurrentIndex(int index) { m_currentIndex = index; }
    void setScanMode(SCANMODE mode) { m_scanMode = mode; }
    void stop();

    // Writes one page file; 0 when written, -1 when not.
    int SaveImageFile_Autormgray(const char* path, int bytesPerLine, int width, int height, int bits,
                                 unsigned char* pixels, int size);
    // The temporary name a page file is written under until its row is recorded.
    static QString partName(const QString& path) { return path + QStringLiteral(".part"); }

  public slots:
    void setfiletype(int index);

  signals:
    void scanAPage(int position, QString path, bool first);
    void sign_scanProgress(int page, int value);

  protected:
    void run() override;

  private:
    // Stores the page in `data`: its file under a temporary name, its row, then the file's own name,
    // so that a kill leaves no file without its row. False, with the message, when it can't.
    bool storePage(QString& failure);
    // The page file of `data` written to `writeTo`; false with the errno when it can't be.
    bool writePage(const char* path, const char* writeTo, int& error);
    QString pagePath(PageDatabase& db, const QString& folder, const QString& type, PageNaming::Placement& pl);
    bool recordRow(PageDatabase& db, const PageNaming::Placement& pl, const QString& folder,
                   const QString& path, const QString& type);

    std::atomic<bool> m_stop{false};
    bool m_whiteBorder = true;
    bool m_brighten = false;
    bool m_dateOn = false;
    bool m_timeOn = false;
    bool m_overwrite = false;
    int m_numberDigits = 0;
    int m_gammaMode = 0;
    int m_resolution = 0;
    int m_borderWidth = 0;
    int m_jpegFlags = 256;
    int m_currentIndex = -1;
    int m_scanMode = APPEND;
    QString m_fileType = QStringLiteral("jpg");
    QString m_prefix;
    QString m_dateFormat;
    // The file the page writer writes to while a page is stored, and the errno of its failure.
    const char* m_writeTo = nullptr;
    int m_writeErrno = 0;
};
