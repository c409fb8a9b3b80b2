// GXBinaryLog: the process-wide binary sensor log. Motion-sensor samples
// (accelerometer, gyro, magnetometer, compass, device motion, pressure,
// proximity, motion state, calibration results) are kept as fixed-size,
// self-describing, checksummed records in "<daemon cache>/geofixdSensors.bin".
//
// File format: records back to back, no file header, little-endian. Each
// record: '@' (0x40), version 0x24, record length (header and checksum
// included), type, 0, time (double), the type's payload, then a Fletcher-16
// over every byte before it (low byte sum1, high byte sum2).
//
// Contract:
// - Writers call write() only while GXLogIsEnabled("SENSOR", kGXLogStatus)
//   holds; the log itself does not check the level.
// - Every operation holds the logger lock of GXLogBase (recursive), so
//   records from several threads never interleave. open() and close() must
//   be called with that lock held (an assertion otherwise).
// - Records collect in a 2048-byte buffer; the file receives whole records,
//   at most 2047 bytes at a time, and after each such chunk the file rotates
//   when it is larger than "LogFileRotationSize" (> 0): it moves to
//   "<daemon cache>/logs/geofixdSensors_<date>.bin" and a fresh file starts.
//   Rotated files are neither compressed nor pruned.
// - The file opens on the first record and after each rotation or dump;
//   while it cannot be opened records are dropped and each write retries.
//   Only a plain file of the daemon's own (mode 0600 when made) is written:
//   a link, a second name or a FIFO at the path is refused like a failed open.
// - dump() (also on "com.zarvo.geofixd.DumpDiagnostics") writes the pending
//   bytes and moves the current and rotated files into the system diagnostic
//   folder. shutdown() (run at process exit) writes the pending bytes.
// - Record deserialisation accepts untrusted bytes: it never reads outside
//   the given buffer and checks the header and the checksum.
//
//   if (GXLogIsEnabled("SENSOR", kGXLogStatus)) {
//     GXBinaryLog::Accel sample;
//     sample.time = GXLogNow();
//     sample.timestamp = t; sample.x = ax; sample.y = ay; sample.z = az;
//     GXBinaryLog::instance()->write(sample);
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "geofixd/Shared/GXLogBase.h"

class GXBinaryLog final : public GXLogBase {
 public:
  static constexpr int32_t kBufferSize = 2048;
  static constexpr uint8_t kMarker = 0x40;
  static constexpr uint8_t kVersion = 0x24;

  // Fletcher-16 of `length` bytes: low byte sum1, high byte sum2.
  static uint16_t fletcher16(const uint8_t* bytes, size_t length);

  // One record. Subclasses give the type, the length and the payload fields
  // in their file order.
  class BinaryData {
   public:
    virtual ~BinaryData() = default;

    // Writes the whole record into `buffer`; false (nothing written) when
    // `capacity` is below length(). `outLength` receives length().
    virtual bool serialize(uint8_t* buffer, size_t capacity, size_t& outLength) const;
    // Reads a record of this type at `offset`: false, reading nothing, when
    // fewer than length() bytes remain or the header is not this type's
    // (marker, version above kVersion, length, type); otherwise the fields
    // are read, `checksum` receives the stored checksum, and the result is
    // whether it matches the record's bytes.
    virtual bool deserialize(const uint8_t* buffer, size_t bufferLength, size_t offset);
    // The record as one text line (at most 1023 characters); returns `out`.
    virtual std::string& toString(std::string& out) const = 0;
    // The type's fixed record length.
    virtual int length() const = 0;
    // The record type number.
    virtual uint8_t type() const = 0;

    // Reference time at which the writer made the record.
    double time = 0;
    // The checksum found by deserialize().
    int16_t checksum = 0;

   protected:
    // Moves payload fields between the object and the record bytes, in file
    // order starting at offset 13.
    class Codec {
     public:
      Codec(uint8_t* bytes, bool writing) : bytes_(bytes), writing_(writing) {}
      void f32(float& v) { raw(&v, sizeof v); }
      void f64(double& v) { raw(&v, sizeof v); }
      void i32(int32_t& v) { raw(&v, sizeof v); }
      void u64(uint64_t& v) { raw(&v, sizeof v); }
      void i8(int8_t& v) { raw(&v, sizeof v); }
      void u8(uint8_t& v) { raw(&v, sizeof v); }
      // One byte of flags: bit 0 and bit 1.
      void bits(bool& bit0, bool& bit1);
      // One reserved byte, written as 0 and ignored when read.
      void reserved();
      size_t offset() const { return offset_; }

     private:
      void raw(void* value, size_t size);
      uint8_t* bytes_;
      bool writing_;
      size_t offset_ = 13;
    };
    // Visits the payload fields; in writing mode it only reads them.
    virtual void codePayload(Codec& codec) = 0;
  };

  // Sample with a timestamp and three axes (types 1, 3, 7, 8, 10).
  class Vector3Record : public BinaryData {
   public:
    int length() const override { return 35; }
    double timestamp = 0;
    float x = 0, y = 0, z = 0;

   protected:
    void codePayload(Codec& c) override;
  };
  class Accel : public Vector3Record {
   public:
    uint8_t type() const override { return 1; }
    std::string& toString(std::string& out) const override;
  };
  class Magnetometer : public Vector3Record {
   public:
    uint8_t type() const override { return 3; }
    std::string& toString(std::string& out) const override;
  };
  class AccelGps : public Vector3Record {
   public:
    uint8_t type() const override { return 7; }
    std::string& toString(std::string& out) const override;
  };
  class GyroGps : public Vector3Record {
   public:
    uint8_t type() const override { return 8; }
    std::string& toString(std::string& out) const override;
  };
  class AccelQuilletEmu : public Accel {
   public:
    uint8_t type() const override { return 10; }
    std::string& toString(std::string& out) const override;
  };

  class Gyro : public BinaryData {
   public:
    uint8_t type() const override { return 2; }
    int length() const override { return 41; }
    std::string& toString(std::string& out) const override;
    double timestamp = 0;
    float x = 0, y = 0, z = 0;
    int32_t subType = 0;
    uint8_t sampleNum = 0;  // sample number modulo 3
    bool triggerEnabled = false;
    bool triggerOn = false;

   protected:
    void codePayload(Codec& c) override;
  };

  class Compass : public BinaryData {
   public:
    uint8_t type() const override { return 4; }
    int length() const override { return 72; }
    std::string& toString(std::string& out) const override;
    double timestamp = 0;
    float magneticHeading = 0, trueHeading = 0, accuracy = 0;
    float magneticFieldX = 0, magneticFieldY = 0, magneticFieldZ = 0;
    float biasX = 0, biasY = 0, biasZ = 0;
    int8_t level = 0;
    float magnitude = 0, inclination = 0, horizontal = 0;

   protected:
    void codePayload(Codec& c) override;
  };

  class DeviceMotion : public BinaryData {
   public:
    uint8_t type() const override { return 5; }
    int length() const override { return 93; }
    std::string& toString(std::string& out) const override;
    double timestamp = 0;
    double quaternionX = 0, quaternionY = 0, quaternionZ = 0, quaternionW = 1;
    float userAccelX = 0, userAccelY = 0, userAccelZ = 0;
    float rotationRateX = 0, rotationRateY = 0, rotationRateZ = 0;
    float magneticFieldX = 0, magneticFieldY = 0, magneticFieldZ = 0;
    int8_t magneticFieldCalibrationLevel = 0;
    bool doingBiasEstimation = false;
    bool doingYawCorrection = false;

   protected:
    void codePayload(Codec& c) override;
  };

  class GyroTemperature : public BinaryData {
   public:
    uint8_t type() const override { return 6; }
    int length() const override { return 19; }
    std::string& toString(std::string& out) const override;
    float temperature = 0;

   protected:
    void codePayload(Codec& c) override;
  };

  class AccelBatch : public BinaryData {
   public:
    uint8_t type() const override { return 9; }
    int length() const override { return 39; }
    std::string& toString(std::string& out) const override;
    double timestamp = 0;
    float x = 0, y = 0, z = 0;
    int32_t batch = 0;

   protected:
    void codePayload(Codec& c) override;
  };

  class CompassAlignment : public BinaryData {
   public:
    uint8_t type() const override { return 11; }
    int length() const override { return 24; }
    std::string& toString(std::string& out) const override;
    double timestamp = 0;
    int8_t compassJustAlignedToStableField = 0;

   protected:
    void codePayload(Codec& c) override;
  };

  class GyroBiasAndVariance : public BinaryData {
   public:
    uint8_t type() const override { return 12; }
    int length() const override { return 40; }
    std::string& toString(std::string& out) const override;
    float biasX = 0, biasY = 0, biasZ = 0;
    float varianceX = 0, varianceY = 0, varianceZ = 0;
    int8_t doingBiasEstimation = 0;

   protected:
    void codePayload(Codec& c) override;
  };

  class Pressure : public BinaryData {
   public:
    uint8_t type() const override { return 13; }
    int length() const override { return 31; }
    std::string& toString(std::string& out) const override;
    double timestamp = 0;
    float pressure = 0, temperature = 0;

   protected:
    void codePayload(Codec& c) override;
  };
  class PressureQuilletEmu : public Pressure {
   public:
    uint8_t type() const override { return 14; }
    std::string& toString(std::string& out) const override;
  };
  class PressureGps : public Pressure {
   public:
    uint8_t type() const override { return 15; }
    std::string& toString(std::string& out) const override;
  };
  class PressureFiltered : public Pressure {
   public:
    uint8_t type() const override { return 16; }
    std::string& toString(std::string& out) const override;
  };

  class GyroBiasFit : public BinaryData {
   public:
    uint8_t type() const override { return 17; }
    int length() const override { return 44; }
    std::string& toString(std::string& out) const override;
    float slopeX = 0, slopeY = 0, slopeZ = 0;
    float interceptX = 0, interceptY = 0, interceptZ = 0;
    float lastMiniCal = 0;

   protected:
    void codePayload(Codec& c) override;
  };

  class GyroDt : public BinaryData {
   public:
    uint8_t type() const override { return 18; }
    int length() const override { return 20; }
    std::string& toString(std::string& out) const override;
    float dt = 0;

   protected:
    void codePayload(Codec& c) override;
  };

  class Prox : public BinaryData {
   public:
    uint8_t type() const override { return 19; }
    int length() const override { return 27; }
    std::string& toString(std::string& out) const override;
    double timestamp = 0;
    int32_t detectionMask = 0;

   protected:
    void codePayload(Codec& c) override;
  };

  class MotionStateUpdate : public BinaryData {
   public:
    uint8_t type() const override { return 20; }
    int length() const override { return 84; }
    std::string& toString(std::string& out) const override;
    int32_t motion = 0;
    uint8_t conf = 0, mounted = 0, mountedConf = 0, exitState = 0, turn = 0, isVehicular = 0, isMoving = 0;
    int32_t seq = 0;
    double startTime = 0, timestamp = 0;
    uint64_t startTimeUL = 0, nowUL = 0;
    uint8_t caltype = 0;
    float vm = 0;
    uint8_t standing = 0;
    float machinefrequency = 0, strokefrequency = 0, strokeAmplitude = 0, strokepower = 0;

   protected:
    void codePayload(Codec& c) override;
  };

  class GyroCompass : public BinaryData {
   public:
    uint8_t type() const override { return 21; }
    int length() const override { return 64; }
    std::string& toString(std::string& out) const override;
    double timestamp = 0;
    float attitudeX = 0, attitudeY = 0, attitudeZ = 0, attitudeW = 1;
    float heading = 0, trueheading = 0, accuracy = 0;
    float uncalibratedX = 0, uncalibratedY = 0, uncalibratedZ = 0;
    int8_t level = 0;

   protected:
    void codePayload(Codec& c) override;
  };

  class CompassCalibration : public BinaryData {
   public:
    uint8_t type() const override { return 22; }
    int length() const override { return 63; }
    std::string& toString(std::string& out) const override;
    double timestamp = 0;
    float biasX = 0, biasY = 0, biasZ = 0;
    float scaleX = 0, scaleY = 0, scaleZ = 0;
    float quality = 0, cost = 0, coverage = 0, earthDiffRatio = 0;

   protected:
    void codePayload(Codec& c) override;
  };

  // Made on first use (once); lives until the process ends, and its pending
  // bytes are written at exit.
  static GXBinaryLog* instance();
  // What the exit handler does, for an end through _exit, which runs none:
  // the instance, if one was made, writes its pending bytes and closes.
  static void shutdownAtExit();

  void write(const BinaryData& record);
  // Lock held by the caller: opens the current file for appending / closes it.
  void open();
  void close();
  // Lock held by the caller (re-taken): rotates when the file has passed the
  // rotation size; `now` dates the rotated name.
  void rotateIfNeeded(const double& now);
  void dump() override;
  // The binary log has no settings of its own.
  void applySettings() override {}
  // Writes the pending bytes and closes the file.
  void shutdown();

  std::string getCurrentFilePath();
  int32_t getPendingLength();
  bool isOpen();

  // Test hook only: closes the file, drops pending bytes and the settings
  // copy, and derives the folder and path again from the current root.
  void resetForTesting();

 private:
  GXBinaryLog();
  ~GXBinaryLog() override;
  static void create();
  // Derives the folder and path; `function` names the records it writes.
  void setPaths(const char* function);
  // Writes the pending bytes; how many were taken (0 when only part of them
  // reached the file and the file was cut back to its last whole record).
  size_t writePending();

  uint8_t fBuffer[kBufferSize] = {};
  int32_t fPendingLength = 0;
  FILE* fFile = nullptr;
};
