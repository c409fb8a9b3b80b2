// GXClientManagerUsageSyncMessage: one message of the usage channel
// "com.zarvo.private.pewter.location.usage" between a watch and its
// companion (usage updates and prompt requests from the watch, resync
// requests from the companion and the watch's answers), and the codec of the
// envelope that travels: a binary property list whose root dictionary holds
// the type ("kGXUsageSyncMessageTypeKey"), the sequence number
// ("kGXUsageSyncMessageSequenceNumberKey") and, when there is one, the
// payload dictionary ("kGXUsageSyncMessageDataKey").
//
// Envelopes come from the peer: decoding checks the size, kinds and the
// presence of type and sequence number, refuses anything else with false and
// a reason, and never throws. Plain values; any thread.
//
//   GXClientManagerUsageSyncMessage m(kGXUsageSyncMessageResyncRequestKey, nullptr, options);
//   std::vector<uint8_t> wire = m.encodeEnvelope(sequence);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/value/Value.h"

inline constexpr const char* kGXUsageSyncChannel = "com.zarvo.private.pewter.location.usage";
inline constexpr const char* kGXUsageSyncMessageUsageUpdateKey = "kGXUsageSyncMessageUsageUpdateKey";
inline constexpr const char* kGXUsageSyncMessagePromptKey = "kGXUsageSyncMessagePromptKey";
inline constexpr const char* kGXUsageSyncMessageResyncRequestKey = "kGXUsageSyncMessageResyncRequestKey";
inline constexpr const char* kGXUsageSyncMessageResyncResponseKey = "kGXUsageSyncMessageResyncResponseKey";
inline constexpr const char* kGXUsageSyncMessageTypeKey = "kGXUsageSyncMessageTypeKey";
inline constexpr const char* kGXUsageSyncMessageDataKey = "kGXUsageSyncMessageDataKey";
inline constexpr const char* kGXUsageSyncMessageSequenceNumberKey = "kGXUsageSyncMessageSequenceNumberKey";

class GXClientManagerUsageSyncMessage {
 public:
  static constexpr size_t kMaxEnvelopeSize = 256 * 1024;

  std::string messageType;
  plat::ValueRef dataPayload;  // a dictionary, or null
  int64_t priority = 300;
  plat::ValueRef tesselOptions;  // the messaging service's send options

  GXClientManagerUsageSyncMessage() = default;
  GXClientManagerUsageSyncMessage(std::string type, plat::ValueRef payload, plat::ValueRef options)
      : messageType(std::move(type)), dataPayload(std::move(payload)), tesselOptions(std::move(options)) {}

  bool isMessageOfType(const std::string& type) const { return messageType == type; }

  std::vector<uint8_t> encodeEnvelope(int64_t sequenceNumber) const;
  // Envelope bytes to type, sequence number and payload (null when absent).
  static bool decodeEnvelope(const uint8_t* bytes, size_t size, std::string& type, int64_t& sequenceNumber,
                             plat::ValueRef& payload, std::string& why);
};
