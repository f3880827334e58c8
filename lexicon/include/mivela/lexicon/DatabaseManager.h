#pragma once
// The one way the programs run SQL on the lexicon database: one SQLite
// connection to one file and one serial queue, "com.mivela.keyboard.database",
// on which every statement of the instance runs. Callable from any thread;
// owned by the object that created it (the repository, the seeding probe) and
// never shared through a process-wide instance.
//
// All instances' queues carry one process-wide marker: a call made while
// running on any of them runs inline, any other call waits for the queue. So a
// transaction body may call the same instance freely, but work of one
// instance must never call another instance. The last reference must not be
// dropped by work running on the instance's own queue.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "mivela/lexicon/DatabaseValue.h"
#include "mivela/platform/SerialQueue.h"

namespace mivela {

class DatabaseManager {
 public:
  static constexpr std::string_view kQueueLabel = "com.mivela.keyboard.database";
  static constexpr std::size_t kStatementCacheCapacity = 100;
  static constexpr int kBusyTimeoutMilliseconds = 5000;

  // Opens nothing; the connection opens on first use. `path` may be empty, in
  // which case every operation fails.
  explicit DatabaseManager(std::string path);
  // How the connection opens the file. `readOnly` opens it as an unchanging
  // file: no write-ahead log, shared memory or journal is made beside it,
  // so it can be read on a full or read-only disk; every write fails.
  enum class Access { readWrite, readOnly };
  DatabaseManager(std::string path, Access access);
  ~DatabaseManager();
  DatabaseManager(const DatabaseManager&) = delete;
  DatabaseManager& operator=(const DatabaseManager&) = delete;

  // The marker every database queue of the process carries.
  static const std::shared_ptr<const QueueMarker>& processMarker();

  const std::string& dbPath() const { return dbPath_; }
  bool isReadOnly() const { return access_ == Access::readOnly; }
  // True while the connection is open and usable.
  bool isConnected() const { return isConnected_.load(std::memory_order_acquire); }
  // Why the last connection attempt failed; cleared by a successful one.
  std::optional<std::string> lastError() const;

  // Opens the connection when it is not open: creates the parent folder,
  // opens (creating) the file, sets the busy timeout, the write-ahead log,
  // synchronous NORMAL and 512 MiB of memory-mapped reading. True when open.
  // A file that fails database_files::headerFault is not opened for writing.
  bool connect();
  // Finalises the cached statements and closes the connection; the next
  // operation reopens it.
  void close();

  // Rows in SQLite's order; empty on any failure (a step error keeps the rows
  // read before it). Statements are prepared once per SQL text and cached,
  // up to kStatementCacheCapacity texts per connection.
  std::vector<DatabaseRow> query(std::string_view sql, const DatabaseParameters& parameters = {});
  // As query, but tells failure (no connection, prepare or step error) apart
  // from an empty result.
  std::optional<std::vector<DatabaseRow>> tryQuery(std::string_view sql,
                                                   const DatabaseParameters& parameters = {});
  // True when the statement ran to completion. A statement that yields a row
  // reports false.
  bool execute(std::string_view sql, const DatabaseParameters& parameters = {});
  // The connection's last inserted row id after the statement completed (a
  // statement that ignored its conflict leaves the previous id); none when
  // the statement failed.
  std::optional<std::int64_t> insert(std::string_view sql, const DatabaseParameters& parameters = {});
  // Runs `body` between BEGIN and COMMIT (body true) or ROLLBACK (body
  // false). True only when committed; a failed COMMIT is rolled back. A
  // transaction already open on this connection makes it return false
  // without running the body.
  bool transaction(const std::function<bool()>& body);

  // Runs `block` as one unit on the instance's queue and returns its result:
  // the operations it calls run inline, and statements other threads send
  // meanwhile wait until it has returned. For bulk work that manages its own
  // BEGIN/COMMIT.
  template <typename F>
  auto runExclusive(F&& block) -> std::invoke_result_t<F> {
    return queue_->sync(std::forward<F>(block));
  }

  // As runExclusive, for reads: the block's statements share one read
  // transaction, so they see one state of the file and the file's shared
  // lock is taken once rather than per statement. A write made inside
  // (execute, insert, transaction) first ends the read transaction and then
  // runs as it would outside. Inside an open transaction the block simply
  // runs in it.
  template <typename F>
  auto readSnapshot(F&& block) -> std::invoke_result_t<F> {
    return queue_->sync([&]() -> std::invoke_result_t<F> {
      SnapshotScope scope(*this);
      return block();
    });
  }

  // Number of statements held in the cache (for diagnostics and tests).
  std::size_t cachedStatementCount() const;

 private:
  struct Connection;

  // Opens the read transaction of readSnapshot when none is open, and ends
  // the one it opened.
  class SnapshotScope {
   public:
    explicit SnapshotScope(DatabaseManager& manager);
    ~SnapshotScope();
    SnapshotScope(const SnapshotScope&) = delete;
    SnapshotScope& operator=(const SnapshotScope&) = delete;

   private:
    DatabaseManager& manager_;
    bool opened_ = false;
  };
  // Ends the read transaction of readSnapshot before a write.
  void endReadSnapshot();

  // These run on queue_.
  bool ensureConnected();
  bool queryRows(std::string_view sql, const DatabaseParameters& parameters, std::vector<DatabaseRow>& rows);
  // Prepares, binds, steps once and finalises; true when the step completed.
  bool runOnce(std::string_view sql, const DatabaseParameters& parameters);

  const std::string dbPath_;
  const Access access_ = Access::readWrite;
  std::atomic<bool> isConnected_{false};
  // Used only on queue_.
  std::unique_ptr<Connection> connection_;
  // A read transaction of readSnapshot is open on the connection.
  bool readSnapshotOpen_ = false;
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace mivela
