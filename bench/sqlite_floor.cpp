// SPDX-License-Identifier: MIT
// sqlite_floor.cpp - what SQLite itself costs `rbs export --format sqlite`: the same rows,
// already decoded and held in memory, inserted with the statements, pragmas and
// transactions of cli/sqlite_writer.cpp, so that the export's time shows apart from
// SQLite's own.
//
//   rbs-sqlite-floor dump EXPORT.sqlite ROWS   once: every table of a database the export
//                                              wrote, its CREATE TABLE and its rows in rowid
//                                              order, as the cells were bound (integer,
//                                              real, text, null), into the file ROWS
//   rbs-sqlite-floor ROWS OUT.sqlite           timed: maps ROWS into memory, then writes
//                                              OUT as the export does
//
// Invariants: the insert path is the export's, step for step: the connection opened
// without locks, journal off, synchronous off, exclusive locking, a 256 KiB page cache;
// per table its CREATE TABLE, a transaction, one prepared INSERT of as many rows as fit
// (at most 64, as SQLite's variable limit allows), the rows that do not fill one through a
// one-row INSERT; text bound SQLITE_STATIC from where it lies; the file and its folder
// synced at the end, as the export syncs its file before it renames it into place. What
// the export does beside SQLite (reading and rendering the records, on a thread of its own
// while its inserting thread binds and steps) is not the floor's. ROWS is a scratch file of
// this machine: its numbers are in the machine's own byte order.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kRowsPerInsert = 64;  // cli/sqlite_writer.cpp's
enum Tag : uint8_t { Null, Integer, Real, Text };

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + (db ? std::string(": ") + sqlite3_errmsg(db) : ""));
}

void exec(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, sql);
}

template <class T>
void put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putText(std::string& out, std::string_view text) {
    put(out, static_cast<uint32_t>(text.size()));
    out.append(text);
}

// ROWS: per table u32 name size, name, u32 sql size, sql, u32 columns, u64 rows, then the
// cells row by row: a tag byte and an i64, a double or u32 size and bytes.
void dump(const char* from, const char* to) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(from, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) fail(db, from);
    std::vector<std::pair<std::string, std::string>> tables;
    sqlite3_stmt* list = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_schema WHERE type = 'table' ORDER BY rowid",
                           -1, &list, nullptr) != SQLITE_OK)
        fail(db, "listing the tables");
    while (sqlite3_step(list) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)),
                            reinterpret_cast<const char*>(sqlite3_column_text(list, 1)));
    sqlite3_finalize(list);

    std::FILE* out = std::fopen(to, "wb");
    if (!out) throw std::runtime_error(std::string("cannot create ") + to);
    for (const auto& [name, create] : tables) {
        std::string quoted = "\"";
        for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted += "\"";
        sqlite3_stmt* rows = nullptr;
        if (sqlite3_prepare_v2(db, ("SELECT * FROM " + quoted + " ORDER BY rowid").c_str(), -1,
                               &rows, nullptr) != SQLITE_OK)
            fail(db, "reading " + name);
        const int columns = sqlite3_column_count(rows);
        std::string cells;
        uint64_t count = 0;
        while (sqlite3_step(rows) == SQLITE_ROW) {
            ++count;
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(rows, c)) {
                    case SQLITE_NULL: cells += char(Null); break;
                    case SQLITE_INTEGER:
                        cells += char(Integer);
                        put(cells, static_cast<int64_t>(sqlite3_column_int64(rows, c)));
                        break;
                    case SQLITE_FLOAT:
                        cells += char(Real);
                        put(cells, sqlite3_column_double(rows, c));
                        break;
                    default: {
                        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(rows, c));
                        cells += char(Text);
                        putText(cells, std::string_view(p, static_cast<std::size_t>(
                                                               sqlite3_column_bytes(rows, c))));
                    }
                }
            }
        }
        sqlite3_finalize(rows);
        std::string head;
        putText(head, name);
        putText(head, create);
        put(head, static_cast<uint32_t>(columns));
        put(head, count);
        std::fwrite(head.data(), 1, head.size(), out);
        std::fwrite(cells.data(), 1, cells.size(), out);
    }
    if (std::fclose(out) != 0) throw std::runtime_error(std::string("cannot write ") + to);
    sqlite3_close(db);
}

struct Cell {
    Tag tag = Null;
    int64_t integer = 0;
    double real = 0;
    const char* text = nullptr;
    int size = 0;
};

// A table of ROWS: its cells stay where they lie in the file's bytes, read a batch at a time.
struct Table {
    std::string name, create;
    std::size_t columns = 0;
    uint64_t rows = 0;
};

// ROWS mapped with its pages at hand: the page cache's own pages, neither copied nor
// faulted in one at a time while the rows go in.
std::string_view mapAll(const char* path) {
    const int fd = open(path, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) throw std::runtime_error(std::string("cannot open ") + path);
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = size == 0 ? nullptr : mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) throw std::runtime_error(std::string("cannot map ") + path);
    return {static_cast<const char*>(map), size};
}

// Reads ROWS in order: table heads, and cells into a caller's array.
class Reader {
public:
    explicit Reader(std::string_view bytes) : p_(bytes.data()), end_(p_ + bytes.size()) {}
    bool done() const { return p_ == end_; }

    Table table() {
        Table t;
        const char* s;
        uint32_t n = text(s);
        t.name.assign(s, n);
        n = text(s);
        t.create.assign(s, n);
        uint32_t columns;
        take(columns);
        take(t.rows);
        t.columns = columns;
        return t;
    }

    void cells(Cell* cell, std::size_t count) {
        for (Cell* last = cell + count; cell != last; ++cell) {
            uint8_t tag;
            take(tag);
            cell->tag = static_cast<Tag>(tag);
            if (cell->tag == Integer) take(cell->integer);
            else if (cell->tag == Real) take(cell->real);
            else if (cell->tag == Text) cell->size = static_cast<int>(text(cell->text));
        }
    }

private:
    template <class T>
    void take(T& value) {
        if (static_cast<std::size_t>(end_ - p_) < sizeof value) throw std::runtime_error("ROWS cut short");
        std::memcpy(&value, p_, sizeof value);
        p_ += sizeof value;
    }
    uint32_t text(const char*& start) {
        uint32_t size;
        take(size);
        if (static_cast<std::size_t>(end_ - p_) < size) throw std::runtime_error("ROWS cut short");
        start = p_;
        p_ += size;
        return size;
    }
    const char* p_;
    const char* end_;
};

// fsync of a file or folder, as the export's output set syncs its file and the folder of
// its name.
void syncPath(const char* path) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0 || fsync(fd) != 0) throw std::runtime_error(std::string("cannot sync ") + path);
    close(fd);
}

sqlite3_stmt* prepare(sqlite3* db, const std::string& table, std::size_t columns, std::size_t rows) {
    std::string sql = "INSERT INTO \"";
    for (char c : table) sql += c == '"' ? std::string("\"\"") : std::string(1, c);
    sql += "\" VALUES ";
    for (std::size_t r = 0; r < rows; ++r) {
        sql += r == 0 ? "(" : ", (";
        for (std::size_t c = 0; c < columns; ++c) sql += c == 0 ? "?" : ", ?";
        sql += ")";
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        fail(db, "preparing the insert");
    return statement;
}

void insert(sqlite3* db, sqlite3_stmt* statement, const Cell* cells) {
    const int slots = sqlite3_bind_parameter_count(statement);
    for (int slot = 1; slot <= slots; ++slot) {
        const Cell& cell = cells[slot - 1];
        int rc = SQLITE_OK;
        switch (cell.tag) {
            case Null: rc = sqlite3_bind_null(statement, slot); break;
            case Integer: rc = sqlite3_bind_int64(statement, slot, cell.integer); break;
            case Real: rc = sqlite3_bind_double(statement, slot, cell.real); break;
            case Text: rc = sqlite3_bind_text(statement, slot, cell.text, cell.size, SQLITE_STATIC); break;
        }
        if (rc != SQLITE_OK) fail(db, "binding a value");
    }
    if (sqlite3_step(statement) != SQLITE_DONE) fail(db, "inserting a row");
    sqlite3_reset(statement);
}

void write(const char* rowsFile, const char* to) {
    Reader in(mapAll(rowsFile));
    std::remove(to);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(to, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        fail(db, to);
    exec(db,
         "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE; "
         "PRAGMA cache_size=-256;");
    std::vector<Cell> cells;
    while (!in.done()) {
        const Table t = in.table();
        exec(db, t.create);
        const auto variables =
            static_cast<std::size_t>(sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
        const std::size_t batch =
            t.columns == 0 ? 1 : std::clamp<std::size_t>(variables / t.columns, 1, kRowsPerInsert);
        sqlite3_stmt* one = prepare(db, t.name, t.columns, 1);
        sqlite3_stmt* many = prepare(db, t.name, t.columns, batch);
        cells.resize(batch * t.columns);
        exec(db, "BEGIN");
        uint64_t r = 0;
        for (; r + batch <= t.rows; r += batch) {
            in.cells(cells.data(), cells.size());
            insert(db, many, cells.data());
        }
        for (; r < t.rows; ++r) {
            in.cells(cells.data(), t.columns);
            insert(db, one, cells.data());
        }
        sqlite3_finalize(one);
        sqlite3_finalize(many);
        exec(db, "COMMIT");
    }
    if (sqlite3_close(db) != SQLITE_OK) fail(db, "closing the database");
    syncPath(to);
    const std::string path(to);
    const std::size_t slash = path.rfind('/');
    syncPath(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::strcmp(argv[1], "dump") == 0) {
            dump(argv[2], argv[3]);
        } else if (argc == 3) {
            write(argv[1], argv[2]);
        } else {
            std::fputs("usage: rbs-sqlite-floor dump EXPORT.sqlite ROWS\n"
                       "       rbs-sqlite-floor ROWS OUT.sqlite\n",
                       stderr);
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rbs-sqlite-floor: %s\n", e.what());
        return 1;
    }
    return 0;
}
