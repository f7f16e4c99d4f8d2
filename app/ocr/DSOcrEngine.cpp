/*
 * Loads libDSEngine.so at run time and forwards calls to its entry points through function
 * pointers. init_engine takes the process-wide lock, opens the library, binds the names and starts
 * the engine; uninit_engine shuts the engine down, closes the library and gives the lock back.
 * Between the two, a page goes in through load_image_file or set_image_data, recognize reads it
 * and the getters fetch the outcome. A wrapper whose pointer is null returns a fallback value
 * instead of calling.
 */
#include "DSOcrEngine.h"

#include <dlfcn.h>

#include <QFile>
#include <cstdio>
#include <mutex>
#include <string>

#include "AppConfig.h"

namespace {

std::mutex& engineLock() {
    static std::mutex m;
    return m;
}

QString& folderOverride() {
    static QString f;
    return f;
}

// A name the library lacks leaves the slot null and prints `missing`; whether that is fatal is
// decided in init_engine.
template <typename F>
void bind(void* handle, F& slot, const char* name, const char* missing) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
    if (!slot) std::printf("%s\n", missing);
}

}  // namespace

QString DSOcrEngine::folder() {
    return folderOverride().isEmpty() ? QStringLiteral(ORLIX_OCR_ENGINE_DIR) : folderOverride();
}

void DSOcrEngine::setFolderForTest(const QString& folder) {
    folderOverride() = folder;
}

// The pointers lead into the library, so they are cleared together with it and the wrappers fall
// back from then on. The lock is left to the caller.
void DSOcrEngine::unload() {
    if (m_handle) dlclose(m_handle);
    m_handle = nullptr;
    m_init = nullptr;
    m_uninit = nullptr;
    m_loadFile = nullptr;
    m_setData = nullptr;
    m_recognize = nullptr;
    m_saveFile = nullptr;
    m_result = nullptr;
    m_linesNum = nullptr;
    m_lineInfo = nullptr;
    m_lineInfoEx = nullptr;
    m_skewAngle = nullptr;
}

int DSOcrEngine::init_engine(const char* folder) {
    if (m_started) return 0;
    // Plain joining, so the folder needs its trailing slash: "/a/" gives "/a/libDSEngine.so", but
    // "/a" would give "/alibDSEngine.so".
    const std::string path = std::string(folder ? folder : "") + "libDSEngine.so";
    // Page recognition and the export each start the engine; never both at once.
    if (!engineLock().try_lock()) {
        std::printf("the text recogniser is in use\n");
        std::fflush(stdout);
        return -3;
    }
    m_handle = dlopen(path.c_str(), RTLD_NOW);
    std::printf("so path: %s \n", path.c_str());
    if (!m_handle) {
        std::printf("%s: dlopen () ERROR, Message(%s).\n", path.c_str(), dlerror());
        engineLock().unlock();
        return -1;
    }
    // Drops any older error, so that the check after the binding sees only what dlsym reported.
    dlerror();
    bind(m_handle, m_init, "ds_init_engine_ex", "ds_init_engine = NULL");
    bind(m_handle, m_uninit, "ds_uninit_engine", "ds_uninit_engine = NULL");
    bind(m_handle, m_loadFile, "ds_load_image_file", "ds_load_image_file = NULL");
    bind(m_handle, m_setData, "ds_set_image_data", "ds_set_image_data = NULL");
    bind(m_handle, m_recognize, "ds_recognize", "ds_recognize = NULL");
    bind(m_handle, m_result, "ds_get_result", "ds_get_result = NULL");
    bind(m_handle, m_linesNum, "ds_get_lines_num", "ds_get_lines_num == NULL");
    bind(m_handle, m_lineInfo, "ds_get_line_info", "ds_get_line_info = NULL");
    bind(m_handle, m_lineInfoEx, "ds_get_line_info_ex", "ds_get_line_info_ex = NULL");
    int result = 0;
    if (const char* error = dlerror()) {
        std::printf("get function adress ERROR, Message(%s).\n", error);
        result = -2;
    } else if (!m_init || !m_uninit || !m_loadFile || !m_setData || !m_recognize || !m_linesNum ||
               !m_lineInfo || !m_lineInfoEx) {
        std::printf("dlsym get interface api address is null ERROR, Message(%s).\n", "(null)");
        result = -2;
    } else if (m_init(folder, nullptr, nullptr) != 0) {
        result = -3;
    }
    std::fflush(stdout);
    // Any failure after dlopen ends here. m_started is still false, so uninit_engine would do
    // nothing: the library and the lock must be given back now, or no later start could succeed.
    if (result != 0) {
        unload();
        engineLock().unlock();
        return result;
    }
    // Optional: an engine without it straightens no page, or reports none.
    m_skewAngle = reinterpret_cast<double (*)()>(dlsym(m_handle, "ds_get_skew_angle"));
    // Discards the message a missing skew entry leaves, since that is no failure.
    dlerror();
    m_started = true;
    return 0;
}

void DSOcrEngine::uninit_engine() {
    if (!m_started) return;
    // The shutdown function lives in the library, so it runs before unload. The lock is released
    // last, so another binding cannot start while this one is still closing.
    if (m_uninit) m_uninit();
    unload();
    m_started = false;
    engineLock().unlock();
}

int DSOcrEngine::load_image_file(const char* path, int imgpro) {
    return m_loadFile ? m_loadFile(path, imgpro) : -1;
}

int DSOcrEngine::set_image_data(const unsigned char* pixels, int width, int height, int bitcount,
                                int line_bytes, int imgpro) {
    return m_setData ? m_setData(pixels, width, height, bitcount, line_bytes, imgpro) : -1;
}

int DSOcrEngine::recognize() {
    return m_recognize ? m_recognize() : -1;
}

bool DSOcrEngine::save_ocrfile(const char* path) {
    return m_saveFile ? m_saveFile(path) : false;
}

const char* DSOcrEngine::get_result() {
    return m_result ? m_result() : nullptr;
}

int DSOcrEngine::get_lines_num() {
    return m_linesNum ? m_linesNum() : 0;
}

const char* DSOcrEngine::get_line_info(int line, long& left, long& top, long& right, long& bottom) {
    return m_lineInfo ? m_lineInfo(line, left, top, right, bottom) : nullptr;
}

bool DSOcrEngine::get_line_info_ex(int line, OCR_CHAR* chars, int& count) {
    return m_lineInfoEx ? m_lineInfoEx(line, chars, count) : false;
}

double DSOcrEngine::get_skew_angle() {
    return m_skewAngle ? m_skewAngle() : 0.0;
}
