// The page table `scanimage` of the page database; one object is one connection.
#pragma once

#include <QString>
#include <optional>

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

    bool isOpen() const { return m_db != nullptr; }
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

  private:
    bool exec(const char* sql, bool report);
    std::optional<PageRow> selectOne(const char* sql, const int* bindValue);

    sqlite3* m_db = nullptr;
};
