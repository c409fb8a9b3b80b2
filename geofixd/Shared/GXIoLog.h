// GXIoLog: a fixed-size text log with a kept head and a wrapping tail.
//
// Text printed before mark() is kept for the life of the log; once the buffer
// is full, later text is written again from the mark on, overwriting the
// oldest tail text. Without a mark, a full log takes nothing more. The buffer
// is allocated by the first printf(). No lock: the owner serialises use.
//
//   GXIoLog log(4096);
//   log.printf("session %d\n", id);
//   log.mark();                    // keep the session line
//   log.printf("event %d\n", n);   // wraps after the mark
//   fwrite(log.data(), 1, log.length(), out);
#pragma once

#include <cstdint>

class GXIoLog {
 public:
  explicit GXIoLog(int capacity);
  virtual ~GXIoLog();
  GXIoLog(const GXIoLog&) = delete;
  GXIoLog& operator=(const GXIoLog&) = delete;

  // Nothing to flush: the text lives in memory.
  virtual void flush() {}

  // Formats into the free space (at most space - 1 characters and a
  // terminator); returns the formatted length.
  int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The wrap point becomes the current write position (after the first write).
  void mark();

  const char* data() const { return start_; }
  // The capacity once the log has wrapped after a mark, else the bytes written.
  int length() const;

 private:
  int32_t capacity_;
  bool wrapped_ = false;
  char* start_ = nullptr;
  char* wrapPoint_ = nullptr;
  char* write_ = nullptr;
};
