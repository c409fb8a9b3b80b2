// NmeaGpsdSource: gpsd's NMEA watch on its TCP socket. It asks for raw NMEA
// with ?WATCH and keeps the lines that are sentences (gpsd's JSON reports
// are skipped); reconnects when gpsd goes away.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gnssengine/NmeaStreamSource.h"

class NmeaGpsdSource : public NmeaStreamSource {
 public:
  NmeaGpsdSource(std::string host, uint16_t port) : host_(std::move(host)), port_(port) {}
  void service(int64_t nowMs, std::vector<std::string>& lines) override;

 protected:
  int openStream(std::string& why) override;
  const char* label() const override { return "gpsd"; }

 private:
  std::string host_;
  uint16_t port_;
};
