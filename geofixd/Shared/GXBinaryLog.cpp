#include "geofixd/Shared/GXBinaryLog.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Quillet/MVOQuaternion.h"
#include "geofixd/Shared/GXCommonFiles.h"
#include "geofixd/Shared/GXLogFiles.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/syslog/Syslog.h"

namespace {

constexpr const char* kFilePrefix = "geofixdSensors";
constexpr const char* kFileExtension = ".bin";

GXBinaryLog* gInstance = nullptr;

void noticeSyslog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void noticeSyslog(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return;
  plat::syslog::write(plat::syslog::kNotice,
                      std::string_view(text, std::min(static_cast<size_t>(length), sizeof text - 1)));
}

std::string& formatLine(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string& formatLine(std::string& out, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  out.assign(text, length < 0 ? 0 : std::min(static_cast<size_t>(length), sizeof text - 1));
  return out;
}

// Moves `from` into `folder` under `name`; when that name is taken (the
// current file's dump can get the same dated name within one second), under
// a numbered one, so no earlier file is replaced. The destination tried last
// goes to `to`.
bool moveKeepingName(const std::string& from, const std::string& folder, const std::string& name,
                     const std::string& extension, std::string& to) {
  to = folder + "/" + name;
  if (GXLogRenameNoReplace(from, to)) return true;
  if (errno != EEXIST) return false;
  const std::string stem = name.substr(0, name.size() - extension.size());
  for (int sequence = 1; sequence < 100; ++sequence) {
    char suffix[16];
    snprintf(suffix, sizeof suffix, "_%02d", sequence);
    to = folder + "/" + stem + suffix + extension;
    if (GXLogRenameNoReplace(from, to)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

uint16_t GXBinaryLog::fletcher16(const uint8_t* bytes, size_t length) {
  uint32_t sum1 = 0;
  uint32_t sum2 = 0;
  for (size_t i = 0; i < length; ++i) {
    sum1 = (sum1 + bytes[i]) % 255;
    sum2 = (sum2 + sum1) % 255;
  }
  return static_cast<uint16_t>(sum2 << 8 | sum1);
}

// --- Records ---

void GXBinaryLog::BinaryData::Codec::raw(void* value, size_t size) {
  // The file is little-endian, as the devices that write it are.
  static_assert(std::endian::native == std::endian::little);
  if (writing_) {
    memcpy(bytes_ + offset_, value, size);
  } else {
    memcpy(value, bytes_ + offset_, size);
  }
  offset_ += size;
}

void GXBinaryLog::BinaryData::Codec::bits(bool& bit0, bool& bit1) {
  uint8_t flags = static_cast<uint8_t>((bit0 ? 1 : 0) | (bit1 ? 2 : 0));
  u8(flags);
  if (!writing_) {
    bit0 = (flags & 1) != 0;
    bit1 = (flags & 2) != 0;
  }
}

void GXBinaryLog::BinaryData::Codec::reserved() {
  if (writing_) bytes_[offset_] = 0;
  ++offset_;
}

bool GXBinaryLog::BinaryData::serialize(uint8_t* buffer, size_t capacity, size_t& outLength) const {
  const size_t recordLength = static_cast<size_t>(length());
  if (buffer == nullptr || capacity < recordLength) return false;
  buffer[0] = kMarker;
  buffer[1] = kVersion;
  buffer[2] = static_cast<uint8_t>(recordLength);
  buffer[3] = type();
  buffer[4] = 0;
  memcpy(buffer + 5, &time, sizeof time);
  Codec codec(buffer, true);
  // Writing mode only reads the fields.
  const_cast<BinaryData*>(this)->codePayload(codec);
  GXASSERT(codec.offset() == recordLength - 2);
  const uint16_t sum = fletcher16(buffer, recordLength - 2);
  buffer[recordLength - 2] = static_cast<uint8_t>(sum & 0xff);
  buffer[recordLength - 1] = static_cast<uint8_t>(sum >> 8);
  outLength = recordLength;
  return true;
}

bool GXBinaryLog::BinaryData::deserialize(const uint8_t* buffer, size_t bufferLength, size_t offset) {
  const size_t recordLength = static_cast<size_t>(length());
  if (buffer == nullptr || offset > bufferLength || bufferLength - offset < recordLength) return false;
  const uint8_t* record = buffer + offset;
  if (record[0] != kMarker || record[1] > kVersion || record[2] != recordLength || record[3] != type()) return false;
  // The codec never writes in reading mode; the copy keeps the input const.
  uint8_t bytes[256];
  memcpy(bytes, record, recordLength);
  memcpy(&time, bytes + 5, sizeof time);
  Codec codec(bytes, false);
  codePayload(codec);
  const uint16_t stored = static_cast<uint16_t>(bytes[recordLength - 2] | bytes[recordLength - 1] << 8);
  checksum = static_cast<int16_t>(stored);
  return stored == fletcher16(bytes, recordLength - 2);
}

void GXBinaryLog::Vector3Record::codePayload(Codec& c) {
  c.f64(timestamp);
  c.f32(x);
  c.f32(y);
  c.f32(z);
}

std::string& GXBinaryLog::Accel::toString(std::string& out) const {
  return formatLine(out, "STATUS,SENSOR,Time,%.3lf,Type,Accelerometer,x,%20.20f,y,%20.20f,z,%20.20f,timestamp,%20.20lf",
                    time, x, y, z, timestamp);
}

std::string& GXBinaryLog::Magnetometer::toString(std::string& out) const {
  return formatLine(out, "STATUS,SENSOR,Time,%.3lf,Type,Magnetometer,x,%20.20f,y,%20.20f,z,%20.20f,timestamp,%20.20lf",
                    time, x, y, z, timestamp);
}

std::string& GXBinaryLog::AccelGps::toString(std::string& out) const {
  return formatLine(out, "AccelGps,Time,%.4lf,timestamp,%.4f,x,%.12g,y,%.12g,z,%.12g", time, timestamp, x, y, z);
}

std::string& GXBinaryLog::GyroGps::toString(std::string& out) const {
  return formatLine(out, "GyroGps,Time,%.4lf,timestamp,%.4f,x,%.12g,y,%.12g,z,%.12g", time, timestamp, x, y, z);
}

std::string& GXBinaryLog::AccelQuilletEmu::toString(std::string& out) const {
  return formatLine(out,
                    "STATUS,SENSOR,Time,%.3lf,Type,AccelQuilletEmu,x,%20.20f,y,%20.20f,z,%20.20f,timestamp,%20.20lf",
                    time, x, y, z, timestamp);
}

void GXBinaryLog::Gyro::codePayload(Codec& c) {
  c.f64(timestamp);
  c.f32(x);
  c.f32(y);
  c.f32(z);
  c.i32(subType);
  c.u8(sampleNum);
  c.bits(triggerEnabled, triggerOn);
}

std::string& GXBinaryLog::Gyro::toString(std::string& out) const {
  return formatLine(out,
                    "STATUS,SENSOR,Time,%.3lf,Type,Gyro,x,%20.20f,y,%20.20f,z,%20.20f,timestamp,%20.20f,subType,%d,"
                    "sampleNum%%3,%d,triggerEnabled,%d,triggerOn,%d",
                    time, x, y, z, timestamp, subType, sampleNum, triggerEnabled ? 1 : 0, triggerOn ? 1 : 0);
}

void GXBinaryLog::Compass::codePayload(Codec& c) {
  c.f64(timestamp);
  c.f32(magneticHeading);
  c.f32(trueHeading);
  c.f32(accuracy);
  c.f32(magneticFieldX);
  c.f32(magneticFieldY);
  c.f32(magneticFieldZ);
  c.f32(biasX);
  c.f32(biasY);
  c.f32(biasZ);
  c.i8(level);
  c.f32(magnitude);
  c.f32(inclination);
  c.f32(horizontal);
}

std::string& GXBinaryLog::Compass::toString(std::string& out) const {
  return formatLine(out,
                    "STATUS,SENSOR,Time,%.3lf,Type,Compass,magneticHeading,%20.20f,trueHeading,%20.20f,accuracy,%20.20f,"
                    "magneticField.x,%20.20f,magneticField.y,%20.20f,magneticField.z,%20.20f,bias.x,%20.20f,bias.y,"
                    "%20.20f,bias.z,%20.20f,level,%d,magnitude,%20.20f,inclination,%20.20f,horizontal,%20.20f,"
                    "timestamp,%20.20f\n",
                    time, magneticHeading, trueHeading, accuracy, magneticFieldX, magneticFieldY, magneticFieldZ, biasX,
                    biasY, biasZ, level, magnitude, inclination, horizontal, timestamp);
}

void GXBinaryLog::DeviceMotion::codePayload(Codec& c) {
  c.f64(timestamp);
  c.f64(quaternionX);
  c.f64(quaternionY);
  c.f64(quaternionZ);
  c.f64(quaternionW);
  c.f32(userAccelX);
  c.f32(userAccelY);
  c.f32(userAccelZ);
  c.f32(rotationRateX);
  c.f32(rotationRateY);
  c.f32(rotationRateZ);
  c.f32(magneticFieldX);
  c.f32(magneticFieldY);
  c.f32(magneticFieldZ);
  c.i8(magneticFieldCalibrationLevel);
  c.bits(doingBiasEstimation, doingYawCorrection);
}

std::string& GXBinaryLog::DeviceMotion::toString(std::string& out) const {
  return formatLine(out,
                    "STATUS,SENSOR,Time,%.3lf,Type,GXDeviceMotion,q.x,%20.20f,q.y,%20.20f,q.z,%20.20f,q.w,%20.20f,"
                    "userAccel.x,%20.20f,userAccel.y,%20.20f,userAccel.z,%20.20f,rotationRate.x,%20.20f,"
                    "rotationRate.y,%20.20f,rotationRate.z,%20.20f,magneticField.x,%20.20f,magneticField.y,%20.20f,"
                    "magneticField.z,%20.20f,magneticFieldCalibrationLevel,%d,timestamp,%20.20f,"
                    "doingBiasEstimation,%d,doingYawCorrection,%d",
                    time, quaternionX, quaternionY, quaternionZ, quaternionW, userAccelX, userAccelY, userAccelZ,
                    rotationRateX, rotationRateY, rotationRateZ, magneticFieldX, magneticFieldY, magneticFieldZ,
                    magneticFieldCalibrationLevel, timestamp, doingBiasEstimation ? 1 : 0, doingYawCorrection ? 1 : 0);
}

void GXBinaryLog::GyroTemperature::codePayload(Codec& c) { c.f32(temperature); }

std::string& GXBinaryLog::GyroTemperature::toString(std::string& out) const {
  return formatLine(out, "STATUS,SENSOR,Time,%.3lf,Type,GyroTemperature,temperature,%f", time, temperature);
}

void GXBinaryLog::AccelBatch::codePayload(Codec& c) {
  c.f64(timestamp);
  c.f32(x);
  c.f32(y);
  c.f32(z);
  c.i32(batch);
}

std::string& GXBinaryLog::AccelBatch::toString(std::string& out) const {
  return formatLine(out, "AccelBatch,Time,%.4lf,timestamp,%.4f,batch,%d,x,%.12g,y,%.12g,z,%.12g", time, timestamp,
                    batch, x, y, z);
}

void GXBinaryLog::CompassAlignment::codePayload(Codec& c) {
  c.f64(timestamp);
  c.i8(compassJustAlignedToStableField);
}

std::string& GXBinaryLog::CompassAlignment::toString(std::string& out) const {
  return formatLine(out,
                    "STATUS,SENSOR,Time,%.3lf,Type,CompassAlignment,compassJustAlignedToStableField,%d,timestamp,"
                    "%20.20f\n",
                    time, compassJustAlignedToStableField, timestamp);
}

void GXBinaryLog::GyroBiasAndVariance::codePayload(Codec& c) {
  c.f32(biasX);
  c.f32(biasY);
  c.f32(biasZ);
  c.f32(varianceX);
  c.f32(varianceY);
  c.f32(varianceZ);
  c.i8(doingBiasEstimation);
}

std::string& GXBinaryLog::GyroBiasAndVariance::toString(std::string& out) const {
  return formatLine(out,
                    "STATUS,SENSOR,Time,%.3lf,Type,GyroBias,bias.x,%20.20f,bias.y,%20.20f,bias.z,%20.20f,variance.x,"
                    "%20.20f,variance.y,%20.20f,variance.z,%20.20f,doingBiasEstimation,%d\n",
                    time, biasX, biasY, biasZ, varianceX, varianceY, varianceZ, doingBiasEstimation);
}

void GXBinaryLog::Pressure::codePayload(Codec& c) {
  c.f64(timestamp);
  c.f32(pressure);
  c.f32(temperature);
}

std::string& GXBinaryLog::Pressure::toString(std::string& out) const {
  return formatLine(out, "STATUS,SENSOR,Time,%.3lf,Type,Pressure,pressure,%20.20f,temperature,%20.20f,timestamp,%20.20lf",
                    time, pressure, temperature, timestamp);
}

std::string& GXBinaryLog::PressureQuilletEmu::toString(std::string& out) const {
  return formatLine(out,
                    "STATUS,SENSOR,Time,%.3lf,Type,PressureQuilletEmu,pressure,%20.20f,temperature,%20.20f,timestamp,"
                    "%20.20lf",
                    time, pressure, temperature, timestamp);
}

std::string& GXBinaryLog::PressureFiltered::toString(std::string& out) const {
  return formatLine(out,
                    "STATUS,SENSOR,Time,%.3lf,Type,PressureFiltered,pressure,%20.20f,temperature,%20.20f,timestamp,"
                    "%20.20lf",
                    time, pressure, temperature, timestamp);
}

std::string& GXBinaryLog::PressureGps::toString(std::string& out) const {
  return formatLine(out, "STATUS,SENSOR,Time,%.3lf,Type,PressureGps,pressure,%.6f,temperature,%.6f,timestamp,%.6lf",
                    time, pressure, temperature, timestamp);
}

void GXBinaryLog::GyroBiasFit::codePayload(Codec& c) {
  c.f32(slopeX);
  c.f32(slopeY);
  c.f32(slopeZ);
  c.f32(interceptX);
  c.f32(interceptY);
  c.f32(interceptZ);
  c.f32(lastMiniCal);
  c.reserved();
}

std::string& GXBinaryLog::GyroBiasFit::toString(std::string& out) const {
  return formatLine(out,
                    "STATUS,SENSOR,Time,%.3lf,Type,GyroBiasFit,slope.x,%20.20f,slope.y,%20.20f,slope.z,%20.20f,"
                    "intercept.x,%20.20f,intercept.y,%20.20f,intercept.z,%20.20f, lastMiniCal,%20.20f",
                    time, slopeX, slopeY, slopeZ, interceptX, interceptY, interceptZ,
                    lastMiniCal > 0 ? lastMiniCal : 0.f);
}

void GXBinaryLog::GyroDt::codePayload(Codec& c) {
  c.f32(dt);
  c.reserved();
}

std::string& GXBinaryLog::GyroDt::toString(std::string& out) const {
  return formatLine(out, "STATUS,SENSOR,Time,%.3lf,Type,GyroDt,dt,%20.20f", time, dt);
}

void GXBinaryLog::Prox::codePayload(Codec& c) {
  c.f64(timestamp);
  c.i32(detectionMask);
}

std::string& GXBinaryLog::Prox::toString(std::string& out) const {
  return formatLine(out, "STATUS,SENSOR,Time,%.3lf,Type,Prox,DetectionMask,%d,timestamp,%20.20lf", time, detectionMask,
                    timestamp);
}

void GXBinaryLog::MotionStateUpdate::codePayload(Codec& c) {
  c.i32(motion);
  c.u8(conf);
  c.u8(mounted);
  c.u8(mountedConf);
  c.u8(exitState);
  c.u8(turn);
  c.u8(isVehicular);
  c.u8(isMoving);
  c.i32(seq);
  c.f64(startTime);
  c.f64(timestamp);
  c.u64(startTimeUL);
  c.u64(nowUL);
  c.u8(caltype);
  c.f32(vm);
  c.u8(standing);
  c.f32(machinefrequency);
  c.f32(strokefrequency);
  c.f32(strokeAmplitude);
  c.f32(strokepower);
}

std::string& GXBinaryLog::MotionStateUpdate::toString(std::string& out) const {
  return formatLine(out,
                    "STATUS,SENSOR,Time,%.3lf,Type,MotionStateUpdate,motionStateUpdate:Motion,%d,conf,%d,Mounted,%d,"
                    "MountedConf,%d,exitState,%d,turn,%d,isVehicular,%d,isMoving,%d,seq,%d,startTime,%f,timestamp,%f,"
                    "startTimeUL,%llu,nowUL,%llu -- caltype,%d,vm,%f,standing,%d,machinefrequency,%f,"
                    "strokefrequency,%f,strokeAmplitude,%f,strokepower,%f",
                    time, motion, conf, mounted, mountedConf, exitState, turn, isVehicular, isMoving, seq, startTime,
                    timestamp, static_cast<unsigned long long>(startTimeUL), static_cast<unsigned long long>(nowUL),
                    caltype, vm, standing, machinefrequency, strokefrequency, strokeAmplitude, strokepower);
}

void GXBinaryLog::GyroCompass::codePayload(Codec& c) {
  c.f64(timestamp);
  c.f32(attitudeX);
  c.f32(attitudeY);
  c.f32(attitudeZ);
  c.f32(attitudeW);
  c.f32(heading);
  c.f32(trueheading);
  c.f32(accuracy);
  c.f32(uncalibratedX);
  c.f32(uncalibratedY);
  c.f32(uncalibratedZ);
  c.i8(level);
}

std::string& GXBinaryLog::GyroCompass::toString(std::string& out) const {
  MVOQuaternion q{attitudeX, attitudeY, attitudeZ, attitudeW};
  q.normalize();
  const GXVector3d<float> calibrated = q.northVector();
  const GXVector3d<float> gravity = q.gravityVector();
  return formatLine(out,
                    "STATUS,SENSOR,Time,%.3lf,Type,GyroCompass,attitude.x,%.8f,.y,%.8f,.z,%.8f,.w,%.8f,calibrated.x,"
                    "%.8f,.y,%.8f,.z,%.8f,uncalibrated.x,%.8f,.y,%.8f,.z,%.8f,gravity.x,%.8f,.y,%.8f,.z,%.8f,heading,"
                    "%.1f,trueheading,%.1f,accuracy,%.1f,level,%d,timestamp,%20.20lf\n",
                    time, attitudeX, attitudeY, attitudeZ, attitudeW, calibrated.x, calibrated.y, calibrated.z,
                    uncalibratedX, uncalibratedY, uncalibratedZ, gravity.x, gravity.y, gravity.z, heading, trueheading,
                    accuracy, level, timestamp);
}

void GXBinaryLog::CompassCalibration::codePayload(Codec& c) {
  c.f64(timestamp);
  c.f32(biasX);
  c.f32(biasY);
  c.f32(biasZ);
  c.f32(scaleX);
  c.f32(scaleY);
  c.f32(scaleZ);
  c.f32(quality);
  c.f32(cost);
  c.f32(coverage);
  c.f32(earthDiffRatio);
}

std::string& GXBinaryLog::CompassCalibration::toString(std::string& out) const {
  return formatLine(out,
                    "STATUS,SENSOR,Time,%.3lf,Type,CompassCalibration,bias.x,%.8f,.y,%.8f,.z,%.8f,scale.x,%.8f,.y,"
                    "%.8f,.z,%.8f,quality,%.8f,cost,%.8f,coverage,%.8f,earthDiffRatio,%.8f,timestamp,%20.20f\n",
                    time, biasX, biasY, biasZ, scaleX, scaleY, scaleZ, quality, cost, coverage, earthDiffRatio,
                    timestamp);
}

// --- The log ---

void GXBinaryLog::shutdownAtExit() {
  if (gInstance != nullptr) gInstance->shutdown();
}

GXBinaryLog* GXBinaryLog::instance() {
  static std::once_flag once;
  std::call_once(once, &GXBinaryLog::create);
  return gInstance;
}

void GXBinaryLog::create() {
  GXLOG("Generic", kGXLogStatus, "creating the BinaryLog instance\n");
  gInstance = new GXBinaryLog();
  GXLOG("Generic", kGXLogStatus, "creating fInstance = new GXBinaryLog()");
  std::atexit(&GXBinaryLog::shutdownAtExit);
}

GXBinaryLog::GXBinaryLog() : GXLogBase(kFileExtension) {
  GXMutexGuard guard(fLock);
  setPaths(__PRETTY_FUNCTION__);
}

GXBinaryLog::~GXBinaryLog() { shutdown(); }

void GXBinaryLog::setPaths(const char* function) {
  GXMutexGuard guard(fLock);
  // Without a cache folder (unknown user) the path stays empty: opening then
  // fails instead of writing into the working directory.
  fLogDirectory = GXDaemonCache::getCacheDirectory();
  fFilePrefix = kFilePrefix;
  fCurrentFilePath = fLogDirectory.empty() ? std::string() : fLogDirectory + fFilePrefix + fFileExtension;
  noticeSyslog("Logging binary sensor data to %s\n", fCurrentFilePath.c_str());
  // Told as the caller's record: the constructor's, not this helper's.
  if (GXLogIsEnabled("Generic", kGXLogStatus))
    GXLogPrint("Generic", false, kGXLogStatus, function, "Logging binary sensor data to %s\n",
               fCurrentFilePath.c_str());
  if (!fLogDirectory.empty() && !GXCommonFileExists(fLogDirectory.c_str()))
    GXCommonCreateDirectoryPath(fLogDirectory.c_str(), getuid(), getgid());
}

void GXBinaryLog::open() {
  GXASSERT(fLock.isLockedByCurrentThread());
  if (fFile != nullptr) return;
  // Only a plain file of our own: not a link, a second name or a FIFO put there.
  fFile = fCurrentFilePath.empty() ? nullptr : GXLogOpenAppendFile(fCurrentFilePath, geteuid(), "ab");
  if (fFile == nullptr) GXLOG("Generic", kGXLogWarning, "Unable to open %s\n", fCurrentFilePath.c_str());
}

void GXBinaryLog::close() {
  GXASSERT(fLock.isLockedByCurrentThread());
  if (fFile == nullptr) return;
  fclose(fFile);
  fFile = nullptr;
}

size_t GXBinaryLog::writePending() {
  if (fFile == nullptr || fPendingLength <= 0) return 0;
  // Every earlier chunk was flushed, so the file's size is a record boundary.
  struct stat before;
  const bool sized = fstat(fileno(fFile), &before) == 0;
  const size_t pending = static_cast<size_t>(fPendingLength);
  const size_t written = fwrite(fBuffer, 1, pending, fFile);
  // The file holds whole records at every chunk, for readers and rotation.
  if (fflush(fFile) == 0 && written == pending) return written;
  // Only part of the chunk reached the file (a full disk, a size limit): a
  // cut record there would misframe every record appended after it, so the
  // chunk is taken back whole. The stream's error stays for the rotation
  // check to report.
  __fpurge(fFile);
  if (sized && ftruncate(fileno(fFile), before.st_size) != 0) {
    // Nothing more to do: the next chunk goes after the cut record.
  }
  return 0;
}

void GXBinaryLog::write(const BinaryData& record) {
  GXMutexGuard guard(fLock);
  if (fFile == nullptr) open();
  if (fFile == nullptr) return;
  const int32_t length = record.length();
  if (fPendingLength + length >= kBufferSize) {
    writePending();
    rotateIfNeeded(GXLogNow());
    fPendingLength = 0;
  }
  size_t added = 0;
  if (record.serialize(fBuffer + fPendingLength, static_cast<size_t>(kBufferSize - fPendingLength), added))
    fPendingLength += static_cast<int32_t>(added);
}

void GXBinaryLog::rotateIfNeeded(const double& now) {
  GXMutexGuard guard(fLock);
  if (fFile == nullptr) return;
  const long position = ftell(fFile);
  if (position < 0 || ferror(fFile)) {
    const int error = errno;
    GXLOG_ERROR("Failed to determine if log rotation is needed. errno, %d, %s\n", error, strerror(error));
    clearerr(fFile);
    return;
  }
  if (fRotationSize <= 0 || position <= fRotationSize) return;

  const std::string folder = fLogDirectory + "logs";
  if (!GXCommonFileExists(folder.c_str())) GXCommonCreateDirectoryPath((folder + "/").c_str(), getuid(), getgid());
  close();
  // Two rotations within one second take a numbered name instead of
  // replacing the earlier file.
  std::string rotated = GXLogMakeDatedPath(folder, fFilePrefix, fFileExtension, now);
  if (!GXLogMoveToDatedPath(fCurrentFilePath, folder, fFilePrefix, fFileExtension, now, false, rotated))
    GXLOG("Generic", kGXLogWarning, "Failed to move aside log file %s to %s (%d)\n", fCurrentFilePath.c_str(),
          rotated.c_str(), errno);
  open();
}

void GXBinaryLog::dump() {
  GXMutexGuard guard(fLock);
  const double now = GXLogNow();
  if (fFile != nullptr) {
    if (fPendingLength > 0 && writePending() == 0)
      noticeSyslog("%s,%s,Failed to write GXBinaryLog Buffer to disk\n", "NOTICE", "GXLog");
    fPendingLength = 0;
    close();
  }

  const std::string dumpFolder = systemDumpFolder();
  if (!fCurrentFilePath.empty() && GXCommonFileExists(fCurrentFilePath.c_str())) {
    std::string target = systemDumpPath(fFilePrefix, now);
    if (!GXLogMakeDumpFolder(dumpFolder, false) ||
        !GXLogMoveToDatedPath(fCurrentFilePath, dumpFolder, fFilePrefix, fFileExtension, now, false, target))
      noticeSyslog("%s,%s,Failed to move file %s to %s (%d)\n", "NOTICE", "GXLog", fCurrentFilePath.c_str(),
                   target.c_str(), errno);
  }

  open();

  const std::string logs = fLogDirectory + "logs";
  if (fLogDirectory.empty() || !GXCommonFileExists(logs.c_str())) return;
  const std::string prefix = fFilePrefix + "_";
  GXEnumerateDirectory(logs, [&](const std::string& name) {
    if (GXLogHasPrefix(name, prefix) && GXLogHasSuffix(name, fFileExtension)) {
      const std::string from = logs + "/" + name;
      std::string to = dumpFolder + "/" + name;
      if (!GXLogMakeDumpFolder(dumpFolder, false) || !moveKeepingName(from, dumpFolder, name, fFileExtension, to))
        noticeSyslog("%s,%s,Failed to move file %s to %s (%d)\n", "NOTICE", "GXLog", from.c_str(), to.c_str(),
                     errno);
    }
    return true;
  });
}

void GXBinaryLog::shutdown() {
  GXMutexGuard guard(fLock);
  if (fFile == nullptr) return;
  writePending();
  fPendingLength = 0;
  close();
}

std::string GXBinaryLog::getCurrentFilePath() {
  GXMutexGuard guard(fLock);
  return fCurrentFilePath;
}

int32_t GXBinaryLog::getPendingLength() {
  GXMutexGuard guard(fLock);
  return fPendingLength;
}

bool GXBinaryLog::isOpen() {
  GXMutexGuard guard(fLock);
  return fFile != nullptr;
}

void GXBinaryLog::resetForTesting() {
  setSettings(nullptr);
  GXMutexGuard guard(fLock);
  close();
  fPendingLength = 0;
  fRotationSize = 0;
  fStorageCount = -1;
  fDumpOnLoad = false;
  fDumpOnUnload = false;
  setPaths(__PRETTY_FUNCTION__);
}
