/* A scanning client of an HV driver library as the backend is one: dlopen and dlsym only, pages
 * taken from the page callback on the driver's delivery thread. Under vscan-run with the virtual
 * scanners of hv-sheets-*.vscan it scans gray and colour jobs and compares every page with the
 * bytes vscan-page gives for the scenario's sheet, writes one page as PGM and checks it with
 * pnmfile, cancels in mid-page, unplugs in mid-page, runs many jobs in a row counting the process's
 * threads and open files, and ends the driver while a job runs.
 *
 *   hv_scan_client DRIVER VSCAN_PAGE SCENARIO_DIR OUTPUT_DIR */
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "HVInterface.h"
#include "hv_checks.h"
#include "hv_scan_entries.h"

static struct HvScanEntries hv;

static const DWORD kCtrl = 0x00015A5A;
static const int kPageTimeoutSeconds = 300;  // only a hung page comes near it
static const char* vscanPage;
static const char* scenarioDir;
static const char* outputDir;

/* What the callback collects of one page; guarded by `lock`. */
struct Page {
    pthread_mutex_t lock;
    pthread_cond_t ended;
    uint8_t* data;
    size_t size;
    size_t capacity;
    int calls;
    int done;          /* the delivery reported a status: end of page, error, ... */
    int64_t status[6]; /* the status list of the last callback */
    int listValid;     /* every list had Version 200 and Size 88 */
    long cancelAfter;  /* answer 2 once this many bytes arrived (0: never) */
};

static struct Page page;

static void ResetPage(long cancelAfter) {
    pthread_mutex_lock(&page.lock);
    page.size = 0;
    page.calls = 0;
    page.done = 0;
    page.listValid = 1;
    memset(page.status, 0, sizeof page.status);
    page.cancelAfter = cancelAfter;
    pthread_mutex_unlock(&page.lock);
}

static int ListHas(const int64_t* list, int64_t code) {
    for (int i = 0; i < 6; ++i)
        if (list[i] == code) return 1;
    return 0;
}

static long PageCallback(DWORD ctrlId, void* handle, void* data, DWORD size, long lines, long pixels,
                         STATUSLIST_VER200* list) {
    (void)handle;
    (void)lines;
    (void)pixels;
    long answer = 0;
    pthread_mutex_lock(&page.lock);
    ++page.calls;
    if (ctrlId != kCtrl || list == NULL || list->Version != 200 || list->Size != 88) page.listValid = 0;
    if (data != NULL && size != 0 && size != 0xFFFFFFFFu) {
        if (page.size + size > page.capacity) {
            size_t grown = page.capacity * 2 + size;
            uint8_t* bigger = realloc(page.data, grown);
            if (bigger == NULL) {
                pthread_mutex_unlock(&page.lock);
                return 1;
            }
            page.data = bigger;
            page.capacity = grown;
        }
        memcpy(page.data + page.size, data, size);
        page.size += size;
    }
    if (list != NULL) {
        memcpy(page.status, list->Status, sizeof page.status);
        for (int i = 0; i < 6; ++i)
            if (list->Status[i] != 0) page.done = 1;
    }
    if (page.cancelAfter != 0 && (long)page.size >= page.cancelAfter && !page.done) {
        answer = 2;
        page.done = 1;
    }
    if (page.done) pthread_cond_signal(&page.ended);
    pthread_mutex_unlock(&page.lock);
    return answer;
}

/* Waits for the end of the page's delivery; 0 when it did not come in time. */
static int WaitPage(void) {
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += kPageTimeoutSeconds;
    int rc = 0;
    pthread_mutex_lock(&page.lock);
    while (!page.done && rc != ETIMEDOUT) rc = pthread_cond_timedwait(&page.ended, &page.lock, &until);
    int done = page.done;
    pthread_mutex_unlock(&page.lock);
    return done;
}

/* The scenario's page as vscan-page gives it; the size in *size, null on failure. */
static uint8_t* ExpectedPage(const char* scenario, int sheet, DWORD pixels, DWORD lines, int bits,
                             size_t* size) {
    char command[1024];
    snprintf(command, sizeof command, "'%s' '%s/%s' %d %u %u %d", vscanPage, scenarioDir, scenario, sheet,
             (unsigned)pixels, (unsigned)lines, bits);
    FILE* pipe = popen(command, "r");
    if (pipe == NULL) return NULL;
    size_t capacity = (size_t)pixels * lines * (size_t)(bits / 8) + 1, used = 0;
    uint8_t* bytes = malloc(capacity);
    size_t n;
    while (bytes != NULL && (n = fread(bytes + used, 1, capacity - used, pipe)) > 0) used += n;
    if (pclose(pipe) != 0) {
        free(bytes);
        return NULL;
    }
    *size = used;
    return bytes;
}

static DWORD OpenBySerial(const char* serial) {
    void* list = NULL;
    DWORD count = 0, handle = 0;
    CHECK_EQ("HVGetDeviceList", hv.getDeviceList(kCtrl, &list, &count), 0);
    for (const DEVLISTENTRY* e = list != NULL ? ((DEVLIST*)list)->pFirst : NULL; e != NULL; e = e->pNext) {
        if (strcmp(e->pSerialNumber, serial) == 0)
            CHECK_EQ(serial, hv.initializeDevice(kCtrl, e->pDeviceName, &handle), 0);
    }
    hv.memFree(kCtrl, list);
    CHECK(serial, handle != 0);
    return handle;
}

/* Opens the device, sets the job's parameters and starts the job; the handle, 0 when it did not open. */
static DWORD OpenJob(const char* serial, SCANPARAMETER_VER200 p) {
    DWORD handle = OpenBySerial(serial);
    if (handle == 0) return 0;
    CHECK_EQ(serial, hv.setParameter(kCtrl, &handle, &p), 0);
    CHECK_EQ(serial, hv.startJob(kCtrl, &handle), 0);
    return handle;
}

static void WritePgm(const char* path, const uint8_t* data, DWORD pixels, DWORD lines) {
    FILE* f = fopen(path, "wb");
    if (f == NULL) {
        CHECK("open the PGM file", 0);
        return;
    }
    fprintf(f, "P5\n%u %u\n255\n", (unsigned)pixels, (unsigned)lines);
    fwrite(data, 1, (size_t)pixels * lines, f);
    fclose(f);
}

static void CheckWithPnmfile(const char* path, DWORD pixels, DWORD lines) {
    char command[1024], line[256] = "", expected[128];
    snprintf(command, sizeof command, "pnmfile '%s'", path);
    FILE* pipe = popen(command, "r");
    CHECK("run pnmfile", pipe != NULL);
    if (pipe == NULL) return;
    if (fgets(line, sizeof line, pipe) == NULL) line[0] = '\0';
    CHECK_EQ("pnmfile exit status", pclose(pipe), 0);
    snprintf(expected, sizeof expected, "PGM raw, %u by %u  maxval 255", (unsigned)pixels, (unsigned)lines);
    if (strstr(line, expected) == NULL) {
        fprintf(stderr, "pnmfile says \"%s\", expected \"%s\"\n", line, expected);
        ++failures;
    }
}

/* One page: start, wait for its delivery, stop. The HVStopScan result. */
static long ScanPage(DWORD* handle, long cancelAfter, long* startResult) {
    ResetPage(cancelAfter);
    *startResult = hv.startScan(kCtrl, handle, PageCallback, 0x10000);
    if (*startResult != 0) return 0;
    if (!WaitPage()) {
        fprintf(stderr, "no end of page within %d s\n", kPageTimeoutSeconds);
        _exit(3); /* a hang: leave at once */
    }
    return hv.stopScan(kCtrl, handle, cancelAfter != 0 ? 1 : 0);
}

/* A job of `sheets` pages; each page is compared with the scenario's. */
static void ScanJob(const char* serial, const char* scenario, int sheets, DWORD pixels, DWORD lines,
                    int colour, const char* pgm) {
    DWORD handle = OpenJob(serial, HvRasterRequest(pixels, lines, colour, 0));
    if (handle == 0) return;
    for (int sheet = 1; sheet <= sheets; ++sheet) {
        long started = 0;
        const long stopped = ScanPage(&handle, 0, &started);
        CHECK_EQ("HVStartScan", started, 0);
        CHECK_EQ("HVStopScan", stopped, 0);
        CHECK("every status list is a STATUSLIST_VER200", page.listValid);
        CHECK("the page ends with end of page", ListHas(page.status, -2022));
        size_t expectedSize = 0;
        uint8_t* expected = ExpectedPage(scenario, sheet, pixels, lines, colour ? 24 : 8, &expectedSize);
        CHECK("vscan-page gives the page", expected != NULL);
        if (expected != NULL) {
            CHECK_EQ("page bytes", page.size, expectedSize);
            if (page.size == expectedSize && memcmp(page.data, expected, expectedSize) != 0) {
                fprintf(stderr, "%s sheet %d: the page differs from the scenario's\n", scenario, sheet);
                ++failures;
            }
        }
        free(expected);
        IMAGEINFORMATION_VER200 info;
        void* infoRef = &info;
        CHECK_EQ("HVRequestImageInfo", hv.requestImageInfo(kCtrl, &handle, &infoRef), 0);
        CHECK_EQ("image width", info.Width, pixels);
        CHECK_EQ("image height", info.Height, lines);
        CHECK_EQ("image mode", info.ScanMode, colour ? 4 : 2);
        if (pgm != NULL && sheet == 1) {
            char path[1024];
            snprintf(path, sizeof path, "%s/%s", outputDir, pgm);
            WritePgm(path, page.data, pixels, lines);
            CheckWithPnmfile(path, pixels, lines);
        }
    }
    /* The feeder is empty now: a further page start finds no paper. */
    long started = 0;
    ScanPage(&handle, 0, &started);
    CHECK_EQ("HVStartScan with an empty feeder", started, -2015);
    CHECK_EQ("HVStopJob", hv.stopJob(kCtrl, &handle), 0);
}

/* The caller cancels in mid-page (callback answer 2); the job ends and the next one scans. */
static void CancelInMidPage(void) {
    const DWORD pixels = 800, lines = 1000;
    SCANPARAMETER_VER200 p = HvRasterRequest(pixels, lines, 0, 0);
    DWORD handle = OpenJob("HS0003", p);
    if (handle == 0) return;
    long started = 0;
    const long stopped = ScanPage(&handle, 0x10000, &started);
    CHECK_EQ("HVStartScan (cancel)", started, 0);
    CHECK("the cancelled page stopped short", page.size < (size_t)pixels * lines);
    CHECK("HVStopScan after a cancel ends the job", stopped == 0 || stopped == -2010);
    CHECK_EQ("HVStopJob (cancel)", hv.stopJob(kCtrl, &handle), 0);

    p.JobPages = 1;
    CHECK_EQ("HVSetParameter (after the cancel)", hv.setParameter(kCtrl, &handle, &p), 0);
    CHECK_EQ("HVStartJob (after the cancel)", hv.startJob(kCtrl, &handle), 0);
    CHECK_EQ("HVStopScan (after the cancel)", ScanPage(&handle, 0, &started), 0);
    CHECK_EQ("HVStartScan (after the cancel)", started, 0);
    CHECK_EQ("page bytes after the cancel", page.size, (size_t)pixels * lines);
    CHECK_EQ("HVStopJob (after the cancel)", hv.stopJob(kCtrl, &handle), 0);
}

/* The scanner is unplugged in mid-page: -2023 reaches the caller and nothing hangs. */
static void UnplugInMidPage(void) {
    DWORD handle = OpenJob("HS0004", HvRasterRequest(800, 1000, 0, 0));
    if (handle == 0) return;
    long started = 0;
    const long stopped = ScanPage(&handle, 0, &started);
    CHECK_EQ("HVStartScan (unplug)", started, 0);
    CHECK("the unplug is reported as -2023", ListHas(page.status, -2023) || stopped == -2023);
    hv.stopJob(kCtrl, &handle);
}

static int CountEntries(const char* dir) {
    DIR* d = opendir(dir);
    int n = 0;
    if (d == NULL) return -1;
    for (struct dirent* e; (e = readdir(d)) != NULL;)
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

/* Many one-page jobs in a row leave no thread and no open file behind. */
static void ManyJobs(int jobs) {
    DWORD handle = OpenBySerial("HS0005");
    if (handle == 0) return;
    SCANPARAMETER_VER200 p = HvRasterRequest(256, 64, 0, 1);
    CHECK_EQ("HVSetParameter (many)", hv.setParameter(kCtrl, &handle, &p), 0);
    int threads = 0, files = 0;
    for (int job = 0; job < jobs; ++job) {
        long started = 0;
        CHECK_EQ("HVStartJob (many)", hv.startJob(kCtrl, &handle), 0);
        CHECK_EQ("HVStopScan (many)", ScanPage(&handle, 0, &started), 0);
        CHECK_EQ("HVStartScan (many)", started, 0);
        CHECK_EQ("HVStopJob (many)", hv.stopJob(kCtrl, &handle), 0);
        if (job == 0) {
            threads = CountEntries("/proc/self/task");
            files = CountEntries("/proc/self/fd");
        }
    }
    CHECK_EQ("threads after the jobs", CountEntries("/proc/self/task"), threads);
    CHECK_EQ("open files after the jobs", CountEntries("/proc/self/fd"), files);
}

/* The driver end stops a job that still runs: its threads are gone when HVTerminateDriver returns. */
static void DriverEndWithARunningJob(void) {
    DWORD handle = OpenJob("HS0005", HvRasterRequest(256, 64, 0, 0));
    if (handle == 0) return;
    long started = 0;
    CHECK_EQ("HVStopScan (running)", ScanPage(&handle, 0, &started), 0);
    CHECK_EQ("HVStartScan (running)", started, 0);
}

static void* Nothing(void* unused) {
    return unused;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s DRIVER VSCAN_PAGE SCENARIO_DIR OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    vscanPage = argv[2];
    scenarioDir = argv[3];
    outputDir = argv[4];
    pthread_mutex_init(&page.lock, NULL);
    pthread_cond_init(&page.ended, NULL);
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    const char* missing = HvBindScanEntries(library, &hv);
    if (missing != NULL) {
        fprintf(stderr, "the driver does not export %s\n", missing);
        return 2;
    }

    /* A first thread of our own, so that a sanitizer's helper thread is there before the count. */
    pthread_t warmUp;
    if (pthread_create(&warmUp, NULL, Nothing, NULL) == 0) pthread_join(warmUp, NULL);
    const int threadsBefore = CountEntries("/proc/self/task");
    CHECK_EQ("HVInitializeDriver", hv.initializeDriver(kCtrl), 0);
    ScanJob("HS0001", "hv-sheets-gray.vscan", 3, 1200, 1500, 0, "gray-page1.pgm");
    ScanJob("HS0002", "hv-sheets-colour.vscan", 2, 1200, 1500, 1, NULL);
    CancelInMidPage();
    UnplugInMidPage();
    ManyJobs(50);
    DriverEndWithARunningJob();
    CHECK_EQ("HVTerminateDriver", hv.terminateDriver(kCtrl), 0);
    CHECK_EQ("threads after the driver end", CountEntries("/proc/self/task"), threadsBefore);
    dlclose(library);
    free(page.data);
    if (failures != 0) fprintf(stderr, "%d check(s) failed\n", failures);
    return failures == 0 ? 0 : 1;
}
