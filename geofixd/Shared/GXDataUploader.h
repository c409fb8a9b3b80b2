// GXDataUploader: posts a buffer to a URL and waits for the answer.
//
// uploadSynchronously blocks the calling thread until the exchange ends (the
// transport's default time-out of 60 s at most); a failure (no response) is
// logged as "Could not upload data". The response itself is not examined.
// Must not be called from the process's reactor thread.
//
//   GXDataUploader::uploadSynchronously("https://logs.example/upload", bytes, size);
#pragma once

#include <cstddef>

class GXDataUploader {
 public:
  static constexpr double kDefaultTimeout = 60.0;
  static void uploadSynchronously(const char* url, const void* data, size_t length);
};
