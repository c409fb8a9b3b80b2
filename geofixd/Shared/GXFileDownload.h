// GXFileDownload: the download of one remote resource into one local file,
// owned by its user and used in the user's silo, one transfer at a time.
// Each transfer that was started and then ends reports once through the
// completion callback (success or failure); cancel() and a download() that
// fails to start never reach it. The body goes straight to the file, chunk
// by chunk; nothing of it is kept in memory and there is no size limit. A
// transfer succeeds only once its file is written out and synced to disk.
//
// GXFileDownloadHttp is the one implementation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class GXSilo;

class GXFileDownload {
 public:
  using CompletionCallback = void (*)(GXFileDownload* download, bool success, void* context);

  GXFileDownload(std::shared_ptr<GXSilo> silo, CompletionCallback callback, void* context);

  // Virtual operations, in table order.
  virtual ~GXFileDownload();
  virtual bool download(const char* url, const char* localPath, double timeout) = 0;
  virtual void cancel() = 0;
  virtual bool getInfoField(const std::string& name, std::string& value) = 0;
  virtual bool getResponseDate(double& absoluteTime) = 0;
  virtual bool openFile(const char* path);
  virtual bool writeFile(const uint8_t* data, int32_t length);
  // False when the stream's buffered bytes could not be written out.
  virtual bool closeFile();
  virtual void downloaded(bool success);

  // The field of the last response; false when it is absent.
  bool getInfoField(const char* name, std::string& value) { return getInfoField(std::string(name), value); }

  void setCompletion(CompletionCallback callback, void* context) {
    callback_ = callback;
    context_ = context;
  }
  const std::shared_ptr<GXSilo>& silo() const { return silo_; }
  uint64_t bodySizeBytes() const { return bodySizeBytes_; }
  bool isFileOpen() const { return file_ != nullptr; }

  bool isAllowCellular = true;
  // What the log shows for the next download's URL, when the URL carries a
  // secret; empty: the URL itself. The download clears it.
  std::string loggedUrl;

 protected:
  // Writes the file's buffered bytes and syncs it; false, logged, when the
  // disk did not take them.
  bool syncFile();

  std::shared_ptr<GXSilo> silo_;
  FILE* file_ = nullptr;
  uint64_t bodySizeBytes_ = 0;
  CompletionCallback callback_;
  void* context_;
};
