// The usage channel's envelope: what we write reads back, and what a peer
// may send is checked before use.
#include "geofixd/Daemon/Core/GXClientManagerUsageSyncMessage.h"

#include <gtest/gtest.h>

#include "platform/plist/Plist.h"

namespace {

// Encodes any value as it is, so the cases below can build envelopes that lack a key or hold the
// wrong kind.
std::vector<uint8_t> plist(const plat::ValueRef& v) {
  std::vector<uint8_t> out;
  plat::plist::encode(*v, plat::plist::Format::Binary, out);
  return out;
}

TEST(GXClientManagerUsageSyncMessageTest, EnvelopesReadBackAndMalformedOnesAreRefused) {
  GXClientManagerUsageSyncMessage update(
      kGXUsageSyncMessageUsageUpdateKey,
      plat::Value::dictionary({{"kGXUsageSyncClientKey", plat::Value::string("com.zarvo.geofixd.bundle-a")}}), nullptr);
  std::vector<uint8_t> wire = update.encodeEnvelope(0);
  std::string type, why;
  // Starts at a value that is neither the expected 0 nor the decoder's reset value of -1, so the
  // check below proves the number was really read.
  int64_t n = -2;
  plat::ValueRef payload;
  // An assertion that stops the test, because the payload is dereferenced below and would be null
  // after a refusal.
  ASSERT_TRUE(GXClientManagerUsageSyncMessage::decodeEnvelope(wire.data(), wire.size(), type, n, payload, why)) << why;
  EXPECT_EQ(type, kGXUsageSyncMessageUsageUpdateKey);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(payload->entry("kGXUsageSyncClientKey")->str(), "com.zarvo.geofixd.bundle-a");
  // The same variables are reused on purpose: payload still holds the first dictionary, so finding
  // it null afterwards shows that decoding clears it when the key is absent.
  wire = GXClientManagerUsageSyncMessage(kGXUsageSyncMessageResyncRequestKey, nullptr, nullptr).encodeEnvelope(41);
  ASSERT_TRUE(GXClientManagerUsageSyncMessage::decodeEnvelope(wire.data(), wire.size(), type, n, payload, why));
  EXPECT_EQ(n, 41);
  EXPECT_FALSE(payload);

  using plat::Value;
  // The dictionary rows break one rule each and keep what is checked earlier valid. "payload as
  // text", for instance, has a proper type and number, so it gets as far as the payload check;
  // "number as text" shows that the string "1" is not converted.
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> bad = {
      {"empty", {}},
      {"not a plist", {'x', 'y'}},
      {"an array", plist(Value::array())},
      {"no type", plist(Value::dictionary({{kGXUsageSyncMessageSequenceNumberKey, Value::int64(1)}}))},
      {"no number", plist(Value::dictionary({{kGXUsageSyncMessageTypeKey, Value::string("t")}}))},
      {"number as text", plist(Value::dictionary({{kGXUsageSyncMessageTypeKey, Value::string("t")},
                                                  {kGXUsageSyncMessageSequenceNumberKey, Value::string("1")}}))},
      {"type as number", plist(Value::dictionary({{kGXUsageSyncMessageTypeKey, Value::int64(3)},
                                                  {kGXUsageSyncMessageSequenceNumberKey, Value::int64(1)}}))},
      {"payload as text", plist(Value::dictionary({{kGXUsageSyncMessageTypeKey, Value::string("t")},
                                                   {kGXUsageSyncMessageSequenceNumberKey, Value::int64(1)},
                                                   {kGXUsageSyncMessageDataKey, Value::string("x")}}))},
      {"too large", std::vector<uint8_t>(GXClientManagerUsageSyncMessage::kMaxEnvelopeSize + 1, 0)},
  };
  for (const auto& [what, bytes] : bad) {
    EXPECT_FALSE(GXClientManagerUsageSyncMessage::decodeEnvelope(bytes.data(), bytes.size(), type, n, payload, why))
        << what;
    EXPECT_FALSE(why.empty()) << what;
  }
}

}  // namespace
