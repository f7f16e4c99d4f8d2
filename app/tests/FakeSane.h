// A scripted SANE for the scan thread tests: each sane_start takes the next status of the script;
// a good start serves a small gray page, in pieces of readChunk bytes.
#pragma once

#include <QMutex>
#include <QString>
#include <QThread>
#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

#include "SaneApi.h"

class FakeSane final : public SaneApi {
  public:
    std::deque<int> starts;  // statuses of the coming sane_start calls; empty → NO_DOCS
    int width = 8;
    int lines = 6;
    int depth = 8;
    int readChunk = 1 << 20;  // bytes per sane_read
    int readFailAtPage = -1;  // this page's sane_read returns IO_ERROR
    int emptyPage = -1;       // this page's frame ends before its first byte
    int startCalls = 0;
    int cancels = 0;
    int pagesServed = 0;
    int startDelayMs = 0;           // a slow feeder
    std::function<void()> onStart;  // runs at the start of each sane_start, in the caller's thread
    bool exited = false;
    int callsAfterExit = 0;

    static unsigned char pixel(int page, int offset) {
        return static_cast<unsigned char>((page * 37 + offset) & 0xFF);
    }

    SANE_Status init(SANE_Int*) override { return SANE_STATUS_GOOD; }
    void exit() override {
        QMutexLocker l(&m_lock);
        exited = true;
    }
    SANE_Status getDevices(const SANE_Device***, SANE_Bool) override { return SANE_STATUS_INVAL; }
    SANE_Status open(const char*, SANE_Handle*) override { return SANE_STATUS_INVAL; }
    SANE_Status start(SANE_Handle) override {
        if (startDelayMs > 0) QThread::msleep(static_cast<unsigned long>(startDelayMs));
        if (onStart) onStart();
        QMutexLocker l(&m_lock);
        ++startCalls;
        callsAfterExit += exited ? 1 : 0;
        int s = SANE_STATUS_NO_DOCS;
        if (!starts.empty()) {
            s = starts.front();
            starts.pop_front();
        }
        if (s == SANE_STATUS_GOOD) {
            m_offset = 0;
            m_page = pagesServed++;
        }
        return static_cast<SANE_Status>(s);
    }
    SANE_Status getParameters(SANE_Handle, SANE_Parameters* p) override {
        *p = SANE_Parameters{SANE_FRAME_GRAY, SANE_TRUE, width * depth / 8, width, lines, depth};
        return SANE_STATUS_GOOD;
    }
    SANE_Status read(SANE_Handle, SANE_Byte* buf, SANE_Int maxLen, SANE_Int* len) override {
        QMutexLocker l(&m_lock);
        *len = 0;
        if (m_page == readFailAtPage) return SANE_STATUS_IO_ERROR;
        if (m_page == emptyPage) return SANE_STATUS_EOF;
        const int total = width * depth / 8 * lines;
        if (m_offset >= total) return SANE_STATUS_EOF;
        const int n = std::min({maxLen, readChunk, total - m_offset});
        for (int i = 0; i < n; ++i) buf[i] = pixel(m_page, m_offset + i);
        m_offset += n;
        *len = n;
        return SANE_STATUS_GOOD;
    }
    void cancel(SANE_Handle) override {
        QMutexLocker l(&m_lock);
        ++cancels;
    }
    const SANE_Option_Descriptor* optionDescriptor(SANE_Handle, SANE_Int) override { return nullptr; }
    SANE_Status controlOption(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*) override {
        return SANE_STATUS_UNSUPPORTED;
    }
    const char* strstatus(SANE_Status) override { return "fake"; }

  private:
    QMutex m_lock;
    int m_offset = 0;
    int m_page = -1;
};
