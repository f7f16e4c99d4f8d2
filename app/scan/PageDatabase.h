// The page table `scanimage` of the page database; one object is one connection.
#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <vector>

struct sqlite3;

struct PageRow {
    int id = 0;
    QString path;
    QString filename;
    QString type;
    int resolution = 0;
    int mark = 0;
};

class PageDatabase {
  public:
    // Opens (creating when missing) the database file with a busy time-out.
    explicit PageDatabase(const QString& file);
    ~PageDatabase();
    PageDatabase(const PageDatabase&) = delete;
    PageDatabase& operator=(const PageDatabase&) = delete;
    // The busy time-out in ms of the connections opened from now on (5000 unless a test sets it);
    // gives the one it replaces.
    static int setBusyTimeoutForTest(int ms);

    bool isOpen() const { return m_db != nullptr; }
    // The errno that best names why the last statement (or the opening) failed: ENOSPC for a full
    // disk, EROFS or EACCES for a file or folder that can't be written, else the system's own.
    int failureErrno() const;
    sqlite3* connection() const { return m_db; }

    bool createTable();
    // The row with the greatest id; none when the table is empty or missing.
    std::optional<PageRow> lastRow();
    // The row with id n, else the first row in storage order; none only when the table is empty.
    std::optional<PageRow> rowAt(int n);
    bool appendRow(const QString& path, const QString& filename, const QString& type, int resolution,
                   int mark);
    // Inserts a row at id `position`, renumbering the rows from there on, in one transaction.
    // 0 on success, 1 on failure (the table is then unchanged).
    int insertscan(int position, const QString& path, const QString& filename, const QString& type,
                   int resolution, int mark);
    // Deletes the row with this id (used when its page file is given up).
    bool deleteRow(int id);
    // The row with id n exactly.
    std::optional<PageRow> rowById(int n);
    // Every row in id order; empty when the table is missing.
    std::vector<PageRow> allRows();
    // The rebuilds below run in one transaction and leave the table as it was on any failure.
    // Deletes the rows of these ids; the others take ids 1 to n in their order.
    bool deletePages(const QList<int>& ids);
    // The rows in the order of `ids`, which names each id of the table once, take ids 1 to n.
    bool reorder(const QList<int>& ids);

  private:
    bool exec(const char* sql, bool report);
    // Within a transaction: scanimage anew from the rows of tmp in their order; tmp is dropped.
    bool replaceTableWithTmp();
    // -1 when it can't be counted.
    int rowCount();
    // Runs `body` between BEGIN IMMEDIATE and COMMIT; rolls back when it or the commit fails.
    template <typename F>
    bool inTransaction(F body);
    std::optional<PageRow> selectOne(const char* sql, const int* bindValue);

    sqlite3* m_db = nullptr;
    int m_openErrno = 0;
};
