// Lock watch: how long each connection keeps a database file locked.
//
// The program's files keep SQLite's rollback journal, so a file has one writer at a time: a
// connection holds the write lock from BEGIN IMMEDIATE (or its first change) to its commit or
// rollback, and every other writer waits meanwhile. A reader holds the read lock for the length of
// its statement or read transaction, and a writer's commit waits for every reader to let go. Either
// lock held across slow work (decoding, a model, a network call, another lock) makes a user's edit
// wait behind it, and past the busy timeout fail with "database is locked".
//
// The database files' layer (buffered_files.cpp), which sees every lock call SQLite makes on a
// database file, tells the watch each change; statements tell it what they run. A hold is reported
// once it ends: the file, whether it was the write lock or a read lock only, how long it lasted, the
// statement that took it and, for the write lock, the last statement run under it before the
// commit or rollback. Debug builds log every hold of LONG_LOCK_HOLD or longer at warn under the
// target "tamrix::db::lock_watch"; an observer installed with watch_locks (a benchmark's, a
// test's) takes the place of that log.
//
// Thread-safety: every function may run on any thread. The observer is called on the thread that
// lets the lock go, inside SQLite's call on that connection: it must be quick and must not use
// SQLite.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace tamrix::db {

inline constexpr std::chrono::milliseconds LONG_LOCK_HOLD{100};

enum class LockKind { Read, Write };

struct LockHold {
  std::string_view file;  // the file's full path, as SQLite opened it
  LockKind kind = LockKind::Read;
  std::chrono::steady_clock::duration held{};
  std::string_view taken_by;  // the statement that was running when the lock was taken
  // Write holds: the last statement run under the lock before the commit or rollback (the one that
  // took it when no other ran).
  std::string_view last_statement;
};

using LockObserver = std::function<void(const LockHold&)>;

// Sends every later hold to `observer` (nothing: back to the build's own, a log in debug builds and
// none otherwise). Holds that began before the call are not reported.
void watch_locks(LockObserver observer);

// The one lock state of an open database file, kept by the files' layer.
struct FileLocks {
  const char* file = nullptr;
  int level = 0;  // SQLite's lock level: none, shared, reserved, pending, exclusive
  // Whether the hold under way began while the watch was on, and so has its start.
  bool read_timed = false;
  bool write_timed = false;
  bool wrote = false;  // the read hold under way took the write lock too
  std::chrono::steady_clock::time_point read_since;
  std::chrono::steady_clock::time_point write_since;
  std::string taken_by;
};

// Called by the files' layer after SQLite's lock or unlock call on the file succeeded.
void note_lock_taken(FileLocks& locks, int level);
void note_lock_released(FileLocks& locks, int level);

// Names the statement a thread runs for as long as the object lives, for the holds it takes.
class RunningStatement {
 public:
  explicit RunningStatement(const char* sql);
  ~RunningStatement();
  RunningStatement(const RunningStatement&) = delete;
  RunningStatement& operator=(const RunningStatement&) = delete;

 private:
  const char* outer_;
};

}  // namespace tamrix::db
