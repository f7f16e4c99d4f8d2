/*
 * Keeps the list of scanned pages in the SQLite table scanimage, where ascending id is the page
 * order. Appending and single deletes work on the table directly. deletePages(), reorder() and
 * insertscan() instead copy the rows into a table tmp in the wanted order, and
 * replaceTableWithTmp() rebuilds scanimage from it inside one transaction. That renumbers the
 * pages from 1, so ids read earlier no longer fit afterwards. A failed open leaves m_db null, and
 * failureErrno() then returns the errno kept from the open. On a new file createTable() has to run
 * before the other calls can succeed.
 */
#include "PageDatabase.h"

#include <sqlite3.h>

#include <QFile>
#include <QSet>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "Globals.h"

namespace {

constexpr int kBusyTimeoutMs = 5000;
// Shared by the whole process but read only when a database is opened, so a change leaves open
// connections as they are.
std::atomic<int> busyTimeoutMs{kBusyTimeoutMs};

constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS scanimage (id INTEGER PRIMARY KEY AUTOINCREMENT, path VARCHAR(4096), "
    "filename VARCHAR(4096), type VARCHAR(16), resolution INTEGER, mark INTEGER)";

constexpr const char* kCreateTmp =
    "CREATE TABLE tmp (path VARCHAR(4096), filename VARCHAR(4096), type VARCHAR(16), resolution INTEGER, "
    "mark INTEGER)";

// Owns one prepared statement and finalizes it at the end of its scope. Copying is barred because
// two owners would finalize the same statement. The scope matters: SQLite refuses to drop a table
// while a SELECT on the connection is still unfinished.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) m_stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }
    void bindText(int i, const QString& s) {
        const QByteArray utf8 = s.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, since `utf8` is gone when this method
        // returns.
        sqlite3_bind_text(m_stmt, i, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
    }
    void bindInt(int i, int v) { sqlite3_bind_int(m_stmt, i, v); }
    int step() { return sqlite3_step(m_stmt); }

  private:
    sqlite3_stmt* m_stmt = nullptr;
};

QString columnText(sqlite3_stmt* s, int col) {
    // The text is fetched before its byte count, so that the count is that of the UTF-8 form. A
    // NULL column gives a null QString.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(s, col)) : QString();
}

// A row of `SELECT *`.
PageRow readRow(sqlite3_stmt* s) {
    PageRow row;
    // Columns are read by position, so these numbers must follow the column order in kCreate.
    row.id = sqlite3_column_int(s, 0);
    row.path = columnText(s, 1);
    row.filename = columnText(s, 2);
    row.type = columnText(s, 3);
    row.resolution = sqlite3_column_int(s, 4);
    row.mark = sqlite3_column_int(s, 5);
    return row;
}

// Fills five consecutive parameters from `first` on. The constant true lets the call stand in an
// && chain between ok() and step().
bool bindRow(Statement& st, int first, const QString& path, const QString& filename, const QString& type,
             int resolution, int mark) {
    st.bindText(first, path);
    st.bindText(first + 1, filename);
    st.bindText(first + 2, type);
    st.bindInt(first + 3, resolution);
    st.bindInt(first + 4, mark);
    return true;
}

}  // namespace

PageDatabase::PageDatabase(const QString& file) {
    const QByteArray name = QFile::encodeName(file);
    if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails; the errno is read from it
        // before it is closed. EACCES stands in for 0, so that the failure never looks like
        // success.
        m_openErrno = sqlite3_system_errno(m_db);
        if (m_openErrno == 0) m_openErrno = EACCES;
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    sqlite3_busy_timeout(m_db, busyTimeoutMs.load());
}

int PageDatabase::setBusyTimeoutForTest(int ms) {
    return busyTimeoutMs.exchange(ms);
}

PageDatabase::~PageDatabase() {
    sqlite3_close(m_db);
}

int PageDatabase::failureErrno() const {
    if (!m_db) return m_openErrno;
    // The low byte is the primary code: 266, a read error, becomes 10, SQLITE_IOERR. It describes
    // the latest call on this connection, so ask before making another one.
    const int code = sqlite3_errcode(m_db) & 0xFF;
    if (code == SQLITE_FULL) return ENOSPC;
    if (const int system = sqlite3_system_errno(m_db)) return system;
    if (code == SQLITE_READONLY) return EROFS;
    if (code == SQLITE_PERM || code == SQLITE_AUTH || code == SQLITE_CANTOPEN) return EACCES;
    return EIO;
}

bool PageDatabase::exec(const char* sql, bool report) {
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK && report && message) std::printf("%s\n", message);
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

bool PageDatabase::createTable() {
    return m_db && exec(kCreate, false);
}

std::optional<PageRow> PageDatabase::selectOne(const char* sql, const int* bindValue) {
    if (!m_db) return std::nullopt;
    Statement st(m_db, sql);
    if (!st.ok()) return std::nullopt;
    if (bindValue) st.bindInt(1, *bindValue);
    // An empty result and a failed step both give nullopt; the caller cannot tell them apart here.
    if (st.step() != SQLITE_ROW) return std::nullopt;
    return readRow(st.get());
}

std::optional<PageRow> PageDatabase::lastRow() {
    return selectOne("SELECT * FROM scanimage ORDER BY id DESC LIMIT 1", nullptr);
}

std::optional<PageRow> PageDatabase::rowAt(int n) {
    // The comparison is 1 for the row with id n and 0 for the others, so that row sorts first.
    // Without such a row some other one is returned, and only an empty table or an error gives
    // nullopt; rowById() is the strict lookup.
    return selectOne("SELECT * FROM scanimage ORDER BY (id = ?1) DESC LIMIT 1", &n);
}

bool PageDatabase::appendRow(const QString& path, const QString& filename, const QString& type,
                             int resolution, int mark) {
    if (!m_db) return false;
    Statement st(
        m_db, "INSERT INTO scanimage (path, filename, type, resolution, mark) VALUES (?1, ?2, ?3, ?4, ?5)");
    return st.ok() && bindRow(st, 1, path, filename, type, resolution, mark) && st.step() == SQLITE_DONE;
}

bool PageDatabase::deleteRow(int id) {
    if (!m_db) return false;
    Statement st(m_db, "DELETE FROM scanimage WHERE id = ?1");
    if (!st.ok()) return false;
    st.bindInt(1, id);
    // Also true when no row had this id. The other rows keep their ids, so a gap stays, unlike
    // after deletePages().
    return st.step() == SQLITE_DONE;
}

template <typename F>
bool PageDatabase::inTransaction(F body) {
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
    // not halfway through `body`. A false from `body` or a failed COMMIT undoes all of it, table
    // drops included.
    if (!m_db || !exec("BEGIN IMMEDIATE", false)) return false;
    if (body() && exec("COMMIT", true)) return true;
    exec("ROLLBACK", false);
    return false;
}

// Must run inside a transaction, as scanimage is gone between the first two steps. Dropping it
// also resets its AUTOINCREMENT counter, so the rows of tmp get ids 1, 2, 3 in rowid order. The
// marks copied from tmp are then overwritten by the new ids.
bool PageDatabase::replaceTableWithTmp() {
    return exec("DROP TABLE scanimage", true) && exec(kCreate, true) &&
           exec(
               "INSERT INTO scanimage (path, filename, type, resolution, mark) SELECT path, filename, type, "
               "resolution, mark FROM tmp ORDER BY rowid",
               true) &&
           // Page numbers follow the new order, so that no two rows share one.
           exec("UPDATE scanimage SET mark = id", true) && exec("DROP TABLE tmp", true);
}

std::optional<PageRow> PageDatabase::rowById(int n) {
    return selectOne("SELECT * FROM scanimage WHERE id = ?1", &n);
}

int PageDatabase::rowCount() {
    Statement st(m_db, "SELECT count(*) FROM scanimage");
    return st.ok() && st.step() == SQLITE_ROW ? sqlite3_column_int(st.get(), 0) : -1;
}

std::vector<PageRow> PageDatabase::allRows() {
    std::vector<PageRow> rows;
    if (!m_db) return rows;
    Statement st(m_db, "SELECT * FROM scanimage ORDER BY id");
    if (!st.ok()) return rows;
    while (st.step() == SQLITE_ROW) rows.push_back(readRow(st.get()));
    return rows;
}

bool PageDatabase::deletePages(const QList<int>& ids) {
    return inTransaction([&] {
        for (int id : ids) {
            Statement st(m_db, "DELETE FROM scanimage WHERE id = ?1");
            if (!st.ok()) return false;
            st.bindInt(1, id);
            if (st.step() != SQLITE_DONE) return false;
        }
        // CREATE TABLE AS inserts in the order of the SELECT, so the rowids of tmp carry the page
        // order on.
        return exec("DROP TABLE IF EXISTS tmp", true) &&
               exec(
                   "CREATE TABLE tmp AS SELECT path, filename, type, resolution, mark FROM scanimage ORDER "
                   "BY id",
                   true) &&
               replaceTableWithTmp();
    });
}

bool PageDatabase::reorder(const QList<int>& ids) {
    return inTransaction([&] {
        if (!exec("DROP TABLE IF EXISTS tmp", true) || !exec(kCreateTmp, true)) return false;
        for (int id : ids) {
            Statement st(
                m_db,
                "INSERT INTO tmp (path, filename, type, resolution, mark) SELECT path, filename, type, "
                "resolution, mark FROM scanimage WHERE id = ?1");
            if (!st.ok()) return false;
            st.bindInt(1, id);
            // An id without a row inserts nothing and still ends in SQLITE_DONE; the change count
            // exposes it.
            if (st.step() != SQLITE_DONE || sqlite3_changes(m_db) != 1) return false;
        }
        // Each row once: as many rows as the table holds, none of them twice.
        if (QSet<int>(ids.begin(), ids.end()).size() != ids.size()) return false;
        // For rows 1, 2, 3 the list 3, 1 fails here, while 3, 1, 1 has the right length and is
        // caught by the set above.
        if (rowCount() != ids.size()) return false;
        return replaceTableWithTmp();
    });
}

// Puts a page ahead of the row with id `position` and returns 0 on success, 1 on failure. With ids
// 1 to 3 and position 2, tmp receives old 1, the new page, old 2 and old 3, so the new page ends
// up with id 2. A position above the last id appends.
int PageDatabase::insertscan(int position, const QString& path, const QString& filename, const QString& type,
                             int resolution, int mark) {
    if (!m_db || !exec("BEGIN IMMEDIATE", false)) return 1;
    bool ok = exec("DROP TABLE IF EXISTS tmp", false);
    if (ok) {
        Statement st(m_db,
                     "CREATE TABLE tmp AS SELECT path, filename, type, resolution, mark FROM scanimage "
                     "WHERE id < ?1 ORDER BY id");
        st.bindInt(1, position);
        // Testing ok() after binding works because SQLite answers a bind on a null statement with
        // an error code. The block ends the statement before the table is dropped.
        ok = st.ok() && st.step() == SQLITE_DONE;
    }
    if (ok) {
        Statement st(m_db,
                     "INSERT INTO tmp (path, filename, type, resolution, mark) VALUES (?1, ?2, ?3, ?4, ?5)");
        ok = st.ok() && bindRow(st, 1, path, filename, type, resolution, mark) && st.step() == SQLITE_DONE;
    }
    if (ok) {
        Statement st(m_db,
                     "INSERT INTO tmp (path, filename, type, resolution, mark) SELECT path, filename, type, "
                     "resolution, mark FROM scanimage WHERE id >= ?1 ORDER BY id");
        st.bindInt(1, position);
        ok = st.ok() && st.step() == SQLITE_DONE;
    }
    ok = ok && replaceTableWithTmp() && exec("COMMIT", true);
    if (!ok) {
        exec("ROLLBACK", false);
        return 1;
    }
    return 0;
}
