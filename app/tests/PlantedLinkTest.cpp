// Links planted where the application writes: page, edit and document files refuse them and write
// nothing through them; the data folder as a link to another's folder, and relative scan folders that
// leave it, are refused.
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "AppPaths.h"
#include "DocumentJob.h"
#include "NewFile.h"
#include "PageEdits.h"
#include "PageWriter.h"
#include "PlantedFile.h"

namespace {

// What a link's target holds before each write; finding it unchanged afterwards shows that nothing
// went through the link.
constexpr char kTheirs[] = "another user's file";

class PlantedLinks : public ::testing::Test {
  protected:
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    // A small gray page file the document writers take.
    QString page() {
        // One byte per pixel and no row padding: 40 bytes a row by 30 rows, 1200 bytes.
        std::vector<unsigned char> px(40 * 30, 120);
        const std::string file = path("page.jpg");
        EXPECT_TRUE(writePageFile(file.c_str(), PageImage{40, 40, 30, 8, px.data(), px.size()}, {}));
        return QString::fromStdString(file);
    }
    QTemporaryDir dir;
};

// Each case plants a link at the temporary name its writer is about to create, runs the writer and
// expects three things: it reports failure, the link's target keeps its text, and no file appears
// under the final name. The report alone would not do, since a writer could fail after it had
// already written through the link.
TEST_F(PlantedLinks, WritersRefuseALinkUnderTheNameTheyCreate) {
    std::vector<unsigned char> px(40 * 30, 120);
    const QString pageFile = page();
    FIBITMAP* bitmap = FreeImage_Allocate(40, 30, 24);
    ASSERT_NE(bitmap, nullptr);
    // Stays false throughout, so a job that doesn't end as Done was not cancelled from here.
    const std::atomic<bool> cancel{false};
    struct WriterCase {
        const char* name;
        const char* planted;  // the name the link is planted at
        std::function<bool(const std::string& planted)> write;
    };
    // Each writer gets the path of the planted link. Those that take a final name get it by
    // cutting the five characters of ".part", so "pages.tif.part" becomes "pages.tif". The
    // document cases therefore hit the link only while the job builds its temporary name by adding
    // ".part" to the document's name.
    const WriterCase cases[] = {
        {"a page's temporary file", "p0001.jpg.part",
         [&](const std::string& at) {
             const std::string final = at.substr(0, at.size() - 5);
             return writePageFile(final.c_str(), PageImage{40, 40, 30, 8, px.data(), px.size()}, {}, nullptr,
                                  at.c_str());
         }},
        {"an edit's temporary file", "edited.jpg.part",
         [&](const std::string& at) { return PageEdits::saveAs(bitmap, QString::fromStdString(at), FIF_JPEG); }},
        {"a PDF batch's temporary file", "scan-0001.pdf.part",
         [&](const std::string& at) {
             auto sink = makePdfSink(true);
             const QString document = QString::fromStdString(at.substr(0, at.size() - 5));
             return runDocumentJob(*sink, document, {{pageFile, "page.jpg", 1, 0, 200}}, cancel, {}) ==
                    JobEnd::Done;
         }},
        {"a TIFF document's temporary file", "pages.tif.part",
         [&](const std::string& at) {
             auto sink = makeTiffSink();
             const QString document = QString::fromStdString(at.substr(0, at.size() - 5));
             return runDocumentJob(*sink, document, {{pageFile, "page.jpg", 1, 0, 200}}, cancel, {}) ==
                    JobEnd::Done;
         }},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string at = path(c.planted);
        // Fatal on failure: without the link in place, the expectations below would say nothing
        // about links.
        ASSERT_TRUE(Plant(Planted::kSymlink, at, kTheirs));
        EXPECT_FALSE(c.write(at));
        EXPECT_EQ(ReadFile(PlantedTarget(at)), kTheirs) << "written through the link";
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(at.substr(0, at.size() - 5))));
    }
    FreeImage_Unload(bitmap);
}

// A whole-file rewrite (the user log, an exported log) puts a new file in the link's place.
TEST_F(PlantedLinks, ARewriteReplacesTheLinkItself) {
    const std::string at = path("USR_LOG.txt");
    ASSERT_TRUE(Plant(Planted::kSymlink, at, kTheirs));
    // The 5 is the byte count of "ours\n", without the terminating zero.
    ASSERT_TRUE(NewFile::replace(at.c_str(), "ours\n", 5));
    EXPECT_EQ(ReadFile(PlantedTarget(at)), kTheirs);
    EXPECT_EQ(ReadFile(at), "ours\n");
    // Two files: the new log and the old link's target. Hidden and system entries are counted too,
    // so a leftover temporary file or a dangling link would make it three.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

TEST_F(PlantedLinks, DataFoldersThatAreLinksToAnotherUsersFolder) {
    const QString own = dir.filePath("own"), theirs = dir.filePath("theirs");
    ASSERT_TRUE(QDir().mkdir(own));
    ASSERT_TRUE(QDir().mkdir(theirs));
    // True only if the folder really went to another owner. Otherwise it still belongs to the user
    // running the test, a link to it is not foreign, and the last case must be skipped.
    const bool root = ::geteuid() == 0 && ::chown(QFile::encodeName(theirs).constData(), 65534, 65534) == 0;
    struct FolderCase {
        const char* name;
        QString target;  // empty: a plain folder
        bool refused;
        bool needsRoot;
    };
    const FolderCase cases[] = {
        {"a plain folder", "", false, false},
        {"a link to the user's own folder", own, false, false},
        {"a link to nothing", dir.filePath("missing"), true, false},
        {"a link to another user's folder", theirs, true, true},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) {
            std::printf("skipped \"%s\": a folder of another owner needs root\n", c.name);
            continue;
        }
        // The case's index in the table gives each one a fresh name, folder-0 to folder-3, so no
        // link meets an entry left by an earlier case.
        const QString folder = dir.filePath(QString("folder-%1").arg(&c - cases));
        ASSERT_TRUE(c.target.isEmpty() ? QDir().mkdir(folder) : QFile::link(c.target, folder));
        EXPECT_EQ(AppPaths::foreignLink(folder), c.refused);
        // With a trailing slash the system follows a link instead of looking at the link itself,
        // so the answer must not depend on how the folder is spelled.
        EXPECT_EQ(AppPaths::foreignLink(folder + "/"), c.refused);
    }
    // ~/scan-image itself.
    const QByteArray home = qgetenv("HOME");
    // The base folder lies under the home folder, so this must come before the calls below; the
    // old value is put back at the end.
    qputenv("HOME", QFile::encodeName(dir.path()));
    ASSERT_TRUE(QFile::link(dir.filePath("missing"), AppPaths::baseDir()));
    EXPECT_FALSE(AppPaths::ensureBaseDir());
    // The folder passed in is a plain one of the user's own, yet the answer names the base folder,
    // because that is the link.
    EXPECT_EQ(AppPaths::linkedDataFolder(own + "/"), AppPaths::baseDir());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing"))) << "created through the link";
    // Removes the link, not what it points to. With the name free, the same call that was refused
    // now makes a real folder.
    ASSERT_TRUE(QFile::remove(AppPaths::baseDir()));
    EXPECT_TRUE(AppPaths::ensureBaseDir());
    EXPECT_TRUE(AppPaths::linkedDataFolder(own + "/").isEmpty());
    qputenv("HOME", home);
}

TEST(DataPaths, RelativeScanFoldersStayInTheDataFolder) {
    const QString base = AppPaths::baseDir();
    struct PathCase {
        const char* stored;
        QString resolved;
    };
    // An empty result means refused. What counts is where the path ends up: "a/../b/" goes down
    // one and up one and stays inside, while "a/../../x" goes up once more than down.
    // "../scan-image-other/" would pass a plain text prefix check against the base folder.
    // Accepted paths come back without being tidied, absolute ones as they are.
    const PathCase cases[] = {
        {"pages/", base + "/pages/"},
        {"a/../b/", base + "/a/../b/"},
        {"./", base + "/./"},
        {"../../x/", ""},
        {"../scan-image-other/", ""},
        {"a/../../x", ""},
        {"/srv/scans/", "/srv/scans/"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(AppPaths::resolveDataPath(c.stored), c.resolved);
    }
}

}  // namespace
