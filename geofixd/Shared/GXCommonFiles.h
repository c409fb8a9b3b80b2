// GXCommon file utilities: free functions over paths (UTF-8 C strings). They
// keep no state, run synchronously on the calling thread, may be called from
// any thread, and report the outcome by their result; failures are reported
// through the error convention of GXLogInterface.h. Two calls on the same
// paths at the same time are the callers' concern. Partially written targets
// are left in place for the caller to delete or overwrite. A copy, compression
// or decompression succeeds only once its target is synced to disk.
//
// Times are the platform's reference time (Unix time - 978307200).
//
//   GXCommonCreateDirectoryPath("/var/mobile/Library/Caches/geofixd/logs/", getuid(), getgid());
//   if (GXCommonBzipFileInTransaction(rotated, compressed)) GXCommonDeleteFile(rotated);
//   GXCommonGzipDecompressFile(download, tile);   // gzip-framed or plain input
//   GXCommonWriteBinaryImages(logFile);
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// True when the path can be examined (stat succeeds).
bool GXCommonFileExists(const char* path);
// Removes the file.
bool GXCommonDeleteFile(const char* path);
// Removes an empty directory.
bool GXCommonRemoveDirectory(const char* path);
// Renames or moves the file, replacing the target.
bool GXCommonRenameFile(const char* from, const char* to);
// Gives the path itself (a symbolic link is not followed) the owner and group
// of the configured platform user "mobile". The platform result code: 0 on
// success, -1 with errno set otherwise (ENOENT when the user is unknown).
int GXCommonSetMobileOwner(const char* path);
// The file's size (opened for reading, sought to its end); 0 when it cannot
// be opened.
size_t GXCommonGetFileSize(const char* path);
// The size of the open file; its position is left where it was. -1 when the
// position cannot be read, -2 when it cannot be sought to its end, -3 when the
// position cannot be restored (each reported as an error).
int64_t GXCommonGetFileSizeFd(int fd);
// False when the path cannot be examined; else true and, when `time` is given,
// the modification time (with its fractional part).
bool GXCommonGetFileModificationTime(const char* path, double* time);
// Writes all `length` bytes, continuing after partial writes; false as soon as
// a write fails.
bool GXCommonWriteAll(int fd, const void* bytes, size_t length);
// Writes out the stream's buffered bytes and syncs its file: false when the
// disk did not take every byte (a full disk, or a write-back it refused, which
// only the sync tells). A file that has no sync (a device) counts as synced.
bool GXCommonSyncFile(FILE* file);
// Opens `path` for reading only when it is a plain file, never through a last
// link when `noFollow`: a FIFO or a device planted in its place is refused
// without blocking (errno EINVAL). -1 on failure; `info` (when given) receives
// the file's status.
int GXCommonOpenPlainFile(const char* path, bool noFollow, struct stat* info = nullptr);

// Plain copy in 1024-byte chunks: 1 on success, 0 on failure (reported).
int GXCommonCopyFile(const char* source, const char* target);
// Copy into a bzip2 stream (100,000-byte blocks): 1 only when the whole source
// was read and the stream written and closed without error, else 0.
int GXCommonBzipFile(const char* source, const char* target);
// GXCommonBzipFile inside a platform transaction named after the target.
bool GXCommonBzipFileInTransaction(const char* source, const char* target);
// Decompresses a gzip-framed source into the target; a source that is not
// gzip-framed is copied unchanged. An empty result is a success. A source that
// cannot be examined fails without touching the target. Logs a "STATUS" line
// before and after. Output beyond `maxOutputBytes` fails the call (reported)
// and stops the decompression there, with errno EFBIG: a small download cannot
// fill the disk.
constexpr uint64_t kGXGzipNoOutputLimit = UINT64_MAX;
bool GXCommonGzipDecompressFile(const char* source, const char* target,
                                uint64_t maxOutputBytes = kGXGzipNoOutputLimit);
// Fills each given out argument: status-change, modification and access times
// in whole seconds of reference time, and the size. False (with a "WARNING"
// record and the outputs untouched) when the path cannot be examined.
bool GXCommonGetFileTimestamps(const char* path, double* changeTime, double* modificationTime,
                               double* accessTime, int64_t* size);
// Sets the access and modification times to now; whether that succeeded.
bool GXCommonTouchMTimestamp(const char* path);
// Logs the path's state and removes it when it exists ("TILE:" records).
void GXCommonDeleteFileIfExists(const char* path);

// Creates every missing directory along `path` that is followed by a "/" (so
// a path to a file creates the file's directories, and a directory path must
// end with "/" for its last component to be created). A created directory gets
// owner `uid` and group `gid` (a symbolic link is not followed) and mode 0700;
// existing directories are left as they are. False when a directory cannot be
// created or when the path is longer than 1023 characters (then nothing is
// created).
bool GXCommonCreateDirectoryPath(const char* path, uid_t uid, gid_t gid);

// Writes "Binary Images:" and one line per code image loaded in the process,
// ordered by load address: address, size figure, short name, processor word,
// build identifier and full path.
void GXCommonWriteBinaryImages(FILE* stream);
