#include "platform/gnssengine/NmeaSource.h"

#include "platform/gnssengine/GllConfig.h"
#include "platform/gnssengine/NmeaFileSource.h"
#include "platform/gnssengine/NmeaGpsdSource.h"
#include "platform/gnssengine/NmeaSerialSource.h"

std::unique_ptr<NmeaSource> NmeaSource::create(const GllConfig& config) {
  switch (config.source) {
    case GllConfig::Source::kSerial: return std::make_unique<NmeaSerialSource>(config.path, config.baud);
    case GllConfig::Source::kFile: return std::make_unique<NmeaFileSource>(config.path, config.rate);
    case GllConfig::Source::kGpsd: return std::make_unique<NmeaGpsdSource>(config.host, config.port);
    case GllConfig::Source::kNone: break;
  }
  return nullptr;
}
