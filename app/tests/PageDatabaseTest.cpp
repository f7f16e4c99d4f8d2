/*
 * Exercises the page table against a real SQLite file in a temporary folder: adding, finding,
 * inserting, deleting and reordering rows, and choosing the place of a new page. Rows are named
 * after their first mark, so their order still shows once the ids have been given out anew.
 * Failures are forced by a second connection that holds the write lock, or by an authorizer that
 * denies an insert; the table must then be as it was before.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "PageDatabase.h"
#include "PageNaming.h"

namespace {

class PageTable : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db = std::make_unique<PageDatabase>(dir.filePath("scanimage.db"));
        ASSERT_TRUE(db->isOpen());
        ASSERT_TRUE(db->createTable());
    }
    // Rows with ids 1..count and marks 1..count, file names "f<mark>".
    void fill(int count) {
        // The ids match only on an empty table whose id counter is reset as well; tests that fill
        // repeatedly clear sqlite_sequence for this.
        for (int i = 1; i <= count; ++i)
            ASSERT_TRUE(db->appendRow("/p/", QString("f%1").arg(i), "jpg", 300, i));
    }
    // (id, filename) of every row in id order.
    std::vector<std::pair<int, QString>> rows() {
        std::vector<std::pair<int, QString>> out;
        sqlite3_stmt* st = nullptr;
        // If preparing fails, st stays null: stepping then yields no row and finalizing does
        // nothing, so the caller sees an empty list.
        sqlite3_prepare_v2(db->connection(), "SELECT id, filename FROM scanimage ORDER BY id", -1, &st,
                           nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            out.emplace_back(sqlite3_column_int(st, 0),
                             QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
        sqlite3_finalize(st);
        return out;
    }
    bool exec(const char* sql) {
        return sqlite3_exec(db->connection(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Declared before db, so that the database object is destroyed first and the folder is removed
    // after it.
    QTemporaryDir dir;
    std::unique_ptr<PageDatabase> db;
};

// Refuses inserts into scanimage: the first one inside the renumbering comes after the drop.
int refuseScanimageInsert(void*, int action, const char* table, const char*, const char*, const char*) {
    // SQLite asks this while it compiles a statement, so the denied insert fails before it runs.
    // Inserts into other tables pass, which lets the rebuild get past its work table.
    return action == SQLITE_INSERT && table && std::string(table) == "scanimage" ? SQLITE_DENY : SQLITE_OK;
}

TEST_F(PageTable, AppendGivesNextIdAndLastRowFindsIt) {
    EXPECT_FALSE(db->lastRow());
    fill(2);
    auto last = db->lastRow();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->id, 2);
    EXPECT_EQ(last->mark, 2);
    EXPECT_EQ(last->filename, "f2");
    EXPECT_EQ(last->resolution, 300);
}

// A position without a row gives the first row, below and above the range alike; only an empty
// table gives nothing. rowById has no such fallback.
TEST_F(PageTable, RowAtFallsBackToFirstRow) {
    EXPECT_FALSE(db->rowAt(1));
    fill(3);
    EXPECT_EQ(db->rowAt(2)->filename, "f2");
    EXPECT_EQ(db->rowAt(0)->filename, "f1");
    EXPECT_EQ(db->rowAt(99)->filename, "f1");
}

// Position p makes the new row id p and moves the later ones up by one: with 5 rows, position 3
// turns f3 into id 4. Position 6 is one past the end and appends.
TEST_F(PageTable, InsertRenumbers) {
    struct Case {
        int position;
        int newId;
    } cases[] = {{3, 3}, {1, 1}, {6, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        ASSERT_TRUE(exec("DELETE FROM scanimage; DELETE FROM sqlite_sequence"));
        fill(5);
        ASSERT_EQ(db->insertscan(c.position, "/p/", "new", "jpg", 300, 7), 0);
        auto all = rows();
        ASSERT_EQ(all.size(), 6u);
        for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].first, static_cast<int>(i) + 1);
        EXPECT_EQ(all[static_cast<size_t>(c.newId - 1)].second, "new");
        // The former rows keep their order and marks around the new one.
        int expectMark = 1;
        for (const auto& r : all) {
            if (r.second == "new") continue;
            EXPECT_EQ(r.second, QString("f%1").arg(expectMark++));
        }
    }
}

TEST_F(PageTable, QuotesAndPercentSurvive) {
    const QString odd = "/a'b\"c%d/";
    ASSERT_TRUE(db->appendRow(odd, odd + "x'%.jpg", "jpg", 200, 1));
    // The insert in front moves the first row to id 2, so its odd text is also carried through the
    // renumbering.
    ASSERT_EQ(db->insertscan(1, odd, "y\"%'", "tif", 200, 1), 0);
    EXPECT_EQ(db->rowAt(1)->filename, "y\"%'");
    EXPECT_EQ(db->rowAt(2)->path, odd);
    EXPECT_EQ(db->rowAt(2)->filename, odd + "x'%.jpg");
}

TEST_F(PageTable, FailedInsertLeavesTableAsItWas) {
    fill(3);
    // A second connection holding a write lock makes the renumbering fail after the busy time-out.
    PageDatabase other(dir.filePath("scanimage.db"));
    sqlite3_busy_timeout(db->connection(), 50);
    // IMMEDIATE takes the write lock at once, without a write; the time-out of 50 ms keeps the
    // wait short.
    ASSERT_EQ(sqlite3_exec(other.connection(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(db->insertscan(2, "/p/", "new", "jpg", 300, 1), 1);
    ASSERT_EQ(sqlite3_exec(other.connection(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    auto all = rows();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].second, "f2");
}

TEST_F(PageTable, FailureAfterDropRollsBack) {
    fill(3);
    sqlite3_set_authorizer(db->connection(), refuseScanimageInsert, nullptr);
    EXPECT_EQ(db->insertscan(2, "/p/", "new", "jpg", 300, 1), 1);
    auto all = rows();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].second, "f3");
    // The append below is itself an insert into scanimage and would be denied.
    sqlite3_set_authorizer(db->connection(), nullptr, nullptr);
    EXPECT_TRUE(db->appendRow("/p/", "f4", "jpg", 300, 4));
    // Id 4 shows that the id counter was rolled back along with the rows.
    EXPECT_EQ(db->lastRow()->id, 4);
}

// The file names in id order, ids checked to run 1 to n.
QStringList namesInOrder(const std::vector<std::pair<int, QString>>& all) {
    QStringList names;
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].first, static_cast<int>(i) + 1);
        names << all[i].second;
    }
    return names;
}

// Deleting takes ids in any order and passes over one that is not there, still answering true.
// Reordering takes the old ids in their new order: 2, 5, 1 puts f2, f5, f1 first. It needs a full
// permutation, so a repeated, missing or unknown id is refused.
TEST_F(PageTable, DeleteAndReorderRebuildIdsOneToN) {
    struct Case {
        bool reorder;
        QList<int> ids;
        bool ok;
        QStringList want;
    } cases[] = {
        {false, {2, 4}, true, {"f1", "f3", "f5"}},
        {false, {5, 1}, true, {"f2", "f3", "f4"}},
        {false, {1, 2, 3, 4, 5}, true, {}},
        {false, {9}, true, {"f1", "f2", "f3", "f4", "f5"}},
        {true, {2, 5, 1, 3, 4}, true, {"f2", "f5", "f1", "f3", "f4"}},
        {true, {5, 4, 3, 2, 1}, true, {"f5", "f4", "f3", "f2", "f1"}},
        // Not each row once: refused, the table stays.
        {true, {2, 2, 1, 3, 4}, false, {"f1", "f2", "f3", "f4", "f5"}},
        {true, {1, 2, 3, 4}, false, {"f1", "f2", "f3", "f4", "f5"}},
        {true, {1, 2, 3, 4, 6}, false, {"f1", "f2", "f3", "f4", "f5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.reorder ? "reorder" : "delete") << " " << c.ids.size());
        ASSERT_TRUE(exec("DELETE FROM scanimage; DELETE FROM sqlite_sequence"));
        fill(5);
        EXPECT_EQ(c.reorder ? db->reorder(c.ids) : db->deletePages(c.ids), c.ok);
        EXPECT_EQ(namesInOrder(rows()), c.want);
        // The select can only run if the table exists, so its failure shows that no work table is
        // left.
        EXPECT_FALSE(exec("SELECT * FROM tmp"));
        // The page numbers follow the order: unique, 1 to n.
        for (const PageRow& r : db->allRows()) EXPECT_EQ(r.mark, r.id) << r.filename.toStdString();
    }
}

TEST_F(PageTable, RebuildsRollBackOnAnyFailure) {
    fill(4);
    PageDatabase other(dir.filePath("scanimage.db"));
    sqlite3_busy_timeout(db->connection(), 50);
    ASSERT_EQ(sqlite3_exec(other.connection(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(db->deletePages({2}));
    EXPECT_FALSE(db->reorder({4, 3, 2, 1}));
    ASSERT_EQ(sqlite3_exec(other.connection(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(namesInOrder(rows()), (QStringList{"f1", "f2", "f3", "f4"}));
    // A failure after the old table was dropped.
    sqlite3_set_authorizer(db->connection(), refuseScanimageInsert, nullptr);
    EXPECT_FALSE(db->deletePages({2}));
    EXPECT_FALSE(db->reorder({4, 3, 2, 1}));
    sqlite3_set_authorizer(db->connection(), nullptr, nullptr);
    EXPECT_EQ(namesInOrder(rows()), (QStringList{"f1", "f2", "f3", "f4"}));
    // A reorder that works after four failed calls shows that none of them left a transaction
    // open.
    EXPECT_TRUE(db->reorder({4, 3, 2, 1}));
    EXPECT_EQ(namesInOrder(rows()), (QStringList{"f4", "f3", "f2", "f1"}));
}

TEST_F(PageTable, RowByIdIsExact) {
    EXPECT_FALSE(db->rowById(1));
    fill(3);
    EXPECT_EQ(db->rowById(3)->filename, "f3");
    EXPECT_FALSE(db->rowById(0));
    EXPECT_FALSE(db->rowById(4));
    EXPECT_EQ(db->allRows().size(), 3u);
}

// place only computes and adds no row, so the three calls after fill see the same 3 pages and all
// give the new one counter 4. For the two insert modes idx goes in as a zero-based page and comes
// back moved on by one: 2 becomes 3, 0 becomes 1.
TEST_F(PageTable, PlacementByMode) {
    using PageNaming::place;
    int idx = 0;
    auto empty = place(APPEND, *db, idx);
    EXPECT_EQ(empty.position, 1);
    EXPECT_EQ(empty.mark, 1);
    fill(3);
    auto app = place(APPEND, *db, idx);
    EXPECT_EQ(app.position, 4);
    EXPECT_EQ(app.mark, 4);
    EXPECT_EQ(app.counter, 4);

    idx = 2;  // insert before the third page: reads id 2
    auto before = place(INSERT_BEFORE, *db, idx);
    EXPECT_EQ(before.position, 2);
    EXPECT_EQ(before.mark, 2);
    EXPECT_EQ(before.counter, 4);  // named as the fourth page, like an appended one
    EXPECT_EQ(idx, 3);

    idx = 0;  // insert after the first page
    auto after = place(INSERT_AFTER, *db, idx);
    EXPECT_EQ(after.position, 1);
    EXPECT_EQ(after.mark, 1);
    EXPECT_EQ(after.counter, 4);
    EXPECT_EQ(idx, 1);
}

}  // namespace
