/*
 * Checks the reply dispatch against an independent table of codes, lengths and operation names,
 * and then the decoders for history pieces, compact activity types and log words. Recorder stands
 * in for a driver and notes which operation ran and with which pointer. The helpers buffer(),
 * segment() and logReply() build inputs that are well formed or wrong in one chosen respect.
 * Rejections are checked for two things: the return value and the absence of any recorded call.
 */
#include "geofixd/Daemon/IO/MVMotionCoprocessorReply.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "geofixd/Shared/testing/GXLogCapture.h"

namespace {

using Reply = MVMotionCoprocessorReply;
using ::testing::HasSubstr;
using ::testing::Not;

// Records which operation received which buffer.
class Recorder : public Reply::Visitor {
 public:
  // Keeps every call in order, so a reply delivered twice or to a second operation fails the
  // comparison with a one-element list.
  std::vector<std::string> calls;
  // Borrowed from the caller and valid as long as the test's buffer lives; it is compared, not
  // read.
  const uint8_t* last = nullptr;

// Turns the operation's name into the recorded string, so the text in kKinds must match the method
// name exactly. An operation missing from the list below would fall back to the empty default and
// go unrecorded.
#define GX_RECORD(op) \
  void op(const uint8_t* reply) override { note(#op, reply); }
  GX_RECORD(visitPong)
  GX_RECORD(visitLog)
  GX_RECORD(visitMotionStateUpdate)
  GX_RECORD(visitStepCountUpdate)
  GX_RECORD(visitAlarmTrigger)
  GX_RECORD(visitHello)
  GX_RECORD(visitOldSteps)
  GX_RECORD(visitWakeReason)
  GX_RECORD(visitOldActivity)
  GX_RECORD(visitReserved11)
  GX_RECORD(visitFirstStep)
  GX_RECORD(visitOnBodyStatus)
  GX_RECORD(visitReserved14)
  GX_RECORD(visitDropDuration)
  GX_RECORD(visitSensorRateData)
  GX_RECORD(visitGyroBiasData)
  GX_RECORD(visitGyroBiasStats)
  GX_RECORD(visitOldPedometerData)
  GX_RECORD(visitTimeSync)
  GX_RECORD(visitSedentaryAlarm)
  GX_RECORD(visitStoredUserInfo)
  GX_RECORD(visitReserved22)
  GX_RECORD(visitCoarseElevation)
  GX_RECORD(visitCompassCalibration)
  GX_RECORD(visitAccelBuffer)
  GX_RECORD(visitUrgentMiniCal)
#undef GX_RECORD

 private:
  void note(const char* op, const uint8_t* reply) {
    calls.emplace_back(op);
    last = reply;
  }
};

struct Kind {
  uint8_t code;
  size_t length;
  const char* operation;
};

// Codes and lengths are literals and not the enumerators or lengthOf(), so a change on either side
// shows up as a failure.
const std::vector<Kind> kKinds = {
    {1, 8, "visitPong"},
    {2, 72, "visitLog"},
    {3, 60, "visitMotionStateUpdate"},
    {4, 84, "visitStepCountUpdate"},
    {5, 16, "visitAlarmTrigger"},
    {6, 8, "visitHello"},
    {7, 212, "visitOldSteps"},
    {8, 8, "visitWakeReason"},
    {9, 212, "visitOldActivity"},
    {11, 8, "visitReserved11"},
    {12, 12, "visitFirstStep"},
    {13, 8, "visitOnBodyStatus"},
    {14, 55, "visitReserved14"},
    {15, 8, "visitDropDuration"},
    {16, 14, "visitSensorRateData"},
    {17, 36, "visitGyroBiasData"},
    {18, 24, "visitGyroBiasStats"},
    {19, 212, "visitOldPedometerData"},
    {20, 8, "visitSedentaryAlarm"},
    {21, 36, "visitStoredUserInfo"},
    {22, 79, "visitReserved22"},
    {23, 21, "visitCoarseElevation"},
    {24, 44, "visitCompassCalibration"},
    {25, 213, "visitAccelBuffer"},
    {26, 8, "visitUrgentMiniCal"},
    {0xB0, 17, "visitTimeSync"},
};

// The filler 0x5A is nonzero, and byte 0 is set only when there is one, so length 0 gives an empty
// buffer.
std::vector<uint8_t> buffer(uint8_t code, size_t length) {
  std::vector<uint8_t> b(length, 0x5A);
  if (length) b[0] = code;
  return b;
}

TEST(MVMotionCoprocessorReplyTest, EachKindIsAcceptedAtExactlyItsLength) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.operation);
    EXPECT_EQ(Reply::lengthOf(k.code), k.length);
    // One byte too few and one too many catch a check that accepts a minimum or maximum length; 1
    // and 255 are far off.
    for (size_t length : {k.length - 1, k.length + 1, size_t{1}, size_t{255}}) {
      // Would skip a kind whose proper length is 1 or 255, which must be accepted.
      if (length == k.length) continue;
      Recorder r;
      const auto b = buffer(k.code, length);
      EXPECT_FALSE(Reply::visit(r, b.data(), b.size())) << length;
      EXPECT_TRUE(r.calls.empty()) << length;
    }
    Recorder r;
    const auto b = buffer(k.code, k.length);
    ASSERT_TRUE(Reply::visit(r, b.data(), b.size()));
    EXPECT_EQ(r.calls, std::vector<std::string>{k.operation});
    EXPECT_EQ(r.last, b.data());  // the buffer itself, not a copy
  }
}

TEST(MVMotionCoprocessorReplyTest, CodesThatAreNoReplyAreRejectedAtAnyLength) {
  // 10 is the gap between 9 and 11, and 175 and 177 are the neighbours of 0xB0, which is 176.
  std::vector<uint8_t> notReplies = {0, 10, 175, 177, 255};
  // Samples the wide gap above 26 with 27, 64, 101 and 138.
  for (unsigned c = 27; c < 175; c += 37) notReplies.push_back(static_cast<uint8_t>(c));
  for (uint8_t code : notReplies) {
    EXPECT_EQ(Reply::lengthOf(code), 0u) << int(code);
    // Runs past 213, the longest reply, and past 255, where a length cut to one byte would start
    // again from 0.
    for (size_t length = 1; length <= 260; ++length) {
      Recorder r;
      const auto b = buffer(code, length);
      ASSERT_FALSE(Reply::visit(r, b.data(), b.size())) << int(code) << " at " << length;
      ASSERT_TRUE(r.calls.empty());
    }
  }
  Recorder r;
  EXPECT_FALSE(Reply::visit(r, nullptr, 0));
  const uint8_t pong = 1;
  EXPECT_FALSE(Reply::visit(r, &pong, 0));  // an empty buffer, whatever lies behind it
  EXPECT_TRUE(r.calls.empty());
}

// True from visit() means the buffer was well formed, not that a driver handled it: the base
// class's empty operations still count as accepted.
TEST(MVMotionCoprocessorReplyTest, TheDefaultVisitorAcceptsEveryKindAndDoesNothing) {
  Reply::Visitor quiet;
  for (const Kind& k : kKinds) {
    const auto b = buffer(k.code, k.length);
    EXPECT_TRUE(Reply::visit(quiet, b.data(), b.size())) << k.operation;
  }
}

TEST(MVMotionCoprocessorReplyTest, ARejectedBufferIsLoggedWithItsKind) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* expected;
  };
  // 71 and 73 lie either side of the Log length of 72, so a known kind is logged with its own
  // code. Code 10 belongs to no reply and is still logged as 10, while the empty buffer has no
  // byte 0 and is logged as 0.
  const std::vector<Case> cases = {
      {buffer(2, 71), "MVMotionCoprocessorReply::visit() type 2 failed."},
      {buffer(2, 73), "MVMotionCoprocessorReply::visit() type 2 failed."},
      {buffer(10, 8), "MVMotionCoprocessorReply::visit() type 10 failed."},
      {{}, "MVMotionCoprocessorReply::visit() type 0 failed."},
  };
  for (const Case& c : cases) {
    Recorder r;
    GXLogCapture log;
    EXPECT_FALSE(Reply::dispatch(r, c.bytes.data(), c.bytes.size()));
    EXPECT_THAT(log.text(), HasSubstr(c.expected));
  }
  Recorder r;
  GXLogCapture log;
  // The counterpart: an accepted buffer must reach its operation and leave no failure in the log.
  const auto good = buffer(2, 72);
  EXPECT_TRUE(Reply::dispatch(r, good.data(), good.size()));
  EXPECT_THAT(log.text(), Not(HasSubstr("failed")));
  EXPECT_EQ(r.calls, std::vector<std::string>{"visitLog"});
}

// Builds a whole 212-byte piece: code, index, size at offset 2, time at offset 4, and 200 payload
// bytes of filler. The size is written as given, even above 200, so the bad cases can use it too.
std::vector<uint8_t> segment(uint8_t code, uint8_t index, uint16_t size, uint64_t time) {
  std::vector<uint8_t> b(212, 0xEE);
  b[0] = code;
  b[1] = index;
  std::memcpy(&b[2], &size, 2);
  std::memcpy(&b[4], &time, 8);
  return b;
}

TEST(MVMotionCoprocessorReplyTest, SegmentHeadersOfTheHistoryKindsParse) {
  for (uint8_t code : {7, 9, 19}) {
    // The eight bytes of the time differ, so a wrong offset or width cannot produce the same
    // number.
    const auto b = segment(code, 6, 200, 0x0102030405060708ull);
    const auto h = Reply::segmentHeader(b.data(), b.size());
    ASSERT_TRUE(h) << int(code);
    EXPECT_EQ(h->code, code);
    EXPECT_EQ(h->index, 6);
    EXPECT_EQ(h->size, 200);
    EXPECT_EQ(h->time, 0x0102030405060708ull);
  }
  // A piece may be partly filled: the buffer stays at 212 bytes and `size` tells how much of the
  // payload counts.
  const auto last = segment(7, 0, 73, 5);
  EXPECT_EQ(Reply::segmentHeader(last.data(), last.size())->size, 73);

  struct Bad {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Valid except for its length of 211, so the length check alone has to reject it.
  auto shortPiece = segment(7, 0, 10, 0);
  shortPiece.pop_back();
  // 0x0100 | 200 is 456 with a low byte of 200, so a reader that took one byte of the size would
  // wrongly accept it. Code 25 is a real reply kind but has no history report, so it is refused
  // even at 212 bytes.
  const std::vector<Bad> bad = {
      {"payload above 200", segment(9, 0, 201, 0)},
      {"payload size with a high byte", segment(19, 0, 0x0100 | 200, 0)},
      {"not a history kind", segment(25, 0, 10, 0)},
      {"cut short", shortPiece},
      {"empty", {}},
  };
  for (const Bad& b : bad) EXPECT_FALSE(Reply::segmentHeader(b.bytes.data(), b.bytes.size())) << b.name;

  EXPECT_EQ(Reply::reportSizeOf(7), 1273u);
  EXPECT_EQ(Reply::reportSizeOf(19), 6133u);
  EXPECT_EQ(Reply::reportSizeOf(9), 862u);
  EXPECT_EQ(Reply::reportSizeOf(25), 0u);
}

TEST(MVMotionCoprocessorReplyTest, CompactActivityTypesIndexTheMotionTypes) {
  const uint32_t expected[15] = {0x30000, 1, 2, 4, 12, 16, 32, 64, 128, 256, 512, 4096, 8192, 0x3000, 0x4000};
  for (uint8_t i = 0; i < 15; ++i) EXPECT_EQ(Reply::compactMotionType(i), expected[i]) << int(i);
  // 15 is the one four-bit value without a motion type; 16 shows that a value that was not masked
  // is refused and does not wrap round to entry 0.
  EXPECT_FALSE(Reply::compactMotionType(15));
  EXPECT_FALSE(Reply::compactMotionType(16));
}

// The count is independent of the words supplied, so a test can claim fewer or more than are
// there. At most sixteen words fit: the copy starts at offset 8 of a 72-byte buffer.
std::vector<uint8_t> logReply(uint16_t count, const std::vector<uint32_t>& words) {
  std::vector<uint8_t> b(72, 0);
  b[0] = 2;
  std::memcpy(&b[2], &count, 2);
  std::memcpy(&b[8], words.data(), 4 * words.size());
  return b;
}

TEST(MVMotionCoprocessorReplyTest, LogWordsBecomeBase85Text) {
  struct Case {
    uint16_t count;
    std::vector<uint32_t> words;
    const char* expected;
  };
  // The first two cases carry more words than they claim, and the surplus must not appear. The
  // word 84 is the last digit of the alphabet and gives "~0000". 0xFFFFFFFF has the digits 0, 12,
  // 54, 23 and 82 from the lowest up, which gives "0CsN|".
  const std::vector<Case> cases = {
      {0, {7, 7}, ""},
      {1, {0, 9}, "00000"},
      {2, {1, 84}, "10000~0000"},
      {3, {85, 0xFFFFFFFF, 123456789}, "010000CsN|*b2V2"},
  };
  for (const Case& c : cases) {
    const auto b = logReply(c.count, c.words);
    EXPECT_EQ(Reply::logText(b.data()), std::string(c.expected)) << c.count;
  }
  std::vector<uint32_t> sixteen(16, 0xFFFFFFFF);
  // Sixteen is the limit and still decodes, to 16 * 5 = 80 characters. With a count of 17 the
  // whole text is refused, not cut to sixteen words.
  const auto full = logReply(16, sixteen);
  EXPECT_EQ(Reply::logText(full.data())->size(), 80u);
  const auto over = logReply(17, sixteen);
  EXPECT_FALSE(Reply::logText(over.data()));
}

}  // namespace
