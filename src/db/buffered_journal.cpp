/*
 * Registers a default SQLite VFS whose rollback journals collect their writes in a growing block
 * of memory, while other files are opened directly by the platform layer. open_file places a
 * JournalFile in front of the platform's own file object and installs JOURNAL_METHODS, which
 * brings later calls on the journal to the functions here. journal_write appends to the run, and
 * write_run empties it in pieces before a read, sync, truncation, size query, file control or
 * close goes on to the platform's file. The registration sets g_base, on which all the forwarding
 * depends.
 */
#include "db/buffered_journal.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace tamrix::db {
namespace {

// Bytes gathered before they are written even without a flush: a transaction that changes more
// pages than this writes its journal in pieces of this size.
constexpr sqlite3_int64 MAX_BUFFERED = sqlite3_int64{4} << 20;

// The platform layer writes at most 128 KiB less one byte per call.
constexpr sqlite3_int64 MAX_WRITE = sqlite3_int64{64} << 10;

// The layer that was the default before the registration; it does the real work for journals and
// other files alike.
sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_vfs;

// A rollback journal: the file of the platform's own layer, behind a run of bytes not yet written.
// The run always continues the file's bytes at `start`; a write anywhere else writes the run first.
struct JournalFile {
  // SQLite's pointer to the file is cast to JournalFile by journal(), which holds only while this
  // member comes first.
  sqlite3_file base;
  sqlite3_file* real = nullptr;
  unsigned char* run = nullptr;
  sqlite3_int64 start = 0;
  sqlite3_int64 length = 0;
  // Bytes allocated for `run`, at least `length`. It outlives write_run, so the next run reuses
  // the block without a new allocation.
  sqlite3_int64 capacity = 0;
};

JournalFile* journal(sqlite3_file* file) { return reinterpret_cast<JournalFile*>(file); }

// Writes the run in pieces of at most MAX_WRITE: 150000 bytes go out as 65536, 65536 and 18928,
// each at its own offset from `start`. The first failure ends the loop, and the run is emptied in
// that case too.
int write_run(JournalFile* j) {
  sqlite3_int64 done = 0;
  int rc = SQLITE_OK;
  while (rc == SQLITE_OK && done < j->length) {
    const int piece = static_cast<int>(std::min(j->length - done, MAX_WRITE));
    rc = j->real->pMethods->xWrite(j->real, j->run + done, piece, j->start + done);
    done += piece;
  }
  j->length = 0;
  return rc;
}

// Both steps are carried out whatever the first returns, so a failed last write does not leave the
// platform's file open. Its error takes precedence over that of the close.
int journal_close(sqlite3_file* file) {
  JournalFile* j = journal(file);
  const int written = write_run(j);
  const int closed = j->real->pMethods->xClose(j->real);
  sqlite3_free(j->run);
  j->run = nullptr;
  return written != SQLITE_OK ? written : closed;
}

// A rollback reads the journal back, and the pages it needs may still be only in memory.
int journal_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  JournalFile* j = journal(file);
  if (const int rc = write_run(j); rc != SQLITE_OK) return rc;
  return j->real->pMethods->xRead(j->real, out, amount, offset);
}

int journal_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  JournalFile* j = journal(file);
  // A jump to another offset, for example back into the header, ends the run, because one run can
  // only describe adjacent bytes.
  if (j->length > 0 && offset != j->start + j->length) {
    if (const int rc = write_run(j); rc != SQLITE_OK) return rc;
  }
  if (j->length == 0) j->start = offset;
  // Taken when the run would pass 4 MiB, and also by a single piece larger than that. This piece
  // then goes directly to the file after the older bytes, and the next write begins a new run at
  // its own offset.
  if (j->length + amount > MAX_BUFFERED) {
    if (const int rc = write_run(j); rc != SQLITE_OK) return rc;
    return j->real->pMethods->xWrite(j->real, data, amount, offset);
  }
  if (j->length + amount > j->capacity) {
    // Doubling keeps the number of reallocations small: with 65000 bytes held in 65536, a page of
    // 4096 needs 69096, so the block grows to 131072. The limit checked above keeps the capacity
    // from passing 4 MiB.
    sqlite3_int64 wanted = j->capacity == 0 ? sqlite3_int64{64} << 10 : j->capacity;
    while (wanted < j->length + amount) wanted *= 2;
    // The result is kept apart from `run` because a failed reallocation leaves the old block
    // valid, and its bytes still have to be written.
    auto* grown = static_cast<unsigned char*>(sqlite3_realloc64(j->run, static_cast<sqlite3_uint64>(wanted)));
    if (grown == nullptr) {
      // Short of memory, the journal falls back to direct writes, with the gathered bytes first so
      // that the order stays the same.
      if (const int rc = write_run(j); rc != SQLITE_OK) return rc;
      return j->real->pMethods->xWrite(j->real, data, amount, offset);
    }
    j->run = grown;
    j->capacity = wanted;
  }
  std::memcpy(j->run + j->length, data, static_cast<std::size_t>(amount));
  j->length += amount;
  return SQLITE_OK;
}

int journal_truncate(sqlite3_file* file, sqlite3_int64 size) {
  JournalFile* j = journal(file);
  if (const int rc = write_run(j); rc != SQLITE_OK) return rc;
  return j->real->pMethods->xTruncate(j->real, size);
}

// The platform can only flush what it has been given. If handing over the run fails, the sync is
// not attempted and the error is returned, so SQLite does not take the journal to be on disk.
int journal_sync(sqlite3_file* file, int flags) {
  JournalFile* j = journal(file);
  if (const int rc = write_run(j); rc != SQLITE_OK) return rc;
  return j->real->pMethods->xSync(j->real, flags);
}

int journal_file_size(sqlite3_file* file, sqlite3_int64* size) {
  JournalFile* j = journal(file);
  if (const int rc = write_run(j); rc != SQLITE_OK) return rc;
  return j->real->pMethods->xFileSize(j->real, size);
}

// Lock calls pass through without writing the run, as they do not depend on the journal's
// contents.
int journal_lock(sqlite3_file* file, int level) {
  return journal(file)->real->pMethods->xLock(journal(file)->real, level);
}

int journal_unlock(sqlite3_file* file, int level) {
  return journal(file)->real->pMethods->xUnlock(journal(file)->real, level);
}

int journal_check_reserved_lock(sqlite3_file* file, int* out) {
  return journal(file)->real->pMethods->xCheckReservedLock(journal(file)->real, out);
}

int journal_file_control(sqlite3_file* file, int op, void* arg) {
  JournalFile* j = journal(file);
  if (const int rc = write_run(j); rc != SQLITE_OK) return rc;
  return j->real->pMethods->xFileControl(j->real, op, arg);
}

int journal_sector_size(sqlite3_file* file) { return journal(file)->real->pMethods->xSectorSize(journal(file)->real); }

int journal_device_characteristics(sqlite3_file* file) {
  return journal(file)->real->pMethods->xDeviceCharacteristics(journal(file)->real);
}

// Version 1: a journal is never mapped nor shared through memory.
const sqlite3_io_methods JOURNAL_METHODS = {1,
                                            journal_close,
                                            journal_read,
                                            journal_write,
                                            journal_truncate,
                                            journal_sync,
                                            journal_file_size,
                                            journal_lock,
                                            journal_unlock,
                                            journal_check_reserved_lock,
                                            journal_file_control,
                                            journal_sector_size,
                                            journal_device_characteristics,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr};

int open_file(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  // Every other file is the platform layer's own object in the same memory, untouched.
  if ((flags & SQLITE_OPEN_MAIN_JOURNAL) == 0) return g_base->xOpen(g_base, name, file, flags, out_flags);
  auto* j = new (file) JournalFile{};
  j->base.pMethods = nullptr;
  // The platform's object begins right after this one; the registration adds both sizes into
  // szOsFile so that SQLite allocates room for the pair.
  j->real = reinterpret_cast<sqlite3_file*>(j + 1);
  j->real->pMethods = nullptr;
  const int rc = g_base->xOpen(g_base, name, j->real, flags, out_flags);
  if (rc != SQLITE_OK) {
    // Needed because SQLite sees only the outer file, whose methods are still null here, and so
    // will not close the inner one.
    if (j->real->pMethods != nullptr) j->real->pMethods->xClose(j->real);
    return rc;
  }
  // Set last, since from this point SQLite will call journal_close for the file.
  j->base.pMethods = &JOURNAL_METHODS;
  return rc;
}

// From here on the calls concern no open journal and are handed to the platform layer with its own
// VFS object, not the registered copy.
int delete_file(sqlite3_vfs*, const char* name, int sync_dir) { return g_base->xDelete(g_base, name, sync_dir); }
int access_file(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_base->xAccess(g_base, name, flags, out);
}
int full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return g_base->xFullPathname(g_base, name, size, out);
}
void* dl_open(sqlite3_vfs*, const char* name) { return g_base->xDlOpen(g_base, name); }
void dl_error(sqlite3_vfs*, int size, char* out) { g_base->xDlError(g_base, size, out); }
void (*dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return g_base->xDlSym(g_base, handle, symbol); }
void dl_close(sqlite3_vfs*, void* handle) { g_base->xDlClose(g_base, handle); }
int randomness(sqlite3_vfs*, int size, char* out) { return g_base->xRandomness(g_base, size, out); }
int sleep_for(sqlite3_vfs*, int micros) { return g_base->xSleep(g_base, micros); }
int current_time(sqlite3_vfs*, double* out) { return g_base->xCurrentTime(g_base, out); }
int last_error(sqlite3_vfs*, int size, char* out) { return g_base->xGetLastError(g_base, size, out); }
int current_time_int64(sqlite3_vfs*, sqlite3_int64* out) { return g_base->xCurrentTimeInt64(g_base, out); }
int set_system_call(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
  return g_base->xSetSystemCall(g_base, name, call);
}
sqlite3_syscall_ptr get_system_call(sqlite3_vfs*, const char* name) { return g_base->xGetSystemCall(g_base, name); }
const char* next_system_call(sqlite3_vfs*, const char* name) { return g_base->xNextSystemCall(g_base, name); }

}  // namespace

Status ensure_buffered_journal_registered() {
  static std::once_flag once;
  static int rc = SQLITE_OK;
  std::call_once(once, [] {
    // Looked up before g_vfs becomes the default, or the wrapper would find itself and forward to
    // itself.
    g_base = sqlite3_vfs_find(nullptr);
    // Version 3 is required because the system-call entries forwarded above do not exist in older
    // layers.
    if (g_base == nullptr || g_base->iVersion < 3) {
      rc = SQLITE_ERROR;
      return;
    }
    g_vfs = *g_base;
    g_vfs.zName = "tamrix-buffered-journal";
    g_vfs.pAppData = nullptr;
    // The link copied from the platform's object belongs to SQLite's list of layers; the
    // registration sets it anew.
    g_vfs.pNext = nullptr;
    // The largest of the two objects a file can be: the platform's own, or a journal before it.
    g_vfs.szOsFile = static_cast<int>(sizeof(JournalFile)) + g_base->szOsFile;
    g_vfs.xOpen = open_file;
    g_vfs.xDelete = delete_file;
    g_vfs.xAccess = access_file;
    g_vfs.xFullPathname = full_pathname;
    g_vfs.xDlOpen = dl_open;
    g_vfs.xDlError = dl_error;
    g_vfs.xDlSym = dl_sym;
    g_vfs.xDlClose = dl_close;
    g_vfs.xRandomness = randomness;
    g_vfs.xSleep = sleep_for;
    g_vfs.xCurrentTime = current_time;
    g_vfs.xGetLastError = last_error;
    g_vfs.xCurrentTimeInt64 = current_time_int64;
    g_vfs.xSetSystemCall = set_system_call;
    g_vfs.xGetSystemCall = get_system_call;
    g_vfs.xNextSystemCall = next_system_call;
    // The second argument makes this the default, so it serves openings that name no VFS, without
    // a change at the places that open a database.
    rc = sqlite3_vfs_register(&g_vfs, 1);
  });
  if (rc != SQLITE_OK) return failure(std::string("could not set up the journal's buffer: ") + sqlite3_errstr(rc));
  return {};
}

}  // namespace tamrix::db
