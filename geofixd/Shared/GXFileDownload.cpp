#include "geofixd/Shared/GXFileDownload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "geofixd/Shared/GXCommonFiles.h"
#include "geofixd/Shared/GXLogInterface.h"

GXFileDownload::GXFileDownload(std::shared_ptr<GXSilo> silo, CompletionCallback callback, void* context)
    : silo_(std::move(silo)), callback_(callback), context_(context) {}

GXFileDownload::~GXFileDownload() { closeFile(); }

bool GXFileDownload::openFile(const char* path) {
  if (file_ != nullptr) closeFile();
  file_ = std::fopen(path, "w");
  if (file_ == nullptr) {
    GXLOG_ERROR("could not open %s for writing, errno %d\n", path, errno);
    return false;
  }
  bodySizeBytes_ = 0;
  // Not-caching on Linux: the written pages are dropped from the page cache.
  if (posix_fadvise(fileno(file_), 0, 0, POSIX_FADV_DONTNEED) != 0) {
    GXLOG_ERROR("Failed to make %s NON CACHING\n", path);
  }
  return true;
}

bool GXFileDownload::writeFile(const uint8_t* data, int32_t length) {
  if (file_ == nullptr) {
    GXLOG_ERROR("no file opened for writing\n");
    return false;
  }
  if (length < 0) return false;
  size_t written = std::fwrite(data, 1, static_cast<size_t>(length), file_);
  if (written == static_cast<size_t>(length)) {
    bodySizeBytes_ += static_cast<uint64_t>(length);
    return true;
  }
  int error = std::ferror(file_);
  std::clearerr(file_);
  GXLOG_ERROR("wrote only %zu bytes of %d total iError (%d)\n", written, length, error);
  return false;
}

bool GXFileDownload::closeFile() {
  if (file_ == nullptr) return true;
  // The stream's last buffered bytes reach the file here: a failure now (a
  // full disk) leaves the file without its end.
  const bool closed = std::fclose(file_) == 0;
  const int error = errno;
  file_ = nullptr;
  if (!closed) GXLOG_ERROR("could not finish writing the file, errno %d\n", error);
  return closed;
}

void GXFileDownload::downloaded(bool success) {
  GXLOG("Generic", kGXLogStatus, "HTTP: downloaded, success, %d\n", success ? 1 : 0);
  // A file that lost its end is no download, whatever the server sent. Its
  // users rename it over the data they had: only a sync tells whether the
  // disk kept it (a write-back it refused shows nowhere else).
  const bool synced = !success || syncFile();
  const bool closed = closeFile();
  if (callback_ != nullptr) callback_(this, success && synced && closed, context_);
}

bool GXFileDownload::syncFile() {
  if (file_ == nullptr) return true;
  if (GXCommonSyncFile(file_)) return true;
  GXLOG_ERROR("could not finish writing the file, errno %d\n", errno);
  return false;
}
