// The rollback journal written in few calls.
//
// SQLite writes a page into the journal as three calls (its number, its bytes, their checksum) the
// moment the page is first changed, so an edit that renumbers a thousand segments makes thousands of
// small writes, and on a virtual machine every call costs more than its bytes. From the registration
// on, every database the process opens gets a journal that gathers contiguous writes in memory and
// writes them in one call when the journal is synced, read, measured, truncated, closed or has
// grown by 4 MiB. SQLite syncs the journal before it writes any page of the database itself (at
// every commit and when its cache overflows) in every synchronous mode but OFF, which the program
// never sets, so the journal's bytes are in the file before the database changes, as before. The
// database files themselves, write-ahead logs and temporary files are the platform's own, untouched.
//
// Thread-safety: the registration may run on any thread, once; journals belong to their connection.
#pragma once

#include "support/result.hpp"

namespace tamrix::db {

// Makes the buffered journal the default for every later opening; fails only when SQLite's own
// layer cannot be found.
Status ensure_buffered_journal_registered();

}  // namespace tamrix::db
