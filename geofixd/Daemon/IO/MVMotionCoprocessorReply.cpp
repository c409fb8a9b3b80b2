/*
 * Routes a reply buffer to a visitor operation through a table built at compile time and indexed
 * by byte 0, which holds the exact length and the member function for each kind. visit() does the
 * check and the call, and dispatch() adds the log line for a rejection. The remaining functions
 * decode parts of replies: segmentHeader() checks length and kind itself, while logText() relies
 * on visit() having accepted the buffer. Nothing here keeps state between calls.
 */
#include "geofixd/Daemon/IO/MVMotionCoprocessorReply.h"

#include <array>
#include <cstring>

#include "geofixd/Shared/GXLogInterface.h"

namespace {

using Operation = void (MVMotionCoprocessorReply::Visitor::*)(const uint8_t*);

// The defaults matter: a code that makeTable() does not assign keeps length 0 and a null
// operation, and visit() recognises it by that length.
struct Entry {
  uint16_t length = 0;  // 0: no reply has this code
  Operation operation = nullptr;
};

using V = MVMotionCoprocessorReply::Visitor;
using R = MVMotionCoprocessorReply;

// Has one slot for each value a byte can take, so indexing with a kind needs no range check. A new
// reply kind needs a row here as well as its enumerator and visitor operation; without the row its
// buffers are rejected.
constexpr std::array<Entry, 256> makeTable() {
  std::array<Entry, 256> t{};
  t[R::kPong] = {8, &V::visitPong};
  t[R::kLog] = {72, &V::visitLog};
  t[R::kMotionStateUpdate] = {60, &V::visitMotionStateUpdate};
  t[R::kStepCountUpdate] = {84, &V::visitStepCountUpdate};
  t[R::kAlarmTrigger] = {16, &V::visitAlarmTrigger};
  t[R::kHello] = {8, &V::visitHello};
  t[R::kOldSteps] = {212, &V::visitOldSteps};
  t[R::kWakeReason] = {8, &V::visitWakeReason};
  t[R::kOldActivity] = {212, &V::visitOldActivity};
  t[R::kReserved11] = {8, &V::visitReserved11};
  t[R::kFirstStep] = {12, &V::visitFirstStep};
  t[R::kOnBodyStatus] = {8, &V::visitOnBodyStatus};
  t[R::kReserved14] = {55, &V::visitReserved14};
  t[R::kDropDuration] = {8, &V::visitDropDuration};
  t[R::kSensorRateData] = {14, &V::visitSensorRateData};
  t[R::kGyroBiasData] = {36, &V::visitGyroBiasData};
  t[R::kGyroBiasStats] = {24, &V::visitGyroBiasStats};
  t[R::kOldPedometerData] = {212, &V::visitOldPedometerData};
  t[R::kSedentaryAlarm] = {8, &V::visitSedentaryAlarm};
  t[R::kStoredUserInfo] = {36, &V::visitStoredUserInfo};
  t[R::kReserved22] = {79, &V::visitReserved22};
  t[R::kCoarseElevation] = {21, &V::visitCoarseElevation};
  t[R::kCompassCalibration] = {44, &V::visitCompassCalibration};
  t[R::kAccelBuffer] = {213, &V::visitAccelBuffer};
  t[R::kUrgentMiniCal] = {8, &V::visitUrgentMiniCal};
  t[R::kTimeSync] = {17, &V::visitTimeSync};
  return t;
}

constexpr std::array<Entry, 256> kTable = makeTable();

// Copies instead of casting the pointer, because packed fields can be misaligned, such as the
// 64-bit time at offset 4. The bytes are taken in host order, which matches the wire on a
// little-endian host.
template <typename T>
T load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

bool MVMotionCoprocessorReply::visit(Visitor& visitor, const uint8_t* bytes, size_t length) {
  // Must come before the table lookup, which reads bytes[0].
  if (length == 0 || bytes == nullptr) return false;
  const Entry& e = kTable[bytes[0]];
  // The match is exact, so an operation may read up to its kind's length without checking again.
  // It also keeps the null operation of an unknown code from being called.
  if (e.length == 0 || e.length != length) return false;
  (visitor.*e.operation)(bytes);
  return true;
}

bool MVMotionCoprocessorReply::dispatch(Visitor& visitor, const uint8_t* bytes, size_t length) {
  if (visit(visitor, bytes, length)) return true;
  GXLOG_ERROR("MVMotionCoprocessorReply::visit() type %d failed.\n", kindOf(bytes, length));
  return false;
}

int MVMotionCoprocessorReply::kindOf(const uint8_t* bytes, size_t length) {
  return length == 0 || bytes == nullptr ? 0 : bytes[0];
}

size_t MVMotionCoprocessorReply::lengthOf(uint8_t kind) { return kTable[kind].length; }

std::optional<MVMotionCoprocessorReply::SegmentHeader> MVMotionCoprocessorReply::segmentHeader(const uint8_t* bytes,
                                                                                              size_t length) {
  // The length is compared first, so bytes[0] is not read from an empty buffer. A nonzero report
  // size is what marks a history kind.
  if (length != kSegmentHeaderSize + kSegmentPayloadSize || reportSizeOf(bytes[0]) == 0) return std::nullopt;
  SegmentHeader h{bytes[0], bytes[1], load<uint16_t>(bytes + 2), load<uint64_t>(bytes + 4)};
  // Lets a caller copy `size` bytes from behind the header without running past the 212-byte
  // buffer.
  if (h.size > kSegmentPayloadSize) return std::nullopt;
  return h;
}

// Also serves segmentHeader() as the test for a history kind, so a kind added here is accepted
// there too. A report spans several pieces: 1273 bytes are six full payloads of 200 and 73 bytes
// more.
size_t MVMotionCoprocessorReply::reportSizeOf(uint8_t kind) {
  switch (kind) {
    case kOldSteps:
      return kOldStepsReportSize;
    case kOldActivity:
      return kOldActivityReportSize;
    case kOldPedometerData:
      return kOldPedometerReportSize;
    default:
      return 0;
  }
}

// A lookup and not a shift, since some entries combine bits: 4 gives 12, and 13 gives 0x3000. The
// caller must mask off the upper four bits first, because any value from 15 up yields none.
std::optional<uint32_t> MVMotionCoprocessorReply::compactMotionType(uint8_t compact) {
  static constexpr uint32_t kTypes[15] = {0x30000, 1,   2,   4,    12,   16,     32,    64,
                                          128,     256, 512, 4096, 8192, 0x3000, 0x4000};
  if (compact >= 15) return std::nullopt;
  return kTypes[compact];
}

// Takes no length, so the caller must pass a full 72-byte Log reply. The word count is at offset 2
// and the words start at offset 8.
std::optional<std::string> MVMotionCoprocessorReply::logText(const uint8_t* log) {
  // RFC 1924's alphabet.
  static constexpr char kDigits[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#$%&()*+-;<=>?@^_`{|}~";
  // 85 digits and the terminating NUL; a character lost from the literal would shift the digits
  // after it.
  static_assert(sizeof kDigits == 86);
  const uint16_t count = load<uint16_t>(log + 2);
  // Sixteen words end at 8 + 4 * 16 = 72, the end of the reply, so a larger count would read
  // beyond it.
  if (count > 16) return std::nullopt;
  std::string text;
  text.reserve(5u * count);
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t word = load<uint32_t>(log + 8 + 4 * i);
    // Five digits hold any 32-bit word, as 85^5 exceeds 2^32. The loop does not stop early at
    // zero, so words keep a fixed width: 85 gives "01000".
    for (int d = 0; d < 5; ++d) {
      text.push_back(kDigits[word % 85]);
      word /= 85;
    }
  }
  return text;
}
