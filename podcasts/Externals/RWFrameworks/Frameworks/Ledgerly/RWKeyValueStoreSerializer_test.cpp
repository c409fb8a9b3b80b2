/*
 * Checks request bodies by decoding them again and looking at their fields, so the exact XML text
 * does not matter. make() ties a transaction to a test processor, and bodyOf() runs a new
 * serializer over it. The second test covers the transaction's own description and user info and
 * needs no processor.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreSerializer.h"

#include <gtest/gtest.h>

#include "platform/plist/Plist.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZDataAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/testing/RWKeyValueStoreTestProcessor.h"

namespace {

using T = RWKeyValueStoreTransaction;

// One decoded body and whether it was XML. bodyOf() answers nullopt when payload() has nothing to
// send, which differs from a body whose "keys" array is empty.
struct Sent {
  plat::ValueRef body;
  bool xml = false;
};

std::optional<Sent> bodyOf(const std::shared_ptr<T>& t) {
  auto bytes = RWKeyValueStoreSerializer(t).payload();
  if (!bytes) return std::nullopt;
  Sent sent;
  plat::plist::Format format{};
  sent.body = plat::plist::decode(bytes->data(), bytes->size(), nullptr, &format);
  sent.xml = format == plat::plist::Format::Xml;
  return sent;
}

std::shared_ptr<T> make(int32_t type, std::vector<std::string> keys,
                        std::shared_ptr<RWKeyValueStoreTestProcessor> p) {
  auto t = std::make_shared<T>(type, "com.zarvo.podcasts", "http://127.0.0.1:1/kvs/x", std::move(keys));
  t->setProcessor(p);
  return t;
}

// All cases share one processor whose data and versions grow along the way, so their order
// matters: the first GET must come before a version is stored for its keys.
TEST(RWKeyValueStoreSerializerTest, BodiesByTransactionType) {
  auto p = std::make_shared<RWKeyValueStoreTestProcessor>();
  // GET of two keys without versions.
  auto get = bodyOf(make(T::kGet, {"a", "b"}, p));
  ASSERT_TRUE(get && get->body);
  EXPECT_TRUE(get->xml);
  EXPECT_EQ(get->body->entry("domain")->str(), "com.zarvo.podcasts");
  EXPECT_EQ(get->body->entry("since-domain-version"), nullptr);
  ASSERT_EQ(get->body->entry("keys")->size(), 2u);
  // Entries keep the order of the transaction's keys.
  EXPECT_EQ(get->body->entry("keys")->elements()[1]->entry("key")->str(), "b");
  // "0" is the fallback for a GET; the SET below falls back to "1".
  EXPECT_EQ(get->body->entry("keys")->elements()[1]->entry("base-version")->str(), "0");

  // GET-ALL from "0".
  auto all = make(T::kGet, {}, p);
  // Without this, a GET with no keys would produce no body.
  all->setSinceDomainVersion("0");
  auto getAll = bodyOf(all);
  ASSERT_TRUE(getAll);
  EXPECT_EQ(getAll->body->entry("since-domain-version")->str(), "0");
  ASSERT_TRUE(getAll->body->entry("keys")->is(plat::Kind::Array));
  EXPECT_EQ(getAll->body->entry("keys")->size(), 0u);

  // SET with data for "a" only and no version.
  p->data["a"] = {'h', 'i'};
  auto set = bodyOf(make(T::kSet, {"a", "b"}, p));
  ASSERT_TRUE(set);
  ASSERT_EQ(set->body->entry("keys")->size(), 1u);
  auto entry = set->body->entry("keys")->elements()[0];
  EXPECT_EQ(entry->entry("base-version")->str(), "1");
  auto packed = entry->entry("value")->bytes();
  // 0x78 is the usual first byte of a zlib header, which raw DEFLATE data does not have.
  EXPECT_NE(packed[0], 0x78);
  EXPECT_EQ(QZDataAdditions::QZDataByInflatingWithGZip(packed), (QZDataAdditions::Bytes{'h', 'i'}));

  // SET with no data at all sends nothing.
  EXPECT_FALSE(bodyOf(make(T::kSet, {"b"}, p)));

  // REMOVE of "c" at version 17.
  p->versions["c"] = "17";
  // "c" has a version but no data, so its entry goes out without "value".
  auto remove = bodyOf(make(T::kRemove, {"c"}, p));
  ASSERT_TRUE(remove);
  auto r = remove->body->entry("keys")->elements()[0];
  EXPECT_EQ(r->entry("base-version")->str(), "17");
  EXPECT_EQ(r->entry("value"), nullptr);

  // Unknown types send nothing.
  EXPECT_FALSE(bodyOf(make(9, {"a"}, p)));
}

// The searched text includes the closing ">", which also proves that nothing follows the version
// or the count.
TEST(RWKeyValueStoreSerializerTest, DescriptionsCarryLabelsAndCounts) {
  auto all = make(T::kGet, {}, nullptr);
  all->setSinceDomainVersion("0");
  EXPECT_NE(all->description().find("type:GET-ALL since-domain-version=0>"), std::string::npos);
  auto set = make(T::kSet, {"a", "b", "c"}, nullptr);
  EXPECT_NE(set->description().find("type:SET keyCount:3>"), std::string::npos);
  set->setUserInfoValue(plat::Value::string("v"), "k");
  EXPECT_EQ(set->userInfoValue("k")->str(), "v");
  // A null value erases the entry, so the next lookup finds nothing.
  set->setUserInfoValue(nullptr, "k");
  EXPECT_EQ(set->userInfoValue("k"), nullptr);
}

}  // namespace
