/*
 * Checks the size table, the decoder and the dispatcher together. message() builds patterned
 * input, the decoder turns it into a record, and Recorder keeps the calls in order, so a missing,
 * extra or misrouted call shows in the comparison.
 */
#include "geofixd/Daemon/Providers/Location/Network/GXGestureServiceMessage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Notes which operation saw which message.
class Recorder : public GXGestureServiceMessageVisitor {
 public:
  void onMessageType1(const GXGestureServiceMessage& m) override { calls.push_back({1, m.type()}); }
  void onMessageType2(const GXGestureServiceMessage& m) override { calls.push_back({2, m.type()}); }
  void onMessageType3(const GXGestureServiceMessage& m) override { calls.push_back({3, m.type()}); }
  void onMessageType4(const GXGestureServiceMessage& m) override { calls.push_back({4, m.type()}); }
  void onMessageType5(const GXGestureServiceMessage& m) override { calls.push_back({5, m.type()}); }
  std::vector<std::pair<int, int>> calls;
};

std::vector<uint8_t> message(uint8_t type, size_t length) {
  std::vector<uint8_t> bytes(length);
  // Neighbouring bytes differ and none is 0 at the lengths used here (indexes 1 to 3 hold 8, 15,
  // 22), so a shifted or short copy is noticed.
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  if (length > 0) bytes[0] = type;
  return bytes;
}

TEST(GXGestureServiceMessage, CopiedOnlyAtTheTypesOwnSize) {
  struct Case {
    uint8_t type;
    size_t length;
    bool copied;
  };
  // Types 0 and 6 have size 0 in the table, so a length of 0 would match it; the decoder must
  // refuse an empty input before it compares sizes.
  const std::vector<Case> cases = {
      {3, 17, true}, {3, 16, false}, {3, 18, false}, {1, 5, true}, {2, 7, true}, {4, 4, true},
      {5, 4, true},  {5, 5, false},  {1, 0, false},  {0, 0, false}, {6, 0, false}, {0xFF, 4, false},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = message(c.type, c.length);
    const GXGestureServiceMessage m = GXGestureServiceDecodeMessage(bytes.data(), bytes.size());
    EXPECT_EQ(m.isValid(), c.copied) << int(c.type) << " " << c.length;
    if (c.copied) {
      for (size_t i = 0; i < c.length; ++i) EXPECT_EQ(m.bytes[i], bytes[i]);
      // The record starts zeroed and the rest must stay so: a 4-byte message leaves indexes 4 to
      // 16 at 0.
      for (size_t i = c.length; i < m.bytes.size(); ++i) EXPECT_EQ(m.bytes[i], 0);
    } else {
      EXPECT_EQ(m.type(), 0xFF);
    }
  }
  EXPECT_FALSE(GXGestureServiceDecodeMessage(nullptr, 0).isValid());
}

TEST(GXGestureServiceMessage, SizesOfTheTypes) {
  const size_t expected[] = {0, 5, 7, 17, 4, 4, 0};
  for (uint8_t t = 0; t <= 6; ++t) EXPECT_EQ(GXGestureServiceMessageSize(t), expected[t]) << int(t);
  EXPECT_EQ(GXGestureServiceMessageSize(0xFF), 0u);
}

TEST(GXGestureServiceMessage, DispatchCallsTheOperationOfTheType) {
  Recorder recorder;
  // Types 0, 6 and 0xFF give empty input, which decodes to an invalid record that reaches no
  // operation.
  for (uint8_t type : {1, 2, 3, 4, 5, 0, 6, 0xFF, 3}) {
    const std::vector<uint8_t> bytes = message(type, GXGestureServiceMessageSize(type));
    GXGestureServiceDispatchMessage(GXGestureServiceDecodeMessage(bytes.data(), bytes.size()), recorder);
  }
  // This record skips the decoder: type 9 passes isValid(), which excludes only 0xFF, so the
  // dispatcher itself has to ignore it.
  GXGestureServiceMessage unchecked;
  unchecked.bytes[0] = 9;
  GXGestureServiceDispatchMessage(unchecked, recorder);
  const std::vector<std::pair<int, int>> expected = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {3, 3}};
  EXPECT_EQ(recorder.calls, expected);
}

}  // namespace
