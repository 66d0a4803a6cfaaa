// Database files and their rollback journals written in few calls.
//
// SQLite writes a page into the journal as three calls (its number, its bytes, their checksum) the
// moment the page is first changed, and each changed page into the database as one call at the
// commit, so an edit that renumbers a thousand segments makes thousands of small writes, and on a
// virtual machine every call costs more than its bytes. From the registration on, every database
// the process opens, and its journal, gathers contiguous writes in memory and writes them in one
// call when the file is synced, read, mapped, measured, truncated, unlocked or closed, or when
// 64 KiB have gathered. Nothing reaches the disk later than before: only a sync does that, and every
// sync first writes what was gathered. Nor out of order: SQLite syncs the journal before it writes
// any page of the database (at every commit and when its cache overflows) in every synchronous mode
// but OFF, which the program never sets, and another connection only reads the database once the
// writer has unlocked it. Write-ahead logs and temporary files are the platform's own, untouched.
//
// Being the one layer that sees every lock call SQLite makes on a database file, it also tells the
// lock watch (lock_watch.hpp) each lock taken and let go.
//
// Thread-safety: the registration may run on any thread, once; files belong to their connection.
#pragma once

#include "support/result.hpp"

namespace tamrix::db {

// Makes the buffered files the default for every later opening; fails only when SQLite's own layer
// cannot be found.
Status ensure_buffered_files_registered();

}  // namespace tamrix::db
