// GXCommon file utilities: free functions over paths (UTF-8 C strings). They
// keep no state, run synchronously on the calling thread, may be called from
// any thread, and report the outcome by their result; failures are reported
// through the error convention of GXLogInterface.h.
//
//   GXCommonCreateDirectoryPath("/var/mobile/Library/Caches/geofixd/logs/", getuid(), getgid());
//   GXCommonWriteBinaryImages(logFile);
#pragma once

#include <sys/types.h>

#include <cstdio>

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
