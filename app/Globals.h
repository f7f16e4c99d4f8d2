// Process-wide state of the application and the hand-off pairs of its worker threads.
#pragma once

#include <sane/sane.h>

#include <QMutex>
#include <QString>
#include <QWaitCondition>
#include <atomic>

extern std::atomic<SANE_Handle> device;
extern QString current_model;
extern QString test;
extern QString ofdpath;
extern QString m_file_path;
// m_file_path under its lock: the settings dialog writes it, the scanning threads copy it.
QString scanFolder();
void setScanFolder(const QString& folder);
extern std::atomic<int> page_to_scan;
extern std::atomic<bool> show_progressui;
extern std::atomic<bool> is_scanning;
extern std::atomic<bool> cancel_scan;
extern std::atomic<bool> saveimageend;
extern std::atomic<bool> firstImage;
extern std::atomic<int> index_pdf_ofd;
extern unsigned char* data;
extern int totalsize;
extern SANE_Parameters params;
extern std::atomic<int> resolution_cur;
extern std::atomic<bool> mShowmainui;
extern int roller_count_option;
extern int padscan_count_option;
extern const SANE_Device** device_list;

extern QString cacheformat;
extern char dsk_cache[256];

// The page store thread could not store the page last handed to it, and the message that names
// why; written with saveimageend, under save_image_mutex.
extern std::atomic<bool> saveimage_failed;
extern QString saveimage_failure;

extern QMutex scan_mutex;
extern QWaitCondition scan_mutex_wait;
extern QMutex scan_mutex_save;
extern QWaitCondition scan_mutex_wait_save;
extern QMutex save_image_mutex;
extern QWaitCondition save_image_wait;
extern QMutex mutex_saveas;
extern QWaitCondition saveas_mutex_wait;

// One mutex and condition with a pending flag guarded by the mutex, so that a wake given before
// the owner first waits is kept until it does.
class HandOff {
  public:
    HandOff(QMutex& mutex, QWaitCondition& cond) : m_mutex(mutex), m_cond(cond) {}
    // Locks the mutex, marks a wake pending and wakes the owner.
    void wake();
    // Called by the owner with the mutex held: sleeps until a wake is pending, then takes it.
    void wait();
    QMutex& mutex() { return m_mutex; }

  private:
    QMutex& m_mutex;
    QWaitCondition& m_cond;
    bool m_pending = false;
};

extern HandOff scanRequest;  // scan_mutex / scan_mutex_wait
extern HandOff pageHandOff;  // scan_mutex_save / scan_mutex_wait_save
extern HandOff exportJob;    // mutex_saveas / saveas_mutex_wait

// Embedded mode: both command-line values are set.
bool embeddedMode();
// Stores the command line: exactly two arguments set `test` and `ofdpath`.
void parseCommandLine(int argc, char** argv);
