// The stream's wire form: envelopes and location archives round-trip, and
// every malformed shape from the link is refused with a reason.
#include "geofixd/Daemon/Providers/Location/GXLocationStreamingMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"
#include "platform/plist/Plist.h"

namespace {

// The numbers set here all differ, so a field written to or read from another one's place changes
// the bytes that the archive test compares.
GXClientLocation sampleFix() {
  GXClientLocation l;
  l.suitability = kGXClientLocationSuitabilityRouteGuidance;
  l.coordinate = {37.33182, -122.03118};
  l.horizontalAccuracy = 12.5;
  l.altitude = 61;
  l.verticalAccuracy = 4;
  l.speed = 1.5;
  l.speedAccuracy = 0.25;
  l.course = 271;
  l.courseAccuracy = 7;
  l.timestamp = 788000000.125;
  l.confidence = 70;
  l.lifespan = 4.5;
  l.type = kGXLocationTypeGPS;
  l.rawCoordinate = {37.3319, -122.0312};
  l.rawCourse = 270;
  l.floor = 3;
  l.integrity = kGXLocationIntegrityMedium;
  l.referenceFrame = kGXClientLocationReferenceFrameWGS84;
  return l;
}

// Comparing the byte images covers each encoded field at once, including those that sampleFix
// leaves at their defaults.
std::vector<uint8_t> wire(const GXClientLocation& l) {
  std::vector<uint8_t> out(GXClientLocationWire::kSize);
  GXClientLocationToBytes(l, out.data());
  return out;
}

// Uses EXPECT_TRUE because the fatal ASSERT macros need a function that returns void. The root
// must not be null, as it is dereferenced.
std::vector<uint8_t> plistBytes(const plat::ValueRef& root) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(plat::plist::encode(*root, plat::plist::Format::Binary, out));
  return out;
}

// Lets the tests put together shapes that the message class does not build itself, such as a
// numeric type.
plat::ValueRef dict(std::initializer_list<std::pair<const char*, plat::ValueRef>> entries) {
  auto d = plat::Value::dictionary();
  for (const auto& [k, v] : entries) d->setEntry(k, v);
  return d;
}

// Sends one message of each type through encoding and decoding, then reads the level back from a
// request. The options are checked on the sending side only, since the envelope does not contain
// them.
TEST(GXLocationStreamingMessageTest, EachTypeRoundTripsThroughTheEnvelope) {
  for (const auto& message : {GXLocationStreamingMessage::request(2), GXLocationStreamingMessage::aliveAgain(),
                              GXLocationStreamingMessage::location(sampleFix(), 3)}) {
    SCOPED_TRACE(message.messageType);
    EXPECT_EQ(message.priority, 300);
    auto q = message.wispnetOptions->entry(kGXLocationStreamingOptionQueueOneIdentifier);
    // Has to be fatal, because the next line dereferences q.
    ASSERT_TRUE(q);
    EXPECT_EQ(q->str(), message.messageType);
    const auto bytes = message.encodeEnvelope();
    std::string type, why;
    plat::ValueRef payload;
    ASSERT_TRUE(GXLocationStreamingMessage::decodeEnvelope(bytes.data(), bytes.size(), type, payload, why)) << why;
    EXPECT_EQ(type, message.messageType);
    // Compares presence only: the null payload of aliveAgain must come back as null and not as an
    // empty dictionary.
    EXPECT_EQ(payload == nullptr, message.payload == nullptr);
  }
  const auto request = GXLocationStreamingMessage::request(2).encodeEnvelope();
  std::string type, why;
  plat::ValueRef payload;
  ASSERT_TRUE(GXLocationStreamingMessage::decodeEnvelope(request.data(), request.size(), type, payload, why));
  // Starts outside 0..3, so the final comparison can hold only if the call has stored a value.
  int32_t granularity = -1;
  ASSERT_TRUE(GXLocationStreamingMessage::granularityFromPayload(payload, granularity, why));
  EXPECT_EQ(granularity, kGXLocationStreamingGranularityFine);
}

// Follows a fix through both layers, the archive inside the envelope, and back out through
// locationFromPayload.
TEST(GXLocationStreamingMessageTest, TheWholeRecordSurvivesTheArchive) {
  GXClientLocation fix = sampleFix();
  const auto bytes = GXLocationStreamingMessage::location(fix, 3).encodeEnvelope();
  std::string type, why;
  plat::ValueRef payload;
  ASSERT_TRUE(GXLocationStreamingMessage::decodeEnvelope(bytes.data(), bytes.size(), type, payload, why));
  GXClientLocation back;
  ASSERT_TRUE(GXLocationStreamingMessage::locationFromPayload(payload, back, why)) << why;
  EXPECT_EQ(wire(back), wire(fix));
}

// Runs one bad envelope for each check in decodeEnvelope and requires a reason and cleared results
// every time.
TEST(GXLocationStreamingMessageTest, MalformedEnvelopesAreRefused) {
  // Begins with the signature of a binary property list, so the refusal has to come from parsing
  // what follows and not from a missing signature.
  const std::vector<uint8_t> garbage = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xFF, 0x01};
  // One byte over the limit, 65537 in all, which is the smallest size that the length check
  // refuses.
  const std::vector<uint8_t> huge(GXLocationStreamingMessage::kMaxEnvelopeSize + 1, 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"garbage", garbage},
      {"too large", huge},
      {"array root", plistBytes(plat::Value::array())},
      {"numeric type", plistBytes(dict({{kGXLocationStreamingMessageKeyType, plat::Value::int64(1)}}))},
      {"string payload", plistBytes(dict({{kGXLocationStreamingMessageKeyType, plat::Value::string("x")},
                                          {kGXLocationStreamingMessageKeyPayload, plat::Value::string("p")}}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Type and payload start out filled, so the test notices a failure path that forgets to clear
    // them. The string payload case matters most here, because its valid type "x" is stored before
    // the payload is refused.
    std::string type = "stale", why;
    plat::ValueRef payload = plat::Value::dictionary();
    EXPECT_FALSE(GXLocationStreamingMessage::decodeEnvelope(c.bytes.data(), c.bytes.size(), type, payload, why));
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(type.empty());
    EXPECT_EQ(payload, nullptr);
  }
  // No type is not a decoding failure: the manager logs it by name.
  const auto untyped = plistBytes(dict({{kGXLocationStreamingMessageKeyPayload, plat::Value::dictionary()}}));
  std::string type, why;
  plat::ValueRef payload;
  EXPECT_TRUE(GXLocationStreamingMessage::decodeEnvelope(untyped.data(), untyped.size(), type, payload, why));
  EXPECT_TRUE(type.empty());
}

// Each location case breaks one layer, from the missing archive down to the record's length, and
// each granularity case breaks either the kind or the range.
TEST(GXLocationStreamingMessageTest, MalformedPayloadsAreRefused) {
  const auto record = wire(sampleFix());
  auto archiveOf = [](plat::ValueRef object) {
    return plat::Value::data(plistBytes(dict({{kGXLocationStreamingMessageLocationKey, object}})));
  };
  // The two keys are spelled out because their constants are private to the implementation file.
  // They must be kept in step with it: if the class text changed there, the record cases would be
  // refused for their class and would no longer reach the record checks.
  auto object = [&](const char* cls, plat::ValueRef data) {
    return dict({{"$class", plat::Value::string(cls)}, {"clientLocation", data}});
  };
  // The lengths 135 and 137 lie on either side of the 136-byte record, so a check for only a
  // minimum or only a maximum would let one of them through. The garbage case is a bare record
  // with no property list around it.
  struct Case {
    const char* name;
    plat::ValueRef archive;
  } locations[] = {
      {"no archive", nullptr},
      {"archive not data", plat::Value::string("x")},
      {"archive garbage", plat::Value::data(record)},
      {"wrong class", archiveOf(object("NSString", plat::Value::data(record)))},
      {"short record", archiveOf(object("GXLocation", plat::Value::data(record.data(), 135)))},
      {"long record", archiveOf(object("GXLocation", plat::Value::data(std::vector<uint8_t>(137, 0))))},
      {"record not data", archiveOf(object("GXLocation", plat::Value::int64(5)))},
      {"root object not a dictionary", archiveOf(plat::Value::string("GXLocation"))},
  };
  for (const auto& c : locations) {
    SCOPED_TRACE(c.name);
    auto payload = plat::Value::dictionary();
    // A null archive stands for a payload without the key, not for a key with an empty value.
    if (c.archive) payload->setEntry(kGXLocationStreamingMessageLocationKey, c.archive);
    GXClientLocation fix;
    std::string why;
    EXPECT_FALSE(GXLocationStreamingMessage::locationFromPayload(payload, fix, why));
    EXPECT_FALSE(why.empty());
  }
  // The integers -1 and 4 are the nearest ones outside 0..3, while the real 1 and the text "1"
  // would be in range if the reader converted them.
  struct Granularity {
    const char* name;
    plat::ValueRef value;
  } granularities[] = {{"missing", nullptr},
                       {"negative", plat::Value::int64(-1)},
                       {"above best", plat::Value::int64(4)},
                       {"real", plat::Value::float64(1)},
                       {"text", plat::Value::string("1")}};
  for (const auto& c : granularities) {
    SCOPED_TRACE(c.name);
    auto payload = plat::Value::dictionary();
    if (c.value) payload->setEntry(kGXLocationStreamingMessageGranularityKey, c.value);
    // 7 is no valid level, so finding it unchanged shows that a refused payload does not touch the
    // caller's variable.
    int32_t g = 7;
    std::string why;
    EXPECT_FALSE(GXLocationStreamingMessage::granularityFromPayload(payload, g, why));
    EXPECT_EQ(g, 7);
  }
}

}  // namespace
