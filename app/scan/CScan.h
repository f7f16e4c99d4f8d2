// The scan thread: runs one batch per request, reading pages from SANE and handing them to the
// page store thread.
#pragma once

#include <sane/sane.h>

#include <QString>
#include <QThread>
#include <atomic>

#include "PageNaming.h"
#include "ScanStatus.h"

class PageDatabase;

class CScan : public QThread {
    Q_OBJECT
  public:
    explicit CScan(QObject* parent = nullptr);
    ~CScan() override;

    void setdevice(void* handle) { m_device = static_cast<SANE_Handle>(handle); }
    void setfiletype(int index);
    // The naming settings that name the batch document, as the pages of the batch are named.
    void setNameRule(const PageNaming::NameRule& rule) { m_nameRule = rule; }
    void stop();
    int pageCount() const { return m_pageCount; }
    const QString& fileType() const { return m_fileType; }
    // The batch document of a "pdf" or "ofd" batch of the rows above `start`, on the scanning thread
    // after its last page; end code 0 written, -1 cancelled, -2 failed.
    void writeBatchDocument(PageDatabase& db, int start, const QString& folder);
    int SaveImageFileAsPdf1(PageDatabase& db, int start, const QString& folder);
    int SaveImageFileAsofd(PageDatabase& db, int start, const QString& folder);

  public slots:
    void cancel_convert() { m_convertCancel = true; }
    void monitor_opendevice() { emit mopendevice(nullptr, QString()); }

  signals:
    void test_progress(bool show);
    void mopendevice(const char* name, QString model);
    void sign_scanNum(int n);
    void sign_scanProgress(int page, int value);
    void sign_invalid_path();
    void progress_convert_show(bool show, int n);
    void progress_convert_opt(QString text);
    void progress_convert_index(int i);
    void progress_convert_remaintime(int t);
    void progress_convert_imagename(QString name);
    void sane_status_unsupported();
    void sane_status_cancelled();
    void sane_status_device_busy();
    void sane_status_inval();
    void sane_status_eof();
    void sane_status_jammed();
    void sane_status_no_docs();
    void sane_status_cover_open();
    void sane_status_io_error();
    void sane_status_no_mem();
    void sane_status_access_denied();
    void sane_length_detection_denied();
    // A status outside the table of device states ended the batch.
    void sane_status_error(int status);
    // A page could not be stored (or the page table not created): the batch ends with this message.
    void sign_pageStoreFailed(QString message);
    void set_mainWindowEnable();
    // Before the end of a batch document: its path and the batch start (its pages have greater ids).
    void batch_document(QString path, int start);

  protected:
    void run() override;

  private:
    enum class End { Normal, Error };
    End runBatch();
    End pageLoop();
    enum class Read { Page, Empty, Abandoned };
    // Reads one page into a new buffer; Empty (no buffer) when the frame ended before its first
    // byte, Abandoned when the read failed.
    Read readPage(unsigned char*& buf, int& size, SANE_Parameters& p);
    // Whether a cancel was asked for; takes the request and stops the scanner.
    bool takeCancel();
    // Hands the page to the page store thread and waits until it is done with it; false, with the
    // message, when the page could not be stored.
    bool handOver(unsigned char* buf, int size, const SANE_Parameters& p, QString& failure);
    void emitDeviceState(DeviceState state, int status);
    void endRequest();
    void normalEnd();
    int batchDocument(bool pdf, PageDatabase& db, int start, const QString& folder);

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_convertCancel{false};
    std::atomic<int> m_pageCount{0};
    QString m_fileType = QStringLiteral("jpg");
    PageNaming::NameRule m_nameRule;
    SANE_Handle m_device = nullptr;
};

// Creates the folder and every missing parent (mode 0700), top down; true when it exists after.
bool mkMutiDir(const QString& folder);
