// GXLocationStreamingMessage: one message of the location stream between the
// two devices of a watch/companion pair, and the codec of its wire form.
//
// A message is a type text, an optional payload dictionary, a priority (300
// for every message of this daemon) and the send options handed to the link.
// What travels is the envelope: a binary property list whose root dictionary
// holds the type under "kGXLocationStreamingMessageKeyType" and, when there is
// one, the payload under "kGXLocationStreamingMessageKeyPayload".
//
// The Location message carries the fix as a keyed archive: a byte string (a
// binary property list) whose root dictionary holds, under
// "kGXLocationStreamingMessageLocationKey", an object dictionary with "$class"
// "GXLocation" and the whole 136-byte record under "clientLocation".
//
// Bytes from the link are outside input: every decoder checks sizes, kinds
// and classes before it uses a value, refuses anything malformed with false
// and a reason text, and never throws. Plain values; any thread.
//
//   GXLocationStreamingMessage m = GXLocationStreamingMessage::request(3);
//   std::vector<uint8_t> wire = m.encodeEnvelope();
//   std::string type, why; plat::ValueRef payload;
//   if (!GXLocationStreamingMessage::decodeEnvelope(wire.data(), wire.size(), type, payload, why)) drop(why);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "platform/value/Value.h"

// The level a watch asks its companion for.
enum GXLocationStreamingGranularity : int32_t {
  kGXLocationStreamingGranularityNone = 0,
  kGXLocationStreamingGranularityCoarse = 1,
  kGXLocationStreamingGranularityFine = 2,
  kGXLocationStreamingGranularityBest = 3,
};
const char* GXLocationStreamingGranularityName(int32_t granularity);

extern const char* const kGXLocationStreamingMessageTypeRequestLocation;
extern const char* const kGXLocationStreamingMessageTypeLocation;
extern const char* const kGXLocationStreamingMessageTypeAliveAgain;
extern const char* const kGXLocationStreamingMessageKeyType;
extern const char* const kGXLocationStreamingMessageKeyPayload;
extern const char* const kGXLocationStreamingMessageGranularityKey;
extern const char* const kGXLocationStreamingMessageLocationKey;

// Names of the send options (our link's own).
extern const char* const kGXLocationStreamingOptionTimeout;
extern const char* const kGXLocationStreamingOptionForceLocalDelivery;
extern const char* const kGXLocationStreamingOptionEncryptPayload;
extern const char* const kGXLocationStreamingOptionRequireBluetooth;
extern const char* const kGXLocationStreamingOptionQueueOneIdentifier;

class GXLocationStreamingMessage {
 public:
  // The largest envelope accepted from the link.
  static constexpr size_t kMaxEnvelopeSize = 64 * 1024;

  std::string messageType;
  plat::ValueRef payload;          // a dictionary, or null
  int64_t priority = 300;
  plat::ValueRef wispnetOptions;   // a dictionary

  GXLocationStreamingMessage() = default;
  GXLocationStreamingMessage(std::string type, plat::ValueRef payload, double timeout);

  // The standard options: the time-out, forced local delivery, encryption,
  // Bluetooth required, and the type text as queue-one identifier.
  static plat::ValueRef standardOptions(const std::string& type, double timeout);

  // What is left of a fix's validity at `now`: up to its expiry when its
  // lifespan is positive, `fallback` otherwise. A fix stamped ahead of `now`
  // (the other device's clock runs ahead, or this one was set back) counts as
  // taken now, so it is never live for longer than its lifespan.
  static double remainingValidity(const GXClientLocation& fix, double now, double fallback);

  static GXLocationStreamingMessage request(int32_t granularity);
  static GXLocationStreamingMessage location(const GXClientLocation& fix, double timeout);
  static GXLocationStreamingMessage aliveAgain();

  // The envelope's bytes.
  std::vector<uint8_t> encodeEnvelope() const;

  // Envelope bytes to type and payload. A missing type is not a decoding
  // failure (type stays empty; the caller logs it); a type or payload of the
  // wrong kind, bytes that are no property list, or more than
  // kMaxEnvelopeSize bytes are.
  static bool decodeEnvelope(const uint8_t* bytes, size_t size, std::string& type, plat::ValueRef& payload,
                             std::string& why);

  // The granularity under kGXLocationStreamingMessageGranularityKey: an
  // integer 0..3.
  static bool granularityFromPayload(const plat::ValueRef& payload, int32_t& granularity, std::string& why);

  // The keyed archive of a fix, and back.
  static std::vector<uint8_t> archiveLocation(const GXClientLocation& fix);
  static bool unarchiveLocation(const uint8_t* bytes, size_t size, GXClientLocation& fix, std::string& why);
  // The record inside a Location payload.
  static bool locationFromPayload(const plat::ValueRef& payload, GXClientLocation& fix, std::string& why);
};
