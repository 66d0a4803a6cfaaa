/*
 * Wraps SQLite's default VFS in one that holds back small writes to main databases and their
 * rollback journals. open_file builds a BufferedFile in the memory SQLite supplies, has the
 * platform layer open its own file right behind it, and picks the method table through which later
 * calls arrive. write_file gathers contiguous bytes into the run, and the operations that depend
 * on the file's contents call write_run before they pass on to `real`. Calls on the VFS itself go
 * straight to g_base, which the registration must set before anything else here can work.
 */
#include "db/buffered_files.hpp"

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <new>

#include "db/lock_watch.hpp"

namespace tamrix::db {
namespace {

// The platform layer writes at most 128 KiB less one byte per call: the run is written whenever it
// would grow past 64 KiB, so each call carries sixteen pages of 4 KiB instead of one third of one.
constexpr sqlite3_int64 RUN_CAPACITY = sqlite3_int64{64} << 10;

// Both are filled in during the one registration. SQLite keeps the address of g_vfs once it is
// registered, so the object needs static storage.
sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_vfs;

// A database or its rollback journal: the file of the platform's own layer, behind a run of bytes
// not yet written. The run always continues the file's bytes at `start`; a write anywhere else
// writes the run first.
struct BufferedFile {
  // Must stay the first member: SQLite only knows the file as a sqlite3_file pointer, and
  // buffered() casts that same address back to the whole object.
  sqlite3_file base;
  // Points into the same block of memory, just past this object, so it is closed but not freed on
  // its own.
  sqlite3_file* real = nullptr;
  // Allocated at the first write that fits, at its full size of RUN_CAPACITY, and kept until the
  // file is closed.
  unsigned char* run = nullptr;
  sqlite3_int64 start = 0;
  // Zero means that nothing is waiting, and `start` then has no meaning until the next write sets
  // it.
  sqlite3_int64 length = 0;
  FileLocks locks;
};

BufferedFile* buffered(sqlite3_file* file) { return reinterpret_cast<BufferedFile*>(file); }
sqlite3_file* real(sqlite3_file* file) { return buffered(file)->real; }

int write_run(BufferedFile* f) {
  if (f->length == 0) return SQLITE_OK;
  const int rc = f->real->pMethods->xWrite(f->real, f->run, static_cast<int>(f->length), f->start);
  // The run is emptied whether or not the write succeeded: a failure goes to the caller that
  // caused the write, and the same bytes are not tried again.
  f->length = 0;
  return rc;
}

int write_run(sqlite3_file* file) { return write_run(buffered(file)); }

// The platform's file is closed and the run freed even when the last write fails, and that earlier
// error is the one returned. The object sits in SQLite's memory, so its destructor is called by
// hand and the memory is left alone.
int close_file(sqlite3_file* file) {
  BufferedFile* f = buffered(file);
  const int written = write_run(f);
  const int closed = f->real->pMethods->xClose(f->real);
  sqlite3_free(f->run);
  f->~BufferedFile();
  return written != SQLITE_OK ? written : closed;
}

int write_file(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  BufferedFile* f = buffered(file);
  // With 4 KiB pages a journal record takes 4 + 4096 + 4 = 4104 bytes. Starting from an empty run,
  // fifteen records fill 61560 bytes and the next page number makes it 61564; the page itself
  // would reach 65660, past 65536, so the run is written and the page starts a new one.
  if (f->length > 0 && (offset != f->start + f->length || f->length + amount > RUN_CAPACITY)) {
    if (const int rc = write_run(f); rc != SQLITE_OK) return rc;
  }
  if (f->run == nullptr && amount <= RUN_CAPACITY) {
    f->run = static_cast<unsigned char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(RUN_CAPACITY)));
  }
  // Without memory for a run the file still works, one platform call for each write. A piece
  // larger than the run also goes straight through; the check above has already written what was
  // waiting, so the order of the writes is kept.
  if (f->run == nullptr || amount > RUN_CAPACITY) return f->real->pMethods->xWrite(f->real, data, amount, offset);
  if (f->length == 0) f->start = offset;
  std::memcpy(f->run + f->length, data, static_cast<std::size_t>(amount));
  f->length += amount;
  return SQLITE_OK;
}

// Everything that reads the file, tells its size or state, flushes it, or lets another connection
// at it (an unlock) first writes the run; a lock taken or looked at does not need to.
int read_file(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  if (const int rc = write_run(file); rc != SQLITE_OK) return rc;
  return real(file)->pMethods->xRead(real(file), out, amount, offset);
}

// Bytes written after the cut could make the file longer again, so they have to go in before it.
int truncate_file(sqlite3_file* file, sqlite3_int64 size) {
  if (const int rc = write_run(file); rc != SQLITE_OK) return rc;
  return real(file)->pMethods->xTruncate(real(file), size);
}

int sync_file(sqlite3_file* file, int flags) {
  if (const int rc = write_run(file); rc != SQLITE_OK) return rc;
  return real(file)->pMethods->xSync(real(file), flags);
}

// The platform does not count bytes still in memory: with 8192 bytes in the file and a page of
// 4096 waiting at its end, the size must come out as 12288.
int file_size(sqlite3_file* file, sqlite3_int64* size) {
  if (const int rc = write_run(file); rc != SQLITE_OK) return rc;
  return real(file)->pMethods->xFileSize(real(file), size);
}

// The lock watch hears only of locks that were really obtained; a busy result leaves its record as
// it was.
int lock_file(sqlite3_file* file, int level) {
  const int rc = real(file)->pMethods->xLock(real(file), level);
  if (rc == SQLITE_OK) note_lock_taken(buffered(file)->locks, level);
  return rc;
}

// The run goes out while the lock is still held, since another connection may read the file as
// soon as it is released. If that write fails, the lock is not released by this call and the watch
// is not told.
int unlock_file(sqlite3_file* file, int level) {
  if (const int rc = write_run(file); rc != SQLITE_OK) return rc;
  const int rc = real(file)->pMethods->xUnlock(real(file), level);
  if (rc == SQLITE_OK) note_lock_released(buffered(file)->locks, level);
  return rc;
}

int check_reserved_lock(sqlite3_file* file, int* out) {
  return real(file)->pMethods->xCheckReservedLock(real(file), out);
}

int file_control(sqlite3_file* file, int op, void* arg) {
  if (const int rc = write_run(file); rc != SQLITE_OK) return rc;
  return real(file)->pMethods->xFileControl(real(file), op, arg);
}

int sector_size(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }

int device_characteristics(sqlite3_file* file) { return real(file)->pMethods->xDeviceCharacteristics(real(file)); }

int shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  if (const int rc = write_run(file); rc != SQLITE_OK) return rc;
  return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
}

int shm_lock(sqlite3_file* file, int offset, int n, int flags) {
  if (const int rc = write_run(file); rc != SQLITE_OK) return rc;
  return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}

void shm_barrier(sqlite3_file* file) {
  (void)write_run(file);
  real(file)->pMethods->xShmBarrier(real(file));
}

int shm_unmap(sqlite3_file* file, int delete_flag) {
  if (const int rc = write_run(file); rc != SQLITE_OK) return rc;
  return real(file)->pMethods->xShmUnmap(real(file), delete_flag);
}

// A mapped page shows the file and not the run, so waiting bytes must be written before a pointer
// into the mapping is handed out.
int fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  *out = nullptr;
  if (const int rc = write_run(file); rc != SQLITE_OK) return rc;
  return real(file)->pMethods->xFetch(real(file), offset, amount, out);
}

int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  return real(file)->pMethods->xUnfetch(real(file), offset, page);
}

// The entries are matched by position, so their order must be that of sqlite3_io_methods. Version
// 3 tells SQLite that the shared-memory calls and the fetch pair may be used.
constexpr sqlite3_io_methods DATABASE_METHODS = {3,
                                                 close_file,
                                                 read_file,
                                                 write_file,
                                                 truncate_file,
                                                 sync_file,
                                                 file_size,
                                                 lock_file,
                                                 unlock_file,
                                                 check_reserved_lock,
                                                 file_control,
                                                 sector_size,
                                                 device_characteristics,
                                                 shm_map,
                                                 shm_lock,
                                                 shm_barrier,
                                                 shm_unmap,
                                                 fetch,
                                                 unfetch};

// A journal is never mapped nor shared through memory: the same methods, of version 1, which SQLite
// never asks for the others.
constexpr sqlite3_io_methods version_one(sqlite3_io_methods methods) {
  methods.iVersion = 1;
  return methods;
}
constexpr sqlite3_io_methods JOURNAL_METHODS = version_one(DATABASE_METHODS);

int open_file(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  // Every other file is the platform layer's own object in the same memory, untouched.
  if ((flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL)) == 0)
    return g_base->xOpen(g_base, name, file, flags, out_flags);
  auto* f = new (file) BufferedFile{};
  // SQLite closes a file whose methods are set even if opening it failed. They stay null until the
  // platform's open has succeeded, so a failed file never reaches close_file.
  f->base.pMethods = nullptr;
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  f->real->pMethods = nullptr;
  // SQLite keeps the name unchanged until the file is closed.
  f->locks.file = name;
  const int rc = g_base->xOpen(g_base, name, f->real, flags, out_flags);
  if (rc != SQLITE_OK) {
    // The platform layer may have set its methods before failing. SQLite cannot see that inner
    // file, so it has to be closed here.
    if (f->real->pMethods != nullptr) f->real->pMethods->xClose(f->real);
    f->~BufferedFile();
    return rc;
  }
  // The full table is offered only when the platform's file has version 3 methods itself, because
  // shm_map, fetch and the others forward to them. A database whose file reports version 2 gets
  // the version 1 table, and SQLite then does without those calls.
  f->base.pMethods =
      (flags & SQLITE_OPEN_MAIN_DB) != 0 && f->real->pMethods->iVersion >= 3 ? &DATABASE_METHODS : &JOURNAL_METHODS;
  return rc;
}

// This and the functions below pass g_base instead of the VFS they are called with: the platform's
// functions may use fields of their own object, such as pAppData, which is cleared in the copy.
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

Status ensure_buffered_files_registered() {
  static std::once_flag once;
  static int rc = SQLITE_OK;
  std::call_once(once, [] {
    // Has to come before the registration below: afterwards the default would be g_vfs itself, and
    // each forwarded call would end up calling itself.
    g_base = sqlite3_vfs_find(nullptr);
    // The forwarders use entries that exist only from version 3 on, such as xSetSystemCall, so an
    // older layer is refused.
    if (g_base == nullptr || g_base->iVersion < 3) {
      rc = SQLITE_ERROR;
      return;
    }
    // The copy keeps what is not replaced below, such as the version and the longest path length.
    g_vfs = *g_base;
    g_vfs.zName = "tamrix-buffered-files";
    g_vfs.pAppData = nullptr;
    g_vfs.pNext = nullptr;
    // The largest of the two objects a file can be: the platform's own, or a buffered one before it.
    g_vfs.szOsFile = static_cast<int>(sizeof(BufferedFile)) + g_base->szOsFile;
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
    rc = sqlite3_vfs_register(&g_vfs, 1);
  });
  // The outcome is static, so calls after the first report the same failure without trying again.
  if (rc != SQLITE_OK) return failure(std::string("could not set up the files' buffers: ") + sqlite3_errstr(rc));
  return {};
}

}  // namespace tamrix::db
