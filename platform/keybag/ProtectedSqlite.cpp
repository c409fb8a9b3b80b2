/*
 * Puts a thin SQLite VFS per protection class over the default one. Opening a main database asks
 * Keybag::mayOpen and creates a missing file privately before SQLite can; everything else is
 * passed to the base VFS. vfsNameFor registers the wrappers once and hands out the name that
 * selects one in sqlite3_open_v2.
 */
#include "platform/keybag/ProtectedSqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/keybag/Keybag.h"

namespace plat::protectedSqlite {

namespace {

// SQLite hands callbacks only the inner vfs; its pAppData points back to this struct, which holds
// the base and the class. The name lives here because zName is a bare pointer that must stay valid
// while registered.
struct ClassVfs {
  sqlite3_vfs vfs{};
  sqlite3_vfs* base = nullptr;
  uint32_t protectionClass = 0;
  char name[32] = {};
};

// Static storage, because SQLite keeps pointers to registered VFSes. Slot 0 is class 1, slot 2 is
// class 3.
ClassVfs gVfs[3];

sqlite3_vfs* baseOf(sqlite3_vfs* vfs) { return static_cast<ClassVfs*>(vfs->pAppData)->base; }

int xOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  auto* self = static_cast<ClassVfs*>(vfs->pAppData);
  // Temporary files may come without a name, and journals and logs carry other flags, so these go
  // straight to the base.
  if (name != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0) {
    struct stat info {};
    const bool exists = ::lstat(name, &info) == 0;
    if (!Keybag::mayOpen(self->protectionClass, exists)) {
      // A null pMethods tells SQLite there is no open file, so it will not call xClose on it.
      file->pMethods = nullptr;
      return SQLITE_AUTH;
    }
    // Made here, empty, so that SQLite (and its journal and log, which copy
    // the database file's mode) never creates it with the default 0644.
    if (!exists && (flags & SQLITE_OPEN_CREATE) != 0) createPrivateFile(name);
  }
  // The base gets its own pointer, not the wrapper's, because it looks for its own data in
  // pAppData.
  return self->base->xOpen(self->base, name, file, flags, outFlags);
}
int xDelete(sqlite3_vfs* vfs, const char* name, int syncDir) { return baseOf(vfs)->xDelete(baseOf(vfs), name, syncDir); }
int xAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return baseOf(vfs)->xAccess(baseOf(vfs), name, flags, out);
}
int xFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return baseOf(vfs)->xFullPathname(baseOf(vfs), name, size, out);
}
void* xDlOpen(sqlite3_vfs* vfs, const char* name) { return baseOf(vfs)->xDlOpen(baseOf(vfs), name); }
void xDlError(sqlite3_vfs* vfs, int size, char* out) { baseOf(vfs)->xDlError(baseOf(vfs), size, out); }
void (*xDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return baseOf(vfs)->xDlSym(baseOf(vfs), handle, symbol);
}
void xDlClose(sqlite3_vfs* vfs, void* handle) { baseOf(vfs)->xDlClose(baseOf(vfs), handle); }
int xRandomness(sqlite3_vfs* vfs, int size, char* out) { return baseOf(vfs)->xRandomness(baseOf(vfs), size, out); }
int xSleep(sqlite3_vfs* vfs, int microseconds) { return baseOf(vfs)->xSleep(baseOf(vfs), microseconds); }
int xCurrentTime(sqlite3_vfs* vfs, double* out) { return baseOf(vfs)->xCurrentTime(baseOf(vfs), out); }
int xGetLastError(sqlite3_vfs* vfs, int size, char* out) {
  return baseOf(vfs)->xGetLastError ? baseOf(vfs)->xGetLastError(baseOf(vfs), size, out) : 0;
}
int xCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  return baseOf(vfs)->xCurrentTimeInt64(baseOf(vfs), out);
}

bool registerAll() {
  sqlite3_initialize();
  sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
  // Version 2 is where xCurrentTimeInt64 begins, and the wrapper forwards to it without a null
  // check.
  if (base == nullptr || base->iVersion < 2) return false;
  for (uint32_t i = 0; i < 3; ++i) {
    ClassVfs& c = gVfs[i];
    c.base = base;
    c.protectionClass = i + 1;
    std::snprintf(c.name, sizeof(c.name), "gx-protection-%u", static_cast<unsigned>(i + 1));
    c.vfs.iVersion = 2;
    // The base lays its own file object in the memory SQLite allocates by this size, so the two
    // must agree.
    c.vfs.szOsFile = base->szOsFile;
    c.vfs.mxPathname = base->mxPathname;
    c.vfs.zName = c.name;
    c.vfs.pAppData = &c;
    c.vfs.xOpen = xOpen;
    c.vfs.xDelete = xDelete;
    c.vfs.xAccess = xAccess;
    c.vfs.xFullPathname = xFullPathname;
    c.vfs.xDlOpen = xDlOpen;
    c.vfs.xDlError = xDlError;
    c.vfs.xDlSym = xDlSym;
    c.vfs.xDlClose = xDlClose;
    c.vfs.xRandomness = xRandomness;
    c.vfs.xSleep = xSleep;
    c.vfs.xCurrentTime = xCurrentTime;
    c.vfs.xGetLastError = xGetLastError;
    c.vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
    // 0 keeps the default VFS as it is, so opens without a VFS name are not affected.
    if (sqlite3_vfs_register(&c.vfs, 0) != SQLITE_OK) return false;
  }
  return true;
}

}  // namespace

const char* vfsNameFor(uint32_t protectionClass) {
  static std::once_flag once;
  static bool registered = false;
  // Runs once per process: a failed registration is not tried again, and every class then gets
  // null.
  std::call_once(once, [] { registered = registerAll(); });
  if (!registered || protectionClass < 1 || protectionClass > 3) return nullptr;
  return gVfs[protectionClass - 1].name;
}

bool createPrivateFile(const char* path) {
  // O_EXCL makes an entry already there, symlinks included, fail with EEXIST; it is left as it is,
  // mode included.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // The umask may only narrow 0600; make sure it is exactly that.
    ::fchmod(fd, 0600);
    ::close(fd);
    return true;
  }
  if (errno != EEXIST) return false;
  struct stat info {};
  return ::lstat(path, &info) == 0;
}

}  // namespace plat::protectedSqlite
