// plat::protectedSqlite: file protection classes for SQLite database files.
//
// SQLite opens files through a "VFS"; this installs one VFS per protection
// class (1 to 3) that wraps the system's default VFS and, when a database
// file is opened, asks plat::Keybag::mayOpen first: a refused open fails with
// SQLITE_AUTH (23) and touches nothing. A database file that the open
// creates is made with mode 0600 (its journal and write-ahead log follow the
// database file's mode), so a protected file is never readable by others.
// Only the main database file is checked; an open connection keeps working
// across a lock.
//
// vfsNameFor registers the VFSes on first use (thread-safe) and returns the
// name to pass to sqlite3_open_v2; null for class 0 and unknown classes (the
// default VFS).
//
//   sqlite3_open_v2(path, &db, flags, plat::protectedSqlite::vfsNameFor(1));
#pragma once

#include <cstdint>

namespace plat::protectedSqlite {

const char* vfsNameFor(uint32_t protectionClass);

// Creates `path` empty with mode 0600 when it does not exist (no symlink is
// followed). True when the file exists afterwards.
bool createPrivateFile(const char* path);

}  // namespace plat::protectedSqlite
