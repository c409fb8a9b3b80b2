// GllJournal: every call the engine gets, one JSON object a line, with the
// thread it came on ("engine" for the engine's own thread, else the kernel
// thread id), so a test can see where the daemon pushed its data from.
//
//   {"ms":12,"thread":"engine","call":"GlctSetReferenceTime","week":"2190"}
//
// Closed when no path is configured; lines are written whole (O_APPEND) and
// calls from several threads do not mix.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

class GllJournal {
 public:
  using Field = std::pair<std::string_view, std::string>;

  ~GllJournal();
  bool open(const std::string& path);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // The thread whose calls are marked "engine".
  void setEngineThread(long tid) { engineTid_ = tid; }
  void record(std::string_view call, std::initializer_list<Field> fields = {});

  static std::string escape(std::string_view text);

 private:
  std::mutex mutex_;
  int fd_ = -1;
  long engineTid_ = 0;
  int64_t startMs_ = 0;
};
