// The binding to the text recogniser libDSEngine.so: loaded at run time from an engine folder, its
// entry points bound by name. One binding may be started at a time in the process: a started binding
// holds a process-wide lock until it is shut down, on the thread that started it.
#pragma once

#include <QString>

#include "DSEngine.h"

class DSOcrEngine {
  public:
    DSOcrEngine() = default;
    // Does not shut the engine down: callers call uninit_engine on every path.
    ~DSOcrEngine() = default;
    DSOcrEngine(const DSOcrEngine&) = delete;
    DSOcrEngine& operator=(const DSOcrEngine&) = delete;

    // 0 started (or already started), -1 library not loaded, -2 entry points missing, -3 refused.
    int init_engine(const char* folder);
    void uninit_engine();
    int load_image_file(const char* path, int imgpro);
    int set_image_data(const unsigned char* pixels, int width, int height, int bitcount, int line_bytes,
                       int imgpro);
    int recognize();
    bool save_ocrfile(const char* path);
    const char* get_result();
    int get_lines_num();
    const char* get_line_info(int line, long& left, long& top, long& right, long& bottom);
    bool get_line_info_ex(int line, OCR_CHAR* chars, int& count);
    // The turn in radians the engine gave the last page at intake; 0 when it has no such entry point.
    double get_skew_angle();

    // The engine folder, with its trailing "/": the build's engine folder unless a test set another.
    static QString folder();
    static void setFolderForTest(const QString& folder);

  private:
    void unload();

    void* m_handle = nullptr;
    bool m_started = false;
    int (*m_init)(const char*, const char*, const char*) = nullptr;
    void (*m_uninit)() = nullptr;
    int (*m_loadFile)(const char*, int) = nullptr;
    int (*m_setData)(const unsigned char*, int, int, int, int, int) = nullptr;
    int (*m_recognize)() = nullptr;
    bool (*m_saveFile)(const char*) = nullptr;
    const char* (*m_result)() = nullptr;
    int (*m_linesNum)() = nullptr;
    const char* (*m_lineInfo)(int, long&, long&, long&, long&) = nullptr;
    bool (*m_lineInfoEx)(int, OCR_CHAR*, int&) = nullptr;
    double (*m_skewAngle)() = nullptr;
};
