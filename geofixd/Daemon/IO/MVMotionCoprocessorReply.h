// MVMotionCoprocessorReply: the replies of the motion coprocessor, one byte
// buffer each, kind in byte 0, packed little-endian. visit() checks a buffer
// against the length of its kind and hands it to the visitor operation of
// that kind; a driver overrides the operations it handles.
//
//   MVMotionCoprocessorReply::dispatch(driver, bytes, length);  // logs a rejection
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class MVMotionCoprocessorReply {
 public:
  enum Kind : uint8_t {
    kPong = 1,
    kLog = 2,
    kMotionStateUpdate = 3,
    kStepCountUpdate = 4,
    kAlarmTrigger = 5,
    kHello = 6,
    kOldSteps = 7,
    kWakeReason = 8,
    kOldActivity = 9,
    kReserved11 = 11,
    kFirstStep = 12,
    kOnBodyStatus = 13,
    kReserved14 = 14,
    kDropDuration = 15,
    kSensorRateData = 16,
    kGyroBiasData = 17,
    kGyroBiasStats = 18,
    kOldPedometerData = 19,
    kSedentaryAlarm = 20,
    kStoredUserInfo = 21,
    kReserved22 = 22,
    kCoarseElevation = 23,
    kCompassCalibration = 24,
    kAccelBuffer = 25,
    kUrgentMiniCal = 26,
    kTimeSync = 0xB0,
  };

  // Each operation receives the whole validated buffer, code included.
  class Visitor {
   public:
    virtual ~Visitor() = default;
    virtual void visitPong(const uint8_t* /*reply*/) {}
    virtual void visitLog(const uint8_t* /*reply*/) {}
    virtual void visitMotionStateUpdate(const uint8_t* /*reply*/) {}
    virtual void visitStepCountUpdate(const uint8_t* /*reply*/) {}
    virtual void visitAlarmTrigger(const uint8_t* /*reply*/) {}
    virtual void visitHello(const uint8_t* /*reply*/) {}
    virtual void visitOldSteps(const uint8_t* /*reply*/) {}
    virtual void visitWakeReason(const uint8_t* /*reply*/) {}
    virtual void visitOldActivity(const uint8_t* /*reply*/) {}
    virtual void visitReserved11(const uint8_t* /*reply*/) {}
    virtual void visitFirstStep(const uint8_t* /*reply*/) {}
    virtual void visitOnBodyStatus(const uint8_t* /*reply*/) {}
    virtual void visitReserved14(const uint8_t* /*reply*/) {}
    virtual void visitDropDuration(const uint8_t* /*reply*/) {}
    virtual void visitSensorRateData(const uint8_t* /*reply*/) {}
    virtual void visitGyroBiasData(const uint8_t* /*reply*/) {}
    virtual void visitGyroBiasStats(const uint8_t* /*reply*/) {}
    virtual void visitOldPedometerData(const uint8_t* /*reply*/) {}
    virtual void visitTimeSync(const uint8_t* /*reply*/) {}
    virtual void visitSedentaryAlarm(const uint8_t* /*reply*/) {}
    virtual void visitStoredUserInfo(const uint8_t* /*reply*/) {}
    virtual void visitReserved22(const uint8_t* /*reply*/) {}
    virtual void visitCoarseElevation(const uint8_t* /*reply*/) {}
    virtual void visitCompassCalibration(const uint8_t* /*reply*/) {}
    virtual void visitAccelBuffer(const uint8_t* /*reply*/) {}
    virtual void visitUrgentMiniCal(const uint8_t* /*reply*/) {}
  };

  // False, with no operation called, for an empty buffer, a code that is no
  // reply, or a length other than the kind's.
  static bool visit(Visitor& visitor, const uint8_t* bytes, size_t length);
  // visit(), logging a rejected buffer at "ERROR" with its kind as the
  // drivers do.
  static bool dispatch(Visitor& visitor, const uint8_t* bytes, size_t length);
  // The kind a rejection is logged with: byte 0, or 0 for an empty buffer.
  static int kindOf(const uint8_t* bytes, size_t length);
  // The exact length of a reply kind; 0 for a code that is no reply.
  static size_t lengthOf(uint8_t kind);

  // The 12-byte header of a piece of a history report (OldSteps,
  // OldActivity, OldPedometerData) and the payload room behind it.
  static constexpr size_t kSegmentHeaderSize = 12;
  static constexpr size_t kSegmentPayloadSize = 200;
  struct SegmentHeader {
    uint8_t code;
    uint8_t index;
    uint16_t size;  // bytes of the payload that count, at most 200
    uint64_t time;  // coprocessor microseconds at which the report was taken
  };
  // The header of a whole history piece (kinds 7, 9, 19 at 212 bytes); none
  // for another buffer or a payload size above 200.
  static std::optional<SegmentHeader> segmentHeader(const uint8_t* bytes, size_t length);

  // Sizes of the reassembled history reports.
  static constexpr size_t kOldStepsReportSize = 1273;
  static constexpr size_t kOldPedometerReportSize = 6133;
  static constexpr size_t kOldActivityReportSize = 862;
  // The report size of a history kind; 0 for another kind.
  static size_t reportSizeOf(uint8_t kind);

  // A compact activity type of an OldActivity entry (bits 0-3) as a
  // coprocessor motion type; none for 15 (invalid).
  static std::optional<uint32_t> compactMotionType(uint8_t compact);

  // The data words of a validated Log reply in base-85 text (five characters
  // a word, least significant digit first); none when it claims more than
  // sixteen words.
  static std::optional<std::string> logText(const uint8_t* log);
};
