// halvern/persistence/sqlite.h
//
// A thin owner of SQLite connections and prepared statements. Every statement the
// store runs is fixed text; outside values only ever enter through bind calls.
//
//   auto db = SqliteConnection::open_file("/home/u/.local/share/Halvern/history.db");
//   auto stmt = db->prepare("DELETE FROM snapshots WHERE captured_at_millis < ?1");
//   stmt->bind_int64(1, cutoff);
//   if (auto done = stmt->run(); !done) log(done.error());   // SQLite's message
//
// Connections are opened without SQLite's per-connection mutex: each one is used by a
// single thread at a time (the store's owner, or the writer thread).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace halvern_persistence {

class SqliteStatement {
 public:
  SqliteStatement() = default;
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  ~SqliteStatement();

  // Binding never fails for a prepared statement with the index in range; a failure
  // still surfaces on the next step as the connection's error.
  void bind_int64(int index, std::int64_t value);
  void bind_null(int index);
  // The bytes must stay alive until the statement is reset or stepped to its end.
  void bind_blob(int index, std::span<const std::uint8_t> bytes);
  void bind_text(int index, std::string_view text);

  // Steps once: true with a row ready, false when done, or SQLite's error text.
  [[nodiscard]] std::expected<bool, std::string> step();
  // Steps to the end, discarding rows.
  [[nodiscard]] std::expected<void, std::string> run();
  // Resets for another run and drops the bindings.
  void reset();

  std::int64_t column_int64(int column) const;
  bool column_is_null(int column) const;
  std::span<const std::uint8_t> column_blob(int column) const;
  std::string column_text(int column) const;

  sqlite3_stmt* handle() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  friend class SqliteConnection;
  SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  std::string error_text() const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteConnection {
 public:
  SqliteConnection() = default;
  SqliteConnection(SqliteConnection&& other) noexcept;
  SqliteConnection& operator=(SqliteConnection&& other) noexcept;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  ~SqliteConnection();

  // Opens (creating when missing) the database at an absolute path, read-write. The
  // name is handed to SQLite as a plain file name: it is never read as a "file:" URI
  // (an absolute path cannot start with that scheme) and never as ":memory:".
  // The error is SQLite's message, or the reason the path was refused.
  [[nodiscard]] static std::expected<SqliteConnection, std::string> open_file(
      const std::filesystem::path& path);

  // Runs a batch of fixed statements, each stepped to its end; the error is SQLite's
  // message.
  [[nodiscard]] std::expected<void, std::string> exec(const char* sql);
  [[nodiscard]] std::expected<SqliteStatement, std::string> prepare(std::string_view sql);
  // The single integer of a one-row query (a pragma read, a count).
  [[nodiscard]] std::expected<std::int64_t, std::string> query_int64(std::string_view sql);
  // The same for a value that may be NULL (MAX over an empty table).
  [[nodiscard]] std::expected<std::optional<std::int64_t>, std::string> query_optional_int64(
      std::string_view sql);

  // Makes the statement running on this connection fail with "interrupted". Safe from
  // any thread while the connection is open; an interrupt that arrives when no
  // statement runs is dropped by SQLite.
  void interrupt() const;

  // Rows changed by the latest INSERT, UPDATE or DELETE on this connection.
  std::uint64_t changes() const;
  std::string last_error() const;

  sqlite3* handle() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

 private:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

}  // namespace halvern_persistence
