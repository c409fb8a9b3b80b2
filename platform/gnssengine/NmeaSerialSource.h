// NmeaSerialSource: a serial device or pty, opened raw and exclusive
// (TIOCEXCL) at the configured baud rate; reopened when it closes.
#pragma once

#include <string>

#include "platform/gnssengine/NmeaStreamSource.h"

class NmeaSerialSource : public NmeaStreamSource {
 public:
  NmeaSerialSource(std::string path, unsigned baud) : path_(std::move(path)), baud_(baud) {}

 protected:
  int openStream(std::string& why) override;
  const char* label() const override { return "serial"; }

 private:
  std::string path_;
  unsigned baud_;
};
