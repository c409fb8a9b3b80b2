// GXGestureServiceMessage: one message of the sensor hardware's gesture
// service, checked and copied out of the bytes the sensor interface hands
// over, and the dispatch of a message to its handler by type.
//
// A message's first byte is its type; types 1 to 5 have the fixed total
// sizes 5, 7, 17, 4 and 4 bytes, every other type has size 0. A message is
// copied only when its length is not 0 and equals its type's size; any
// other input leaves a record whose type byte is 0xFF (invalid), so bytes
// from the hardware never reach past the record. Logging an undecodable
// message is the gesture service's business.
//
// Plain functions over a plain 17-byte record: no state, any thread.
//
//   const GXGestureServiceMessage message = GXGestureServiceDecodeMessage(bytes, length);
//   if (!message.isValid()) return;  // the service logs "Undecodable data."
//   GXGestureServiceDispatchMessage(message, handler);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct GXGestureServiceMessage {
  static constexpr size_t kMaxSize = 17;
  static constexpr uint8_t kInvalidType = 0xFF;

  std::array<uint8_t, kMaxSize> bytes{};

  uint8_t type() const { return bytes[0]; }
  bool isValid() const { return bytes[0] != kInvalidType; }
};

// The total size of a message of the type: 5, 7, 17, 4, 4 for types 1 to 5,
// 0 for any other.
size_t GXGestureServiceMessageSize(uint8_t type);

// The message copied into a record when `length` is its type's size (not 0),
// else a record marked invalid. `bytes` is read only within `length`.
GXGestureServiceMessage GXGestureServiceDecodeMessage(const uint8_t* bytes, size_t length);

// The handler of each message type, in the order of the types.
class GXGestureServiceMessageVisitor {
 public:
  virtual ~GXGestureServiceMessageVisitor() = default;
  virtual void onMessageType1(const GXGestureServiceMessage& message) = 0;
  virtual void onMessageType2(const GXGestureServiceMessage& message) = 0;
  virtual void onMessageType3(const GXGestureServiceMessage& message) = 0;
  virtual void onMessageType4(const GXGestureServiceMessage& message) = 0;
  virtual void onMessageType5(const GXGestureServiceMessage& message) = 0;
};

// Calls the visitor's operation for types 1 to 5; nothing for other types.
void GXGestureServiceDispatchMessage(const GXGestureServiceMessage& message, GXGestureServiceMessageVisitor& visitor);
