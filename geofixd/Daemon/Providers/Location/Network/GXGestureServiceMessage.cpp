/*
 * The size table decides what the decoder copies; the dispatcher then goes by the type byte alone
 * and does not look at a length again.
 */
#include "geofixd/Daemon/Providers/Location/Network/GXGestureServiceMessage.h"

#include <cstring>

size_t GXGestureServiceMessageSize(uint8_t type) {
  switch (type) {
    case 1:
      return 5;
    case 2:
      return 7;
    case 3:
      return 17;
    case 4:
    case 5:
      return 4;
    default:
      return 0;
  }
}

GXGestureServiceMessage GXGestureServiceDecodeMessage(const uint8_t* bytes, size_t length) {
  GXGestureServiceMessage message;
  // The order of the tests matters: bytes[0] is read only after the pointer and the length are
  // known to be non-zero. The largest size, 17, equals kMaxSize, so the copy fits the record.
  if (bytes != nullptr && length != 0 && length == GXGestureServiceMessageSize(bytes[0])) {
    std::memcpy(message.bytes.data(), bytes, length);
  } else {
    message.bytes[0] = GXGestureServiceMessage::kInvalidType;
  }
  return message;
}

void GXGestureServiceDispatchMessage(const GXGestureServiceMessage& message, GXGestureServiceMessageVisitor& visitor) {
  switch (message.type()) {
    case 1:
      visitor.onMessageType1(message);
      break;
    case 2:
      visitor.onMessageType2(message);
      break;
    case 3:
      visitor.onMessageType3(message);
      break;
    case 4:
      visitor.onMessageType4(message);
      break;
    case 5:
      visitor.onMessageType5(message);
      break;
    default:
      break;
  }
}
