#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreNode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/plist/Plist.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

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

// A received value that does not read, or holds another kind than the one
// read, is skipped with one record naming its key and why; its bytes stay out
// of the log. No value at all, or an envelope of none, is no record.
TEST(RWKeyValueStoreNodeTest, AnEnvelopeThatDoesNotReadIsLoggedByKey) {
  std::vector<uint8_t> arrayRoot;
  plat::plist::encode(*Value::array({Value::string("s3cret")}), plat::plist::Format::Binary, arrayRoot);
  std::vector<uint8_t> noVersion;
  plat::plist::encode(*Value::dictionary({{"2", Value::string("s3cret")}}), plat::plist::Format::Binary, noVersion);
  const std::string garbage = "s3cret garbage";
  RWKeyValueStoreNode empty;
  empty.setObjectValue(nullptr);
  struct Case {
    std::vector<uint8_t> value;
    std::string record;  // empty: none
  } cases[] = {
      {std::vector<uint8_t>(garbage.begin(), garbage.end()), "is not a property-list dictionary"},
      {arrayRoot, "is not a property-list dictionary"},
      {noVersion, "has no DataVersion"},
      {envelope(Value::boolean(true), "1"), "has a DataVersion that is neither a number nor a text"},
      {envelope(Value::int64(2), "2"), "holds a string, not an array"},
      {empty.value, ""},
      {{}, ""},
  };
  // What reading `node`'s value logs.
  auto logOf = [](const RWKeyValueStoreNode& node) {
    RWLogger& logger = RWLogger::sharedLogger();
    const std::string saved = logger.auxPath();
    const std::string file =
        (std::filesystem::temp_directory_path() / ("kvs-node-" + std::to_string(::getpid()) + ".log")).string();
    logger.setAuxPath(file);
    EXPECT_EQ(node.objectValueMatching(plat::Kind::Array), nullptr) << node.key;
    logger.setAuxPath(saved);
    std::ifstream in(file);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::filesystem::remove(file);
    return log;
  };
  int i = 0;
  for (const Case& c : cases) {
    RWKeyValueStoreNode node;
    node.key = "key-" + std::to_string(i++);
    node.value = c.value;
    const std::string log = logOf(node);
    const std::string expected = "the value of key " + node.key + " (" + std::to_string(c.value.size()) +
                                 " bytes) " + c.record + "; it is skipped";
    if (c.record.empty()) {
      EXPECT_EQ(log.find(node.key), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(expected), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
  }
  // A key holding a feed's address is recorded without its login or query values.
  RWKeyValueStoreNode node;
  node.key = "0123456789https://listener:hunter2@127.0.0.1/private.xml?auth=T0KEN";
  node.value = {'n', 'o'};
  const std::string log = logOf(node);
  EXPECT_NE(log.find("the value of key 0123456789https://127.0.0.1/private.xml?auth= (2 bytes)"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
  EXPECT_EQ(log.find("T0KEN"), std::string::npos) << log;
}

}  // namespace
