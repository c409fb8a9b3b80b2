// GXLog file helpers: the names, folder walks and dump-file handling that the
// text log and the binary sensor log share for rotation and dumps.
//
// Dated names are folder + "/" + base + "_" + local date "yyyy-MM-dd_HH-mm-ss"
// + extension. Dump files go into folders that the platform user "mobile"
// owns, so they are created exclusively without following links, mode 0600,
// and then given to that user; an existing name is never replaced: a numbered
// name ("..._HH-mm-ss_01.log") is taken instead.
//
// Every function runs on the caller's thread, keeps no state and is
// thread-safe.
//
//   std::string rotated = GXLogMakeDatedPath(folder, "geofixd", ".log", now);
//   GXEnumerateDirectory(folder, [](const std::string& name) { ...; return true; });
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// The local date and time of a reference time as "yyyy-MM-dd_HH-mm-ss".
std::string GXLogFormatFileDate(double date);
// folder + "/" + base + "_" + GXLogFormatFileDate(date) + extension; with a
// sequence above 0, "_NN" (two digits at least) follows the date.
std::string GXLogMakeDatedPath(const std::string& folder, const std::string& base, const std::string& extension,
                               double date, int sequence = 0);

// The name begins with the prefix (an empty prefix matches) / ends with the suffix.
bool GXLogHasPrefix(const std::string& name, const std::string& prefix);
bool GXLogHasSuffix(const std::string& name, const std::string& suffix);

// Calls `callback` with each entry name of the folder ("." and ".." left out)
// from the last to the first in ascending name order, so dated names come
// newest first; stops early when it returns false. Nothing when the folder
// cannot be listed.
void GXEnumerateDirectory(const std::string& folder, const std::function<bool(const std::string& name)>& callback);
// The same listing walked the other way, first to last: the two always give
// one folder's names in opposite orders. Linux lists a folder in no stable
// order, so the listing both walk is the names in ascending order.
void GXEnumerateDirectoryInOrder(const std::string& folder,
                                 const std::function<bool(const std::string& name)>& callback);

// The current reference time.
double GXLogNow();

// Creates a new dump file at the dated name (numbered when the name is taken),
// exclusively, without following a link, mode 0600, owned by the platform
// user "mobile" when `mobileOwner`. The open descriptor, or -1 (errno set);
// `path` receives the name used.
int GXLogCreateDumpFile(const std::string& folder, const std::string& base, const std::string& extension,
                        double date, bool mobileOwner, std::string& path);
// Moves `from` to the dated name (numbered when taken) without replacing
// anything; gives it to "mobile" when `mobileOwner`. False when it could not
// be moved; `path` receives the destination tried last.
bool GXLogMoveToDatedPath(const std::string& from, const std::string& folder, const std::string& base,
                          const std::string& extension, double date, bool mobileOwner, std::string& path);
// Moves `from` to `to` only when `to` does not exist (a link at `to` is not
// followed nor replaced).
bool GXLogRenameNoReplace(const std::string& from, const std::string& to);
// Copies `source` to a file created exclusively at `target` (an existing
// entry there, link or file, is removed first and never followed), mode 0600,
// owned by "mobile" when `mobileOwner`. Only a plain file of at most
// `maxBytes` is copied: a source that is a link, a FIFO or any other kind, or
// a larger one, fails the copy without blocking.
bool GXLogCopyToNewFile(const std::string& source, const std::string& target, bool mobileOwner,
                        uint64_t maxBytes = UINT64_MAX);
// Creates the folder (and its parents) owned by "mobile" when `mobileOwner`,
// else by the process; whether it exists afterwards.
bool GXLogMakeDumpFolder(const std::string& folder, bool mobileOwner);
// Opens (or creates, mode 0600) the log file at `path` for appending, as a
// stdio stream in mode `mode` ("a" or "ab"). Only a plain file with no other
// name and owned by `owner` is kept: a link there is not followed (the
// records would go into someone else's file) and a FIFO does not block the
// open. nullptr (errno set) otherwise.
FILE* GXLogOpenAppendFile(const std::string& path, uid_t owner, const char* mode);
