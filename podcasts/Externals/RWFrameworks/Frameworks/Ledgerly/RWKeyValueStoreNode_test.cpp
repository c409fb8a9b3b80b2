#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreNode.h"

#include <gtest/gtest.h>

#include "platform/plist/Plist.h"

namespace {

using plat::Value;

std::vector<uint8_t> envelope(plat::ValueRef revision, const std::string& payloadKey) {
  auto dict = Value::dictionary({{"DataVersion", revision}, {payloadKey, Value::string("payload")}});
  std::vector<uint8_t> out;
  plat::plist::encode(*dict, plat::plist::Format::Binary, out);
  return out;
}

TEST(RWKeyValueStoreNodeTest, EnvelopeRevisions) {
  RWKeyValueStoreNode node;
  node.key = "subscriptions";
  node.setObjectValue(Value::array({Value::dictionary()}));
  auto root = plat::plist::decode(node.value.data(), node.value.size());
  ASSERT_TRUE(root);
  int64_t revision = 0;
  root->entry("DataVersion")->numberAs(revision);
  EXPECT_EQ(revision, 2);
  EXPECT_TRUE(node.objectValueMatching(plat::Kind::Array));
  EXPECT_FALSE(node.objectValueMatching(plat::Kind::String));

  node.wrapperRevision = 0;
  node.setObjectValue(Value::string("old"));
  EXPECT_EQ(node.objectValue()->str(), "old");
  EXPECT_NE(std::string(node.value.begin(), node.value.end()).find("<key>1</key>"), std::string::npos);

  node.value = envelope(Value::int64(1), "1");
  EXPECT_EQ(node.objectValue()->str(), "payload");
  node.value = envelope(Value::string("2"), "2");
  EXPECT_EQ(node.objectValue()->str(), "payload");

  node.key = "pfx-newer";
  node.value = envelope(Value::int64(3), "3");
  EXPECT_EQ(node.objectValue(), nullptr);
  EXPECT_TRUE(RWKeyValueStoreNode::isServerRevisionNewerThanClient("pfx-newer"));
  EXPECT_EQ(RWKeyValueStoreNode::keyWithPrefix("pfx-", "newer"), std::nullopt);
  EXPECT_EQ(RWKeyValueStoreNode::keysWithPrefix("pfx-", {"a", "newer", "b"}),
            (std::vector<std::string>{"pfx-a", "pfx-b"}));
  EXPECT_EQ(RWKeyValueStoreNode::keysWithPrefix("pfx-", {}), std::nullopt);
  EXPECT_EQ(RWKeyValueStoreNode::assetIDForKey("pfx-42", "pfx-"), "42");
  // A newer revision written as text is newer too.
  node.key = "pfx-text";
  node.value = envelope(Value::string("3"), "3");
  EXPECT_EQ(node.objectValue(), nullptr);
  EXPECT_TRUE(RWKeyValueStoreNode::isServerRevisionNewerThanClient("pfx-text"));

  node.value = {'n', 'o'};
  EXPECT_EQ(node.objectValue(), nullptr);
}

}  // namespace
