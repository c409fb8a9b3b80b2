#include "geofixd/Daemon/Providers/Location/NMEA/GXNmeaLocationProvider.h"

#include "geofixd/Daemon/IO/GXDataSourceSerial.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXLogInterface.h"

std::unique_ptr<GXNmeaLocationProvider> GXNmeaLocationProvider::createFromSettings(GXIoManager* manager) {
  std::string device;
  if (!GXDaemonSettings::instance()->get("NmeaDeviceName", device, -1) || device.empty()) return nullptr;
  return std::make_unique<GXNmeaLocationProvider>(device, manager);
}

GXNmeaLocationProvider::GXNmeaLocationProvider(const std::string& device, GXIoManager* manager) {
  // Held until the source is ours: an open on the watch thread waits for it.
  std::lock_guard<std::mutex> guard(fMutex);
  fSource = std::make_unique<GXDataSourceSerial>(this, device, kBufferSize, manager);
}

GXNmeaLocationProvider::~GXNmeaLocationProvider() { shutdown(); }

void GXNmeaLocationProvider::shutdown() {
  std::unique_ptr<GXDataSourceSerial> source;
  {
    std::lock_guard<std::mutex> guard(fMutex);
    source = std::move(fSource);
  }
  if (!source) return;
  source->stop();
  source.reset();
}

GXDataSource::State GXNmeaLocationProvider::sourceState() {
  std::lock_guard<std::mutex> guard(fMutex);
  return fSource ? fSource->getState() : GXDataSource::kUnknown;
}

uint64_t GXNmeaLocationProvider::sentenceCount() {
  std::lock_guard<std::mutex> guard(fMutex);
  return fSentences;
}

int32_t GXNmeaLocationProvider::sourceOpened() {
  std::lock_guard<std::mutex> guard(fMutex);
  if (fSource) fSource->start();
  return 0;
}

int32_t GXNmeaLocationProvider::sourceClosed() {
  std::lock_guard<std::mutex> guard(fMutex);
  GXLOG("Generic", kGXLogWarning, "data source closed\n");
  return 0;
}

int32_t GXNmeaLocationProvider::handleReadData(const uint8_t* bytes, int32_t count) {
  std::lock_guard<std::mutex> guard(fMutex);
  int32_t taken = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (bytes[i] != '\n') continue;
    ++fSentences;
    taken = i + 1;
  }
  return taken;
}

int32_t GXNmeaLocationProvider::getWriteData(uint8_t*, int32_t) { return 0; }
