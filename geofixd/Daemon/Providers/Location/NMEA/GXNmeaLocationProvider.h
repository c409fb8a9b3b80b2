// GXNmeaLocationProvider: the location provider over a serial device that
// streams NMEA sentences, named by the setting "NmeaDeviceName".
//
// So far the least of it: it owns the device's serial source (a 256-byte
// buffer, opened and read by the IO manager's threads) and is its listener:
// it starts the source when it opens, takes the sentences whole (their
// parsing into fixes and the provider's clients come with the provider
// itself), never writes, logs the source's closing, and stops the source when
// it shuts down.
//
// Contract: the listener operations run on the IO manager's threads under the
// provider's lock; shutdown (also from the destructor) stops and destroys the
// source outside that lock, so an IO thread inside the provider can finish.
//
//   auto provider = GXNmeaLocationProvider::createFromSettings();  // null without a device
//   ...
//   provider->shutdown();
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "geofixd/Daemon/IO/GXDataSource.h"

class GXDataSourceSerial;
class GXIoManager;

class GXNmeaLocationProvider : public GXDataSource::Listener {
 public:
  static constexpr uint32_t kBufferSize = 256;

  // From "NmeaDeviceName" in the daemon settings; null when it is not set.
  static std::unique_ptr<GXNmeaLocationProvider> createFromSettings(GXIoManager* manager = nullptr);
  GXNmeaLocationProvider(const std::string& device, GXIoManager* manager = nullptr);
  ~GXNmeaLocationProvider() override;

  void shutdown();
  // The state of the source (kUnknown once shut down).
  GXDataSource::State sourceState();
  // Whole sentences taken from the device so far.
  uint64_t sentenceCount();

  int32_t sourceOpened() override;
  int32_t sourceClosed() override;
  int32_t handleReadData(const uint8_t* bytes, int32_t count) override;
  int32_t getWriteData(uint8_t* buffer, int32_t capacity) override;

 private:
  std::mutex fMutex;
  std::unique_ptr<GXDataSourceSerial> fSource;
  uint64_t fSentences = 0;
};
