/*
 * Wraps the SQLite C API in two move-only owners, one for a connection and one for a prepared
 * statement, and turns result codes into std::expected with SQLite's message as the error. A
 * connection comes from open_file and hands out statements through prepare. A statement is bound,
 * stepped until it yields no more rows, and read column by column while it stands on a row. Moving
 * nulls the source handle, so each handle is released once. Statements keep the connection's raw
 * handle as well, because error messages live on the connection.
 */
#include "halvern/persistence/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace halvern_persistence {

// ---- SqliteStatement -----------------------------------------------------------------

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

// The statement held so far is finalized before the other's handles are taken over. Without the
// self check, a self-assignment would finalize its own statement.
SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

SqliteStatement::~SqliteStatement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

void SqliteStatement::bind_int64(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
}

void SqliteStatement::bind_null(int index) {
  sqlite3_bind_null(stmt_, index);
}

// SQLITE_STATIC makes SQLite read the caller's buffer in place, so the bytes must stay alive and
// unchanged until the parameter is bound again or cleared, or the statement is finalized.
void SqliteStatement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
  // A zero-length blob still binds as a blob, not NULL: the pointer must not be null.
  static const std::uint8_t empty = 0;
  const void* data = bytes.empty() ? &empty : bytes.data();
  sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_STATIC);
}

// SQLITE_TRANSIENT makes SQLite copy the text during the call, so unlike a blob it may be a
// temporary.
void SqliteStatement::bind_text(int index, std::string_view text) {
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// True means a row is ready for the column readers, false that the statement has finished.
std::expected<bool, std::string> SqliteStatement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is copied before the reset, because later calls on the connection can replace it.
  std::string error = error_text();
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(error));
}

std::expected<void, std::string> SqliteStatement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
  }
}

// sqlite3_reset keeps the bound values; clearing them makes a parameter that the next use leaves
// unbound read as NULL instead of the previous value.
void SqliteStatement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::int64_t SqliteStatement::column_int64(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

bool SqliteStatement::column_is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// The span points into SQLite's memory and holds only until the next step, reset or finalize, or a
// type conversion of the same column. NULL and a zero-length blob both come back empty;
// column_is_null tells them apart.
std::span<const std::uint8_t> SqliteStatement::column_blob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  if (!data || size <= 0) return {};
  return {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

std::string SqliteStatement::column_text(int column) const {
  const unsigned char* data = sqlite3_column_text(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  if (!data || size <= 0) return {};
  return {reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)};
}

std::string SqliteStatement::error_text() const {
  // sqlite3_step keeps the connection's message for the statement's failure.
  return sqlite3_errmsg(db_);
}

// ---- SqliteConnection ----------------------------------------------------------------

SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)) {}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
  if (this != &other) {
    // The v2 close defers the real close until the last statement is finalized, so a statement may
    // outlive this object.
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

SqliteConnection::~SqliteConnection() {
  if (db_) sqlite3_close_v2(db_);
}

std::expected<SqliteConnection, std::string> SqliteConnection::open_file(
    const std::filesystem::path& path) {
  const std::string& name = path.native();
  // Debian's SQLite reads "file:" names as URIs even without SQLITE_OPEN_URI, and a
  // bare ":memory:" as a private in-memory database; an absolute path is neither.
  if (!path.is_absolute()) return std::unexpected(std::string("the path is not absolute"));
  if (name.find('\0') != std::string::npos) {
    return std::unexpected(std::string("the path contains a NUL byte"));
  }
  sqlite3* db = nullptr;
  // NOMUTEX drops the connection's own lock, so two threads must not use one connection at the
  // same time.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still returns a handle, which carries the message and has to be
    // closed; it is null when SQLite could not allocate it.
    std::string error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db) sqlite3_close_v2(db);
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  return SqliteConnection(db);
}

std::expected<void, std::string> SqliteConnection::exec(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string error = message ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

// Only the first statement in sql is compiled. The length is passed along, so the view needs no
// terminating NUL.
std::expected<SqliteStatement, std::string> SqliteConnection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    return std::unexpected(std::string(sqlite3_errmsg(db_)));
  }
  // Empty or comment-only text compiles without an error but yields no statement.
  if (!stmt) return std::unexpected(std::string("not an SQL statement"));
  return SqliteStatement(db_, stmt);
}

// A missing row is an error here, while a NULL in the first column reads as 0.
std::expected<std::int64_t, std::string> SqliteConnection::query_int64(std::string_view sql) {
  auto stmt = prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto row = stmt->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(std::string("the query returned no row"));
  return stmt->column_int64(0);
}

std::expected<std::optional<std::int64_t>, std::string> SqliteConnection::query_optional_int64(
    std::string_view sql) {
  auto stmt = prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto row = stmt->step();
  if (!row) return std::unexpected(std::move(row.error()));
  // No row and a NULL value, such as MAX over an empty table, both give an empty optional.
  if (!*row || stmt->column_is_null(0)) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(stmt->column_int64(0));
}

// This is meant to be called while another thread is inside step or exec, which then fails with an
// interrupt error; the connection must stay open during the call.
void SqliteConnection::interrupt() const {
  if (db_) sqlite3_interrupt(db_);
}

std::uint64_t SqliteConnection::changes() const {
  const sqlite3_int64 n = sqlite3_changes64(db_);
  return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

std::string SqliteConnection::last_error() const {
  return db_ ? sqlite3_errmsg(db_) : "";
}

}  // namespace halvern_persistence
