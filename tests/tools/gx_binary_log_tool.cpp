// Drives the binary sensor log for the process-level format test: sets up
// logging as the daemon does, then, while the "SENSOR" category is enabled,
// writes one record of every type followed by `count` numbered Accel records
// (argument 1, default 10). The pending bytes reach the file at exit.
#include <cstdlib>

#include "geofixd/Daemon/Core/GXDaemonLogging.h"
#include "geofixd/Shared/GXBinaryLog.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

// Writes fixed values, with time rising from one record to the next (10.5 for the first, 39 for
// the last), so a decoded record can be matched to its block here. A changed value, or a block
// moved or added, changes what a reader of the log has to expect.
void writeEveryType(GXBinaryLog& log) {
  GXBinaryLog::Gyro gyro;
  gyro.time = 10.5;
  gyro.timestamp = 11.25;
  // These fractions are exact in binary floating point, so they can be compared for equality after
  // decoding.
  gyro.x = 0.5f;
  gyro.y = -0.25f;
  gyro.z = 2.f;
  gyro.subType = -7;
  gyro.sampleNum = 2;
  // The two flags differ, so swapping them would show.
  gyro.triggerEnabled = false;
  gyro.triggerOn = true;
  log.write(gyro);

  GXBinaryLog::Compass compass;
  compass.time = 12;
  compass.timestamp = 13;
  compass.magneticHeading = 90;
  compass.trueHeading = 91;
  compass.accuracy = 5;
  compass.magneticFieldX = 1;
  compass.magneticFieldY = 2;
  compass.magneticFieldZ = 3;
  compass.biasX = 4;
  compass.biasY = 5;
  compass.biasZ = 6;
  compass.level = -3;
  compass.magnitude = 7;
  compass.inclination = 8;
  compass.horizontal = 9;
  log.write(compass);

  GXBinaryLog::DeviceMotion motion;
  motion.time = 14;
  motion.timestamp = 15;
  // Four halves make a unit quaternion: 4 * 0.25 = 1.
  motion.quaternionX = 0.5;
  motion.quaternionY = 0.5;
  motion.quaternionZ = 0.5;
  motion.quaternionW = 0.5;
  motion.userAccelX = 1;
  motion.userAccelY = 2;
  motion.userAccelZ = 3;
  motion.rotationRateX = 4;
  motion.rotationRateY = 5;
  motion.rotationRateZ = 6;
  motion.magneticFieldX = 7;
  motion.magneticFieldY = 8;
  motion.magneticFieldZ = 9;
  motion.magneticFieldCalibrationLevel = 2;
  motion.doingBiasEstimation = true;
  motion.doingYawCorrection = false;
  log.write(motion);

  GXBinaryLog::GyroTemperature temperature;
  temperature.time = 16;
  temperature.temperature = 36.5f;
  log.write(temperature);

  GXBinaryLog::AccelBatch batch;
  batch.time = 17;
  batch.timestamp = 18;
  batch.x = 1;
  batch.y = 2;
  batch.z = 3;
  batch.batch = 42;
  log.write(batch);

  GXBinaryLog::AccelQuilletEmu emu;
  emu.time = 19;
  emu.timestamp = 20;
  emu.x = 1;
  emu.y = 1;
  emu.z = 1;
  log.write(emu);

  GXBinaryLog::CompassAlignment alignment;
  alignment.time = 21;
  alignment.timestamp = 22;
  alignment.compassJustAlignedToStableField = 1;
  log.write(alignment);

  GXBinaryLog::GyroBiasAndVariance bias;
  bias.time = 23;
  bias.biasX = 1;
  bias.biasY = 2;
  bias.biasZ = 3;
  bias.varianceX = 4;
  bias.varianceY = 5;
  bias.varianceZ = 6;
  bias.doingBiasEstimation = 1;
  log.write(bias);

  GXBinaryLog::Pressure pressure;
  pressure.time = 24;
  pressure.timestamp = 25;
  pressure.pressure = 101.25f;
  pressure.temperature = 20.5f;
  log.write(pressure);
  GXBinaryLog::PressureQuilletEmu pressureEmu;
  // Only the time is set for this record and the next; any other field goes out as its declaration
  // leaves it.
  pressureEmu.time = 26;
  log.write(pressureEmu);
  GXBinaryLog::PressureFiltered filtered;
  filtered.time = 27;
  log.write(filtered);

  GXBinaryLog::GyroBiasFit fit;
  fit.time = 28;
  fit.slopeX = 1;
  fit.slopeY = 2;
  fit.slopeZ = 3;
  fit.interceptX = 4;
  fit.interceptY = 5;
  fit.interceptZ = 6;
  fit.lastMiniCal = 7;
  log.write(fit);

  GXBinaryLog::GyroDt dt;
  dt.time = 29;
  // Unlike the other fractions, 0.01 has no exact float form, so a decoded value matches 0.01f but
  // not the double 0.01.
  dt.dt = 0.01f;
  log.write(dt);

  GXBinaryLog::Prox prox;
  prox.time = 30;
  prox.timestamp = 31;
  // Binary 101: bits 0 and 2 are set and bit 1 is clear.
  prox.detectionMask = 5;
  log.write(prox);

  GXBinaryLog::MotionStateUpdate state;
  state.time = 32;
  state.motion = 4;
  state.conf = 2;
  state.mounted = 1;
  state.mountedConf = 3;
  state.exitState = 4;
  state.turn = 5;
  state.isVehicular = 0;
  state.isMoving = 1;
  state.seq = 77;
  state.startTime = 33.5;
  state.timestamp = 34.5;
  // Each byte is different, so the byte order can be read off the file: little-endian storage
  // starts with 08 and ends with 01.
  state.startTimeUL = 0x0102030405060708ull;
  // This is 2^64 - 2. Read as signed it would turn into -2, and passing it through a double would
  // round it to 2^64, so either mistake is visible.
  state.nowUL = 0xfffffffffffffffeull;
  state.caltype = 6;
  state.vm = 1.5f;
  state.standing = 1;
  state.machinefrequency = 2;
  state.strokefrequency = 3;
  state.strokeAmplitude = 4;
  state.strokepower = 5;
  log.write(state);

  GXBinaryLog::GyroCompass gyroCompass;
  gyroCompass.time = 35;
  gyroCompass.timestamp = 36;
  gyroCompass.attitudeX = 0;
  gyroCompass.attitudeY = 0;
  gyroCompass.attitudeZ = 0;
  gyroCompass.attitudeW = 1;
  gyroCompass.heading = 180;
  gyroCompass.trueheading = 181;
  gyroCompass.accuracy = 10;
  gyroCompass.uncalibratedX = 1;
  gyroCompass.uncalibratedY = 2;
  gyroCompass.uncalibratedZ = 3;
  gyroCompass.level = 1;
  log.write(gyroCompass);

  GXBinaryLog::CompassCalibration calibration;
  calibration.time = 37;
  calibration.timestamp = 38;
  calibration.biasX = 1;
  calibration.biasY = 2;
  calibration.biasZ = 3;
  calibration.scaleX = 4;
  calibration.scaleY = 5;
  calibration.scaleZ = 6;
  calibration.quality = 7;
  calibration.cost = 8;
  calibration.coverage = 9;
  calibration.earthDiffRatio = 10;
  log.write(calibration);

  GXBinaryLog::Magnetometer magnetometer;
  magnetometer.time = 39;
  magnetometer.timestamp = 40;
  magnetometer.x = -1;
  magnetometer.y = -2;
  magnetometer.z = -3;
  log.write(magnetometer);
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number; with zero or a negative count the loop below
  // writes no Accel records.
  const int count = argc > 1 ? std::atoi(argv[1]) : 10;
  GXDaemonSetUpLogging();
  // With the category disabled the tool still exits with 0, so the exit status alone does not tell
  // whether records were written.
  if (!GXLogIsEnabled("SENSOR", kGXLogStatus)) return 0;
  GXBinaryLog& log = *GXBinaryLog::instance();
  writeEveryType(log);
  for (int i = 0; i < count; ++i) {
    // Every field follows from i, so a lost or reordered record can be spotted: i = 3 gives time
    // 1003, timestamp 1.5, x 3, y 6 and z -3. The floats stay exact up to i = 16777216.
    GXBinaryLog::Accel accel;
    accel.time = 1000 + i;
    accel.timestamp = i * 0.5;
    accel.x = static_cast<float>(i);
    accel.y = static_cast<float>(2 * i);
    // The negation comes after the conversion to float, so record 0 holds -0.0, which equals 0 but
    // has its sign bit set in the file.
    accel.z = -static_cast<float>(i);
    log.write(accel);
  }
  // There is no explicit flush, so the process has to end by a normal return; _exit or abort would
  // skip the exit-time work that the pending bytes depend on.
  return 0;
}
