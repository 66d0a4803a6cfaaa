/*
 * Measures how long locks on database files are held and hands each finished hold to the observer,
 * or, without one in builds lacking NDEBUG, logs the long ones. note_lock_taken and
 * note_lock_released follow a file's lock level in its FileLocks, while RunningStatement records
 * what the current thread is executing, so a hold can name the statement behind it. Statement
 * texts and the count of write holds are per thread, so they describe a hold properly when it is
 * taken and released on the same thread.
 */
#include "db/lock_watch.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>

#include "settings/logging.hpp"

namespace tamrix::db {
namespace {

constexpr std::string_view LOG_TARGET = "tamrix::db::lock_watch";
// Enough of a statement to tell which store ran it.
constexpr std::size_t KEPT_STATEMENT_CHARS = 240;

#ifdef NDEBUG
constexpr bool LOG_BY_DEFAULT = false;
#else
constexpr bool LOG_BY_DEFAULT = true;
#endif

std::mutex g_observer_mutex;
std::shared_ptr<const LockObserver> g_observer;
// Lets the hooks skip the clock and the text copies with one relaxed load when nobody listens. The
// observer itself is read under the mutex.
std::atomic<bool> g_watching{LOG_BY_DEFAULT};

// Borrowed, not copied: the text must stay alive as long as the RunningStatement that set it.
thread_local const char* t_running = nullptr;
thread_local int t_write_holds = 0;
thread_local std::string t_last_statement;

// The view points into sql, so whoever keeps it must copy it. Leading blanks go so that
// starts_with_word meets the keyword first.
std::string_view kept_text(const char* sql) {
  if (sql == nullptr) return {};
  std::string_view text(sql);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  return text.substr(0, KEPT_STATEMENT_CHARS);
}

// Only text is upper-cased, so upper_word must be passed in capitals.
bool starts_with_word(std::string_view text, std::string_view upper_word) {
  if (text.size() < upper_word.size()) return false;
  return std::equal(upper_word.begin(), upper_word.end(), text.begin(),
                    [](char w, char t) { return w == std::toupper(static_cast<unsigned char>(t)); });
}

// The statements that end a transaction are where every write hold ends; the one before them says
// more about who held it.
bool ends_transaction(std::string_view sql) {
  return starts_with_word(sql, "COMMIT") || starts_with_word(sql, "END") || starts_with_word(sql, "ROLLBACK") ||
         starts_with_word(sql, "RELEASE");
}

void log_long_hold(const LockHold& hold) {
  if (hold.held < LONG_LOCK_HOLD) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(hold.held).count();
  log::warn(LOG_TARGET, "A database lock was held long",
            {{"file", hold.file},
             {"lock", hold.kind == LockKind::Write ? "write" : "read"},
             {"held_ms", static_cast<std::int64_t>(ms)},
             {"taken_by", hold.taken_by},
             {"last_statement", hold.last_statement}});
}

void report(const LockHold& hold) {
  // Copied under the mutex but called after its release: the observer may itself call watch_locks,
  // and one replaced meanwhile lives until this call ends.
  std::shared_ptr<const LockObserver> observer;
  {
    std::lock_guard lock(g_observer_mutex);
    observer = g_observer;
  }
  if (observer) {
    (*observer)(hold);
  } else if (LOG_BY_DEFAULT) {
    log_long_hold(hold);
  }
}

}  // namespace

void watch_locks(LockObserver observer) {
  std::lock_guard lock(g_observer_mutex);
  const bool watching = static_cast<bool>(observer) || LOG_BY_DEFAULT;
  g_observer = observer ? std::make_shared<const LockObserver>(std::move(observer)) : nullptr;
  g_watching.store(watching, std::memory_order_relaxed);
}

void note_lock_taken(FileLocks& locks, int level) {
  const int before = locks.level;
  // Tracked even when nobody watches, so that watching switched on in mid-hold compares against
  // the real level. A write going none, shared, reserved, exclusive starts the read clock at the
  // first step, the write clock at the second and nothing at the third.
  locks.level = std::max(before, level);
  if (!g_watching.load(std::memory_order_relaxed)) return;
  const auto now = std::chrono::steady_clock::now();
  if (before < SQLITE_LOCK_SHARED && level >= SQLITE_LOCK_SHARED) {
    locks.read_since = now;
    locks.read_timed = true;
    locks.wrote = false;
    locks.taken_by = kept_text(t_running);
  }
  if (before < SQLITE_LOCK_RESERVED && level >= SQLITE_LOCK_RESERVED) {
    locks.write_since = now;
    locks.write_timed = true;
    locks.wrote = true;
    // Replaces the reader's text with the statement that raised the lock. The read report that
    // would have used the old text is suppressed by wrote.
    locks.taken_by = kept_text(t_running);
    ++t_write_holds;
    t_last_statement = locks.taken_by;
  }
}

void note_lock_released(FileLocks& locks, int level) {
  const int before = locks.level;
  locks.level = level;
  // Tests the timed flags rather than g_watching: a hold timed from its start is still reported
  // and counted down after watching stops, and one begun unwatched has no start time to report.
  if (!locks.read_timed && !locks.write_timed) return;
  const auto now = std::chrono::steady_clock::now();
  if (before >= SQLITE_LOCK_RESERVED && level < SQLITE_LOCK_RESERVED && locks.write_timed) {
    locks.write_timed = false;
    // The floor keeps the count from going negative on a thread whose own count is already 0.
    t_write_holds = std::max(0, t_write_holds - 1);
    report({locks.file, LockKind::Write, now - locks.write_since, locks.taken_by, t_last_statement});
  }
  if (before >= SQLITE_LOCK_SHARED && level < SQLITE_LOCK_SHARED && locks.read_timed) {
    locks.read_timed = false;
    // A hold that wrote was reported as the write it was.
    if (!locks.wrote) report({locks.file, LockKind::Read, now - locks.read_since, locks.taken_by, {}});
  }
}

// The outer text is kept because one statement can run inside another on the same thread; the
// destructor puts it back, so these objects must end in reverse order of creation.
RunningStatement::RunningStatement(const char* sql) : outer_(t_running) {
  t_running = sql;
  if (t_write_holds == 0 || !g_watching.load(std::memory_order_relaxed)) return;
  const std::string_view text = kept_text(sql);
  // For BEGIN IMMEDIATE, INSERT, COMMIT under one write hold, taken_by is the BEGIN and the last
  // statement stays the INSERT.
  if (!ends_transaction(text)) t_last_statement.assign(text);
}

RunningStatement::~RunningStatement() { t_running = outer_; }

}  // namespace tamrix::db
