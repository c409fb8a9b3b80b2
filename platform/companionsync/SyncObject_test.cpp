/*
 * Sends an object through encode() and decode(), then feeds decode() input it must refuse. The
 * values used are one data blob, one double and an identifier containing spaces.
 */
#include "platform/companionsync/SyncObject.h"

#include <gtest/gtest.h>

#include "platform/plist/Plist.h"

namespace plat::companionsync {
namespace {

TEST(SyncObjectTest, RoundTripsItsIdentifierAndProperties) {
  SyncObject object("0 1 2 3", Value::dictionary({{"Data", Value::data("ab", 2)}, {"Time", Value::float64(2.5)}}));
  plat::StatusOr<SyncObject> back = SyncObject::decode(object.encode());
  ASSERT_TRUE(back.ok()) << back.status().toString();
  EXPECT_EQ(back->identifier, "0 1 2 3");
  EXPECT_EQ(back->property(SyncObject::kIdentifierKey), nullptr);
  // Also shows that encode() left the original alone: an identifier entry written into it would
  // break the equality.
  EXPECT_TRUE(back->properties->equals(*object.properties));
}

TEST(SyncObjectTest, BytesThatAreNotAnObjectAreErrors) {
  auto plist = [](const ValueRef& v) {
    std::vector<uint8_t> out;
    plist::encode(*v, plist::Format::Binary, out);
    return out;
  };
  // In turn: no bytes, a header with too little after it, an array, a dictionary without an
  // identifier, and an identifier that is a number.
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      {'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2},
      plist(Value::array({Value::string("x")})),
      plist(Value::dictionary({{"Time", Value::float64(1)}})),
      plist(Value::dictionary({{SyncObject::kIdentifierKey, Value::int32(5)}})),
  };
  for (const auto& bytes : bad) {
    SCOPED_TRACE(bytes.size());
    EXPECT_FALSE(SyncObject::decode(bytes).ok());
  }
}

}  // namespace
}  // namespace plat::companionsync
