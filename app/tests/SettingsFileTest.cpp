/*
 * Tests the ini file that SettingsFile keeps for one model and the ScanRecord values stored in it.
 * Each fixture test gets its own temporary directory, drives a SettingsFile, and compares its
 * answers with what a separate QSettings or a raw read finds in the file. Because QSettings delays
 * its writes, a test closes the SettingsFile or calls sync() before it looks at the disk. Key
 * counts recur throughout: a record has 54 keys, stored whole in a template's group but split 44
 * and 10 between the model group and the naming group.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "AppPaths.h"
#include "ScanRecord.h"
#include "SettingsFile.h"

namespace {

// Serves both as the base name of the ini file and as the name of the group with the current scan
// values; the defaults group is this name with "default" appended.
const QString kModel = QStringLiteral("ModelDA");

class SettingsFileTest : public ::testing::Test {
  protected:
    // A fatal assertion here makes gtest skip the test body, so no test runs with a path in a
    // directory that was not created. The ini file itself does not exist yet when a test starts.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("ModelDA.ini"));
    }
    // What is on disk, read by a settings object of its own.
    QStringList keysOf(const QString& group) {
        // childKeys() returns only the keys directly inside the group, and an empty list for a
        // group that does not exist; the template test relies on that to prove a group is gone.
        QSettings s(path, QSettings::IniFormat);
        s.beginGroup(group);
        return s.childKeys();
    }
    // Compares values as text, so the tests check the stored spelling of a number. A missing key
    // reads as an empty string.
    QString stored(const QString& group, const QString& key) {
        QSettings s(path, QSettings::IniFormat);
        return s.value(group + QLatin1Char('/') + key).toString();
    }
    // Bypasses QSettings to detect any rewrite, so pending changes must be flushed before the
    // call. A missing file gives an empty array.
    QByteArray bytes() {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The prefix acts as a marker: reading name_before back later shows which record, and so which
    // group, a value came from.
    ScanRecord withPrefix(const QString& prefix) {
        ScanRecord r = ScanRecord::formDefaults();
        r.set(QStringLiteral("name_before"), prefix);
        return r;
    }

    // Deletes the directory when the fixture is destroyed. gtest builds a new fixture for each
    // test, so no ini file carries over.
    QTemporaryDir dir;
    QString path;
};

TEST_F(SettingsFileTest, FirstOpenWritesFourGroupsAndSecondOpenNothing) {
    {
        // The inner scope destroys the object, which flushes its settings before the checks below
        // read the file.
        SettingsFile f(path, kModel);
        EXPECT_TRUE(f.writeDefaultConfig(ScanRecord::formDefaults()));
    }
    // The defaults group holds the full record of 54 keys plus loadfist, hence 55.
    EXPECT_EQ(keysOf(QStringLiteral("ModelDAdefault")).size(), 55);
    EXPECT_EQ(stored(QStringLiteral("ModelDAdefault"), QStringLiteral("loadfist")), QStringLiteral("1"));
    EXPECT_EQ(keysOf(QStringLiteral("ImageNameFormat")).size(), 10);
    // The model group leaves out the naming keys, which live in ImageNameFormat: 44 + 10 = 54.
    // That is why name_before must be absent here.
    EXPECT_EQ(keysOf(kModel).size(), 44);
    EXPECT_FALSE(keysOf(kModel).contains(QStringLiteral("name_before")));
    EXPECT_EQ(keysOf(QStringLiteral("UserTemplates")).size(), 2);
    EXPECT_EQ(stored(QStringLiteral("UserTemplates"), QStringLiteral("usertemplate")),
              QStringLiteral("Default setting"));
    EXPECT_EQ(stored(QStringLiteral("UserTemplates"), QStringLiteral("usertemplate_index")),
              QStringLiteral("0"));
    EXPECT_EQ(stored(kModel, QStringLiteral("pagesize")), QStringLiteral("1"));
    EXPECT_EQ(stored(kModel, QStringLiteral("br_x")), QStringLiteral("210"));
    EXPECT_EQ(stored(kModel, QStringLiteral("br_y")), QStringLiteral("297"));

    const QByteArray before = bytes();
    {
        SettingsFile f(path, kModel);
        ScanRecord other = ScanRecord::formDefaults();
        // The second record differs from the first on purpose; with equal values a rewrite could
        // leave the bytes unchanged and go unnoticed.
        other.setNumber(QStringLiteral("brightness"), 40);
        EXPECT_FALSE(f.writeDefaultConfig(other));
    }
    EXPECT_EQ(bytes(), before);
}

// Two starting states: a file with only a template list still receives the defaults but keeps its
// list and index, while a file with only loadfist in the defaults group counts as prepared and is
// not touched.
TEST_F(SettingsFileTest, PreparedFileAndExistingListAreKept) {
    {
        QSettings s(path, QSettings::IniFormat);
        s.setValue(QStringLiteral("UserTemplates/usertemplate"), QStringLiteral("Default setting;A"));
        s.setValue(QStringLiteral("UserTemplates/usertemplate_index"), QStringLiteral("1"));
    }
    {
        SettingsFile f(path, kModel);
        EXPECT_TRUE(f.writeDefaultConfig(ScanRecord::formDefaults()));
        EXPECT_EQ(f.templates(), (QStringList{QStringLiteral("Default setting"), QStringLiteral("A")}));
        EXPECT_EQ(f.templateIndex(), 1);
    }
    // Starts the second half without the groups written above, so that loadfist is the only key
    // present.
    QFile::remove(path);
    {
        QSettings s(path, QSettings::IniFormat);
        s.setValue(QStringLiteral("ModelDAdefault/loadfist"), QStringLiteral("1"));
    }
    const QByteArray prepared = bytes();
    {
        SettingsFile f(path, kModel);
        EXPECT_FALSE(f.writeDefaultConfig(ScanRecord::formDefaults()));
    }
    EXPECT_EQ(bytes(), prepared);
}

TEST_F(SettingsFileTest, TemplateOperations) {
    SettingsFile f(path, kModel);
    f.writeDefaultConfig(ScanRecord::formDefaults());
    const QString chinese = QStringLiteral("发票 扫描");
    // The rows form one sequence, not independent cases: each starts from the list the previous
    // row left behind, so adding, removing or reordering a row changes what later rows must
    // expect.
    struct Case {
        const char* op;  // add, rename, remove, reset
        int position;
        QString name;
        // Clash positions count from 1, leaving 0 free for success: "Invoices" at list index 2
        // gives 3, even when entry 2 is renamed to its own name. Reserved group names give 1, like
        // "Default setting". Renaming entry 0 gives -1. Names differing only in case do not clash.
        int result;  // add/rename: 0 done or clash position; remove: 1 done, 0 not
        QStringList list;
        // Adding leaves the selected index at 0, a successful rename selects the renamed entry (3
        // in the table), and the removal after it returns the selection to 0.
        int index;
    } cases[] = {
        {"add", 0, QStringLiteral("A"), 0, {QStringLiteral("Default setting"), QStringLiteral("A")}, 0},
        {"add",
         0,
         QStringLiteral("Invoices"),
         0,
         {QStringLiteral("Default setting"), QStringLiteral("A"), QStringLiteral("Invoices")},
         0},
        {"add",
         0,
         QStringLiteral("Default setting"),
         1,
         {QStringLiteral("Default setting"), QStringLiteral("A"), QStringLiteral("Invoices")},
         0},
        {"add",
         0,
         QStringLiteral("Invoices"),
         3,
         {QStringLiteral("Default setting"), QStringLiteral("A"), QStringLiteral("Invoices")},
         0},
        {"add",
         0,
         QStringLiteral("UserTemplates"),
         1,
         {QStringLiteral("Default setting"), QStringLiteral("A"), QStringLiteral("Invoices")},
         0},
        {"add",
         0,
         QStringLiteral("ImageNameFormat"),
         1,
         {QStringLiteral("Default setting"), QStringLiteral("A"), QStringLiteral("Invoices")},
         0},
        {"add",
         0,
         kModel,
         1,
         {QStringLiteral("Default setting"), QStringLiteral("A"), QStringLiteral("Invoices")},
         0},
        {"add",
         0,
         QStringLiteral("ModelDAdefault"),
         1,
         {QStringLiteral("Default setting"), QStringLiteral("A"), QStringLiteral("Invoices")},
         0},
        {"add",
         0,
         QStringLiteral("invoices"),
         0,
         {QStringLiteral("Default setting"), QStringLiteral("A"), QStringLiteral("Invoices"),
          QStringLiteral("invoices")},
         0},
        {"rename",
         2,
         QStringLiteral("Invoices"),
         3,
         {QStringLiteral("Default setting"), QStringLiteral("A"), QStringLiteral("Invoices"),
          QStringLiteral("invoices")},
         0},
        {"rename",
         0,
         QStringLiteral("X"),
         -1,
         {QStringLiteral("Default setting"), QStringLiteral("A"), QStringLiteral("Invoices"),
          QStringLiteral("invoices")},
         0},
        {"rename",
         3,
         chinese,
         0,
         {QStringLiteral("Default setting"), QStringLiteral("A"), QStringLiteral("Invoices"), chinese},
         3},
        {"remove", 2, QString(), 1, {QStringLiteral("Default setting"), QStringLiteral("A"), chinese}, 0},
        {"remove", 0, QString(), 0, {QStringLiteral("Default setting"), QStringLiteral("A"), chinese}, 0},
        {"reset", 0, QString(), 1, {QStringLiteral("Default setting")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 %2 %3").arg(QLatin1String(c.op)).arg(c.position).arg(c.name).toStdString());
        // Taken before the operation, so that names missing afterwards can be checked for leftover
        // groups.
        const QStringList before = f.templates();
        const QString op = QLatin1String(c.op);
        if (op == QLatin1String("add")) {
            EXPECT_EQ(f.addTemplate(c.name, withPrefix(c.name)), c.result);
        } else if (op == QLatin1String("rename")) {
            EXPECT_EQ(f.renameTemplate(c.position, c.name, withPrefix(c.name)), c.result);
        } else if (op == QLatin1String("remove")) {
            EXPECT_EQ(f.removeTemplate(c.position), c.result == 1);
        } else {
            f.resetTemplates();
        }
        // The object stays open across all rows, so its changes must be written out before
        // keysOf() reads the file.
        f.settings().sync();
        EXPECT_EQ(f.templates(), c.list);
        EXPECT_EQ(f.templateIndex(), c.index);
        // Every listed user template has its 54 keys; every dropped one lost its group.
        for (int i = 1; i < c.list.size(); ++i) {
            EXPECT_EQ(keysOf(c.list.at(i)).size(), 54) << c.list.at(i).toStdString();
        }
        for (const QString& gone : before) {
            // Covers rename as well as remove: after "invoices" is renamed its group must be
            // empty, while "Invoices" must still have its 54 keys, so the two are separate groups.
            if (!c.list.contains(gone) && gone != QLatin1String("Default setting")) {
                EXPECT_TRUE(keysOf(gone).isEmpty()) << gone.toStdString();
            }
        }
        // The bookkeeping groups are never touched by a template.
        EXPECT_EQ(keysOf(kModel).size(), 44);
        EXPECT_EQ(keysOf(QStringLiteral("ModelDAdefault")).size(), 55);
        EXPECT_EQ(keysOf(QStringLiteral("ImageNameFormat")).size(), 10);
    }
}

// The name is used both as a list entry and as a group name, so both must survive being written
// and read back with characters outside Latin-1.
TEST_F(SettingsFileTest, ChineseNameRoundTripsThroughTheFile) {
    const QString name = QStringLiteral("草稿-2");
    {
        SettingsFile f(path, kModel);
        f.writeDefaultConfig(ScanRecord::formDefaults());
        ASSERT_EQ(f.addTemplate(name, withPrefix(QStringLiteral("CARD"))), 0);
        // Needed because adding a template does not select it; the index would otherwise stay at
        // 0.
        f.setTemplateIndex(1);
    }
    SettingsFile again(path, kModel);
    ASSERT_EQ(again.templates(), (QStringList{QStringLiteral("Default setting"), name}));
    EXPECT_EQ(again.templateIndex(), 1);
    // With false, the naming keys come from the template's own group, so the prefix saved with the
    // template is expected.
    EXPECT_EQ(again.loadConfig(again.groupAt(1), false).text(QStringLiteral("name_before")),
              QStringLiteral("CARD"));
}

// writeDefaultConfig() is deliberately not called, so the first add finds no list at all.
TEST_F(SettingsFileTest, AddWithoutListAndDamagedIndexes) {
    SettingsFile f(path, kModel);
    EXPECT_EQ(f.addTemplate(QStringLiteral("Invoices"), ScanRecord::formDefaults()), 0);
    f.settings().sync();
    // The missing first entry is stored as an empty slot, which keeps the new template at position
    // 1; templates() then shows that slot as "Default setting".
    EXPECT_EQ(stored(QStringLiteral("UserTemplates"), QStringLiteral("usertemplate")),
              QStringLiteral(";Invoices"));
    EXPECT_EQ(f.templates(), (QStringList{QStringLiteral("Default setting"), QStringLiteral("Invoices")}));

    struct Case {
        const char* list;
        // Kept as text so that values which are not numbers can be written. Three entries allow 0
        // to 2, so "3" falls back to 0, as do "-1" and "x". Index 1 in "Default setting;;B" hits
        // an empty entry and also gives 0, yet B remains reachable at 2, so empty entries keep
        // their position.
        const char* index;
        int expected;
    } cases[] = {{"Default setting;A;B", "2", 2},  {"Default setting;A;B", "3", 0},
                 {"Default setting;A;B", "-1", 0}, {"Default setting;A;B", "x", 0},
                 {"Default setting;A;B", "", 0},   {"Default setting;;B", "1", 0},
                 {"Default setting;;B", "2", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " @" + c.index);
        f.writeConfig(QStringLiteral("UserTemplates"), QStringLiteral("usertemplate"), QLatin1String(c.list));
        f.writeConfig(QStringLiteral("UserTemplates"), QStringLiteral("usertemplate_index"),
                      QLatin1String(c.index));
        EXPECT_EQ(f.templateIndex(), c.expected);
    }
    // A damaged empty entry is dropped from the list without emptying the file.
    f.writeConfig(QStringLiteral("UserTemplates"), QStringLiteral("usertemplate"),
                  QStringLiteral("Default setting;;B"));
    // QSettings::remove() with an empty key clears everything in the current group, so an empty
    // template name must not reach it. The Invoices group, no longer in the list but still in the
    // file, shows below that nothing else was erased.
    EXPECT_TRUE(f.removeTemplate(1));
    EXPECT_EQ(f.templates(), (QStringList{QStringLiteral("Default setting"), QStringLiteral("B")}));
    EXPECT_EQ(f.readConfig(QStringLiteral("Invoices"), QStringLiteral("mode")), QStringLiteral("0"));
}

// Each group gets a different prefix, so the value loaded tells which group supplied it.
TEST_F(SettingsFileTest, LoadTakesNamingFromTheRightGroupAndDamagedValues) {
    SettingsFile f(path, kModel);
    f.writeDefaultConfig(withPrefix(QStringLiteral("DEF")));
    f.saveCurrent(0, withPrefix(QStringLiteral("ZERO")));
    f.addTemplate(QStringLiteral("U"), withPrefix(QStringLiteral("USER")));
    // Plants a naming key where none belongs. With true, loading the model group ignores it and
    // yields ZERO from the naming group; with false it is read as is. The defaults group yields
    // its own DEF even with true.
    f.writeConfig(kModel, QStringLiteral("name_before"), QStringLiteral("STRAY"));
    EXPECT_EQ(f.loadConfig(kModel, true).text(QStringLiteral("name_before")), QStringLiteral("ZERO"));
    EXPECT_EQ(f.loadConfig(f.defaultGroup(), true).text(QStringLiteral("name_before")),
              QStringLiteral("DEF"));
    EXPECT_EQ(f.loadConfig(kModel, false).text(QStringLiteral("name_before")), QStringLiteral("STRAY"));
    EXPECT_EQ(f.loadConfig(QStringLiteral("U"), false).text(QStringLiteral("name_before")),
              QStringLiteral("USER"));

    f.writeConfig(QStringLiteral("U"), QStringLiteral("invert"), QStringLiteral("2"));
    f.writeConfig(QStringLiteral("U"), QStringLiteral("mode"), QString());
    f.writeConfig(QStringLiteral("U"), QStringLiteral("resolution"), QStringLiteral("abc"));
    f.writeConfig(QStringLiteral("U"), QStringLiteral("imagepath"), QStringLiteral("HOME/scans"));
    qputenv("HOME", "/home/u");
    ScanRecord shown = ScanRecord::formDefaults();
    // mode and invert start away from the outcome a plain overwrite would give: the empty stored
    // mode must leave 2 in place, whereas the stored invert of "2" counts as false and must
    // replace true.
    shown.setNumber(QStringLiteral("mode"), 2);
    shown.setFlag(QStringLiteral("invert"), true);
    shown.merge(f.loadConfig(QStringLiteral("U"), false));
    EXPECT_FALSE(shown.flag(QStringLiteral("invert")));
    EXPECT_EQ(shown.number(QStringLiteral("mode")), 2);
    // Text that is not a number is still merged, as 0, unlike an empty value.
    EXPECT_EQ(shown.number(QStringLiteral("resolution")), 0);
    // The leading HOME in the stored path is replaced by the environment variable, so HOME/scans
    // becomes /home/u/scans.
    EXPECT_EQ(shown.text(QStringLiteral("imagepath")), QStringLiteral("/home/u/scans"));
}

TEST(ScanRecord, ValuesAndNames) {
    EXPECT_EQ(ScanRecord::keys().size(), 54);
    // Order matters: positions 0 to 43 are the 44 scan keys and 44 to 53 the 10 naming keys. A key
    // inserted on the wrong side moves the boundary and changes the group sizes checked above.
    EXPECT_EQ(ScanRecord::keys().at(43), QStringLiteral("bwboder_width"));
    EXPECT_EQ(ScanRecord::keys().at(44), QStringLiteral("name_before"));
    struct Dec {
        double v;
        const char* text;
    } decs[] = {{0, "0"}, {0.5, "0.5"}, {12.5, "12.5"}, {2.0, "2"}, {3.944881889, "3.94488"}};
    // At most six significant digits and no trailing zeros: 3.944881889 becomes 3.94488 and 2.0
    // becomes 2.
    for (const Dec& d : decs) EXPECT_EQ(ScanRecord::shortDecimal(d.v), QLatin1String(d.text)) << d.v;

    struct Name {
        QString name;
        // The first character that is refused, or a null QChar if the name is acceptable. In
        // "a,b.c" the comma passes and the dot is reported. A semicolon would split the template
        // list and a slash would nest a QSettings group; the full-width comma is allowed.
        QChar refused;
    } names[] = {{QStringLiteral("a,b.c"), QLatin1Char('.')}, {QStringLiteral("(copy)"), QLatin1Char('(')},
                 {QStringLiteral("a;b"), QLatin1Char(';')},   {QStringLiteral("x/y"), QLatin1Char('/')},
                 {QStringLiteral("copy 2"), QChar()},         {QStringLiteral("草稿-2"), QChar()},
                 {QStringLiteral("scan_600"), QChar()},       {QStringLiteral("a+b=c，d"), QChar()}};
    for (const Name& n : names)
        EXPECT_EQ(SettingsFile::forbiddenCharacter(n.name), n.refused) << n.name.toStdString();

    QTemporaryDir dir;
    AppPaths::setConfigDirForTest(dir.path());
    EXPECT_EQ(SettingsFile::pathFor(QStringLiteral("ModelDA")), dir.path() + QStringLiteral("/ModelDA.ini"));
    // The model name becomes part of a file path, so names with a slash or a leading dash must
    // give an empty path; "../x" would otherwise point outside the config directory.
    for (const char* bad : {"", "../x", "a/b", "-m"})
        EXPECT_TRUE(SettingsFile::pathFor(QLatin1String(bad)).isEmpty()) << bad;
    // The override outlives this test's local objects, so it is cleared before the temporary
    // directory is deleted.
    AppPaths::setConfigDirForTest(QString());
}

}  // namespace
