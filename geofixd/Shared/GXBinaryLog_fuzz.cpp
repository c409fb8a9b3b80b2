// Untrusted bytes (a binary sensor log file) through the record readers: every
// record class tries every offset, and each accepted record prints.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Shared/GXBinaryLog.h"

// The readers are built once, on the first call, and then serve every input. A reader may
// therefore still hold field values from an earlier record when deserialize is called again, and
// an input's outcome must not depend on them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::unique_ptr<GXBinaryLog::BinaryData>> readers = [] {
    std::vector<std::unique_ptr<GXBinaryLog::BinaryData>> r;
    r.push_back(std::make_unique<GXBinaryLog::Accel>());
    r.push_back(std::make_unique<GXBinaryLog::Gyro>());
    r.push_back(std::make_unique<GXBinaryLog::Magnetometer>());
    r.push_back(std::make_unique<GXBinaryLog::Compass>());
    r.push_back(std::make_unique<GXBinaryLog::DeviceMotion>());
    r.push_back(std::make_unique<GXBinaryLog::GyroTemperature>());
    r.push_back(std::make_unique<GXBinaryLog::AccelGps>());
    r.push_back(std::make_unique<GXBinaryLog::GyroGps>());
    r.push_back(std::make_unique<GXBinaryLog::AccelBatch>());
    r.push_back(std::make_unique<GXBinaryLog::AccelQuilletEmu>());
    r.push_back(std::make_unique<GXBinaryLog::CompassAlignment>());
    r.push_back(std::make_unique<GXBinaryLog::GyroBiasAndVariance>());
    r.push_back(std::make_unique<GXBinaryLog::Pressure>());
    r.push_back(std::make_unique<GXBinaryLog::PressureQuilletEmu>());
    r.push_back(std::make_unique<GXBinaryLog::PressureGps>());
    r.push_back(std::make_unique<GXBinaryLog::PressureFiltered>());
    r.push_back(std::make_unique<GXBinaryLog::GyroBiasFit>());
    r.push_back(std::make_unique<GXBinaryLog::GyroDt>());
    r.push_back(std::make_unique<GXBinaryLog::Prox>());
    r.push_back(std::make_unique<GXBinaryLog::MotionStateUpdate>());
    r.push_back(std::make_unique<GXBinaryLog::GyroCompass>());
    r.push_back(std::make_unique<GXBinaryLog::CompassCalibration>());
    return r;
  }();
  // One string takes the text of every accepted record, so toString also runs on a line that
  // already has content.
  std::string line;
  // The bound is size + 1, so the readers also see an offset equal to the size, where no byte is
  // left, and one just past the end. An empty input still tries offsets 0 and 1.
  for (size_t offset = 0; offset <= size + 1; ++offset)
    for (const auto& reader : readers)
      if (reader->deserialize(data, size, offset)) reader->toString(line);
  return 0;
}
