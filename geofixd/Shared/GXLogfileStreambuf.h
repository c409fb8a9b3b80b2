// GX::Log::logfile_streambuf: an output stream buffer that writes straight
// into the text log file of GXLog::instance().
//
// The buffer takes the logger's lock when it is made and keeps it until it is
// destroyed, so everything written through one buffer forms one unbroken
// record: no other record can be written meanwhile (from any thread). On
// destruction the log file is flushed when flush-each-record is on, and the
// log is rotated when it has reached its rotation size. Without an open log
// file everything written is accepted and dropped.
//
// Use one buffer per record, on one thread, and keep its life short:
//   {
//     GX::Log::logfile_streambuf buffer;
//     std::ostream out(&buffer);
//     out << "{\"type\":\"fix\"}\n";
//   }
#pragma once

#include <streambuf>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"

class GXLog;

namespace GX::Log {

class logfile_streambuf : public std::streambuf {
 public:
  logfile_streambuf();
  ~logfile_streambuf() override;
  logfile_streambuf(const logfile_streambuf&) = delete;
  logfile_streambuf& operator=(const logfile_streambuf&) = delete;

 protected:
  // Flushes the log file: -1 when that fails, else 0 (0 without a file).
  int sync() override;
  // Writes the bytes; the full count also when no file is open.
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  // Writes one character (or just returns it without a file).
  int_type overflow(int_type character) override;

 private:
  GXLog* fLog;
  GXMutexGuard fGuard;
};

}  // namespace GX::Log
