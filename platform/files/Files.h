// plat::files: whole-file reads and crash-safe replacement of files.
//
// readAll() reads a regular file into memory in one call. writeAtomically()
// replaces a file so that any reader, in this process or another, sees either
// the old contents or the new ones, never a part: the bytes go to a fresh
// temporary file in the same folder (unique name, created exclusively), are
// flushed to disk, and the temporary is renamed over the target; the folder is
// flushed afterwards so the rename survives a crash. On any failure the
// temporary is removed and the old target is left untouched.
//
// Both run on the caller's thread and keep no state; they are thread-safe.
// Failures are a plat::Status from the errno of the failing step (kNotFound
// for a missing file or folder), its message naming the path and the cause.
//
//   plat::StatusOr<std::vector<uint8_t>> bytes = plat::files::readAll(path);
//   if (!bytes.ok() && bytes.status().code() == plat::StatusCode::kNotFound) { ... }
//   plat::Status written = plat::files::writeAtomically(path, data.data(), data.size(), 0644);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/Status.h"
#include "platform/status/StatusOr.h"

namespace plat::files {

// The whole contents of the file at path. A folder, FIFO, device or other
// non-regular file fails (as EISDIR / EINVAL would) without blocking; one of
// more than maxBytes fails with OUT_OF_RANGE, before it is read whole.
StatusOr<std::vector<uint8_t>> readAll(const std::string& path, size_t maxBytes = SIZE_MAX);

// Opens `relative` (names below `folder`, no leading "/") as open(2) would
// with `flags`, resolving every link and ".." on the way only while it stays
// inside `folder`: what lies outside is never opened, whatever a link in the
// folder points at (the folder's own path may be a link). For files that
// others put in a folder, such as the bundles of client applications. The
// descriptor is close-on-exec; -1 with errno on failure, EXDEV for a way
// that leads out of `folder`.
int openBeneath(const std::string& folder, const std::string& relative, int flags);

// For tests: openBeneath as on a kernel that cannot resolve beneath a
// folder, where no link at all is followed.
void setKernelResolvesBeneathForTesting(bool resolves);

// readAll() of the file `relative` inside `folder`, opened with
// openBeneath; a way out of the folder fails with PERMISSION_DENIED.
StatusOr<std::vector<uint8_t>> readBeneath(const std::string& folder, const std::string& relative,
                                           size_t maxBytes = SIZE_MAX);

// Atomically replaces (or creates) the file at path with length bytes of data.
// The new file gets exactly the permission bits in mode (e.g. 0644), whatever
// the process umask. The folder must exist.
Status writeAtomically(const std::string& path, const void* data, size_t length, unsigned mode);

// Creates the file at path with length bytes of data and exactly `mode`,
// whole or not at all: readers never see it part-written, and a crash leaves
// at most a temporary (see removeLeftoverTemporaries). ALREADY_EXISTS when
// path is there, whoever made it first, and that file is left as it is.
Status createExclusively(const std::string& path, const void* data, size_t length, unsigned mode);

// Appends bytes to a descriptor opened with O_APPEND in one write, so the
// lines of concurrent writers never mix. A write cut short (a full disk) is
// taken back while nothing was appended after it, so the next line does not
// run on from it.
enum class Appended {
  kWhole,
  kNothing,   // the file is as it was: nothing written, or the part taken back
  kCutShort,  // part of the bytes stay at the end (another writer appended after them)
};
Appended appendWhole(int fd, std::string_view bytes);

// Opens (or with O_CREAT makes, with mode less the umask) a plain file for a
// caller that keeps the descriptor, such as a lock or a log in a folder others
// may write to: never through a symbolic link in the file's place, and never
// waiting on a FIFO or device there. Anything but a regular file is refused.
// The descriptor is close-on-exec and blocking; -1 with errno on failure
// (ELOOP for a link, EINVAL for a file that is not regular).
int openPlainFile(const std::string& path, int flags, unsigned mode);

// Whether the path is an item of the cloud document container. This system
// has no cloud document service, so no path is.
bool isUbiquitousItem(const std::string& path);

// How far a file must be protected before readChecked reads it.
enum class Trust {
  kAny,                   // any regular file
  kNotWritableByOthers,   // owned by root or the process's user, not group- or world-writable
  kOwnerOnly,             // owned by root or the process's user, no access for group or others (0600)
};

// The whole contents of a regular file that meets `trust`, read from the
// descriptor that was checked and never through a symbolic link, at most
// maxBytes. NOT_FOUND for a missing file, PERMISSION_DENIED for a file that
// does not meet `trust`, INVALID_ARGUMENT for a non-regular file,
// OUT_OF_RANGE for a larger one; each message names the path.
StatusOr<std::vector<uint8_t>> readChecked(const std::string& path, Trust trust, size_t maxBytes);

// Whether a process running as `reader` may have the daemon read the file at
// path on its behalf: a regular file (opened without blocking and never
// through a symbolic link, checked on that descriptor) of at most maxBytes,
// that `reader` owns or others may read; any such file when `reader` is root.
// NOT_FOUND for a missing file, INVALID_ARGUMENT for a non-regular one,
// OUT_OF_RANGE for a larger one, PERMISSION_DENIED otherwise.
Status checkReadableFor(const std::string& path, unsigned reader, size_t maxBytes);

// The contents of the file at the absolute path, as a process running as
// `reader` could read it: every folder on the way must be one that `reader`
// owns or others may search, and the file one checkReadableFor allows. The
// path is walked one name at a time from descriptors already checked (links
// to folders followed as the reader would, the final name never a link), so
// nothing renamed or swapped afterwards changes what is read. The same codes
// as checkReadableFor; INVALID_ARGUMENT for a relative path.
StatusOr<std::vector<uint8_t>> readFor(const std::string& path, unsigned reader, size_t maxBytes);

// Makes the folder (0700, its parents as needed) when missing, then checks
// with lstat that only this user can reach what goes into it: a folder, not
// a link, owned by the effective user, no access for group or others. A
// folder planted or opened by someone else is refused (PERMISSION_DENIED),
// never used; UNAVAILABLE when it cannot be made. Each message names the path.
Status makePrivateFolder(const std::string& path);

// Removes what writeAtomically leaves beside path when the process dies
// mid-write: regular files named "." + the file name + ".tmp-*" in the same
// folder. For the file's owner, at start and after a failed write, when no
// other write of the same file is under way. Returns how many it removed.
size_t removeLeftoverTemporaries(const std::string& path);

}  // namespace plat::files
