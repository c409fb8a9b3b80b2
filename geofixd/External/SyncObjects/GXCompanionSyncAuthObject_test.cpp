// The authorization record: what we write is what protoc reads with the
// project's .proto (another implementation of the wire format), and what a
// peer may send is read by the record's own rules.
#include "geofixd/External/SyncObjects/GXCompanionSyncAuthObject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/testing/ShellQuote.h"

namespace {

// Takes ints so that values above 0x7F can be listed without a narrowing error; zero bytes are
// kept, since the string carries its length.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// A nullopt leaves the field absent, which the record treats as different from a field set to 0 or
// false.
GXCompanionSyncAuthObject record(const std::string& key, std::optional<uint32_t> mask, std::optional<bool> clear,
                                 std::optional<int32_t> notification = std::nullopt) {
  GXCompanionSyncAuthObject r(key);
  if (mask) r.setAuthMask(*mask);
  if (clear) r.setClearClient(*clear);
  if (notification) r.setNotification(*notification);
  return r;
}

// protoc's text form of `data` read as the record.
std::string protocDecode(const std::string& data) {
  plat::testing::ScopedPlatformRoot root;
  const std::string path = root.path("/record.bin");
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // protoc opens it.
  std::ofstream(path, std::ios::binary) << data;
  // The .proto path in the command is relative, so the shell first changes to the source root;
  // without the variable it is taken to lie two levels up.
  const char* source = std::getenv("GX_SOURCE_DIR");
  // Standard error is joined to the output, so a protoc complaint lands in the compared text and
  // shows in the failure message.
  const std::string command = "cd " + plat::testing::shellQuoted(source ? source : "../..") +
                              " && protoc --proto_path=. --decode=gx.sync.GXCompanionSyncAuthObject"
                              " geofixd/External/SyncObjects/GXCompanionSyncAuthObject.proto < " +
                              plat::testing::shellQuoted(path) + " 2>&1";
  std::string out;
  // If the pipe cannot be opened the result stays empty, which matches none of the texts expected
  // below.
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[1024];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, got);
    ::pclose(p);
  }
  return out;
}

// Checks the exact bytes, protoc's reading of them and our own reading back, so an error made
// alike in our writer and reader still shows against protoc.
TEST(GXCompanionSyncAuthObjectTest, WrittenInFieldOrderAndReadByProtoc) {
  const std::string key = "com.zarvo.geofixd.bundle-com.example.maps";
  struct Case {
    const char* what;
    GXCompanionSyncAuthObject r;
    std::string head;  // the bytes after the key
    std::string text;  // protoc's reading
  } cases[] = {
      {"addition", record(key, 4, false), bytes({0x10, 0x04, 0x18, 0x00}),
       "clientKey: \"" + key + "\"\nauthMask: 4\nclearClient: false\n"},
      {"cleared", record(key, 2, true), bytes({0x10, 0x02, 0x18, 0x01}),
       "clientKey: \"" + key + "\"\nauthMask: 2\nclearClient: true\n"},
      {"deletion", record(key, std::nullopt, std::nullopt), "", "clientKey: \"" + key + "\"\n"},
      {"large mask", record(key, 300, false), bytes({0x10, 0xAC, 0x02, 0x18, 0x00}),
       "clientKey: \"" + key + "\"\nauthMask: 300\nclearClient: false\n"},
  };
  // The head of the large mask shows a two-byte varint: 300 is 2 * 128 + 44, so the low seven bits
  // go out first as 0x2C with the continuation bit, 0xAC, and then 0x02.
  for (const Case& c : cases) {
    const std::string data = c.r.data();
    // Stops here on short data, because substr() throws when its start lies past the end.
    ASSERT_GE(data.size(), 2 + key.size()) << c.what;
    // One length byte is enough because the key has 41 characters; from 128 on the length would
    // take two and the offsets below would shift.
    EXPECT_EQ(data.substr(0, 2), bytes({0x0A, static_cast<int>(key.size())})) << c.what;
    EXPECT_EQ(data.substr(2, key.size()), key) << c.what;
    EXPECT_EQ(data.substr(2 + key.size()), c.head) << c.what;
    EXPECT_EQ(protocDecode(data), c.text) << c.what;
    // fromData() gives an optional, so a refused read fails this comparison as well.
    EXPECT_EQ(GXCompanionSyncAuthObject::fromData(data), c.r) << c.what;
  }
  // The global record and the reset carry the empty key.
  EXPECT_EQ(record("", 1, false).data(), bytes({0x0A, 0x00, 0x10, 0x01, 0x18, 0x00}));
  EXPECT_EQ(protocDecode(record("", 1, false).data()), "clientKey: \"\"\nauthMask: 1\nclearClient: false\n");
  // RESET has the value 0 and must still be written, as 0x20 0x00, because the watch acts on its
  // presence.
  const GXCompanionSyncAuthObject reset = record("", 2, false, GXCompanionSyncAuthObject::RESET);
  EXPECT_EQ(reset.data(), bytes({0x0A, 0x00, 0x10, 0x02, 0x18, 0x00, 0x20, 0x00}));
  EXPECT_EQ(protocDecode(reset.data()), "clientKey: \"\"\nauthMask: 2\nclearClient: false\nnotification: RESET\n");
}

// The valid cases mostly put 0x10 0x02 after the skipped field: mask 2 comes out only if the
// reader found the exact end of what it skipped.
TEST(GXCompanionSyncAuthObjectTest, ReadingSkipsTheUnknownStopsAtAGroupEndAndRefusesTheMalformed) {
  // A complete key field, tag 0x0A, length 3 and "abc". With it in front, a refusal comes from the
  // bytes of the case itself and not from the missing key.
  const std::string key = bytes({0x0A, 0x03, 'a', 'b', 'c'});
  // Some tags worked out: 0x28 is field 5 as a varint, 0x31 field 6 as fixed64, 0x3A field 7 as
  // bytes, 0x45 field 8 as fixed32, and 0x4B and 0x4C open and close group 9. 0x15 is the mask's
  // field 2 as fixed32, so it is skipped and the mask stays absent. 0x0C is a group end at the top
  // level: the mask 9 and the cut-off tag 0xFF behind it are not read, and the record keeps mask
  // 2.
  struct Case {
    const char* what;
    std::string data;
    // nullopt where the bytes must be refused.
    std::optional<GXCompanionSyncAuthObject> expected;
  } cases[] = {
      {"any order", bytes({0x18, 0x01, 0x10, 0x04}) + key, record("abc", 4, true)},
      {"no mask reads as mask 0", key, record("abc", std::nullopt, std::nullopt)},
      {"unknown varint", key + bytes({0x28, 0x96, 0x01, 0x10, 0x02}), record("abc", 2, std::nullopt)},
      {"unknown fixed64", key + bytes({0x31, 1, 2, 3, 4, 5, 6, 7, 8, 0x10, 0x02}), record("abc", 2, std::nullopt)},
      {"unknown bytes", key + bytes({0x3A, 0x02, 0x10, 0x07, 0x10, 0x02}), record("abc", 2, std::nullopt)},
      {"unknown fixed32", key + bytes({0x45, 1, 2, 3, 4, 0x10, 0x02}), record("abc", 2, std::nullopt)},
      {"unknown group", key + bytes({0x4B, 0x10, 0x09, 0x4C, 0x10, 0x02}), record("abc", 2, std::nullopt)},
      {"known field in another wire type", key + bytes({0x15, 1, 2, 3, 4}), record("abc", std::nullopt, std::nullopt)},
      {"group end ends the record", key + bytes({0x10, 0x02, 0x0C, 0x10, 0x09, 0xFF}), record("abc", 2, std::nullopt)},
      {"unknown notification kept", key + bytes({0x20, 0x05}), record("abc", std::nullopt, std::nullopt, 5)},
      {"last key wins", key + bytes({0x0A, 0x01, 'z'}), record("z", std::nullopt, std::nullopt)},
      {"truncated varint", key + bytes({0x10, 0x96}), std::nullopt},
      {"varint over ten bytes", key + bytes({0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
       std::nullopt},
      {"truncated tag", key + bytes({0x80}), std::nullopt},
      {"length past the end", bytes({0x0A, 0x05, 'a', 'b'}), std::nullopt},
      {"huge length", bytes({0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), std::nullopt},
      {"unknown bytes past the end", key + bytes({0x3A, 0x09, 0x00}), std::nullopt},
      {"truncated fixed64", key + bytes({0x31, 1, 2}), std::nullopt},
      {"field number 0", key + bytes({0x00}), std::nullopt},
      {"wire type 6", key + bytes({0x0E}), std::nullopt},
      {"unclosed group", key + bytes({0x4B, 0x10, 0x01}), std::nullopt},
      {"no client key", bytes({0x10, 0x04}), std::nullopt},
      {"client key not UTF-8", bytes({0x0A, 0x01, 0xFF, 0x10, 0x04}), std::nullopt},
      {"client key with an overlong encoding", bytes({0x0A, 0x02, 0xC0, 0x80}), std::nullopt},
      {"a later client key not UTF-8", key + bytes({0x0A, 0x01, 0xFE}), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(GXCompanionSyncAuthObject::fromData(c.data), c.expected) << c.what;
}

// Covers equality, hash, merging and the printed forms, where an absent field must stay distinct
// from one holding 0.
TEST(GXCompanionSyncAuthObjectTest, ValueSemanticsFollowPresence) {
  const GXCompanionSyncAuthObject a = record("k", 0, false);
  EXPECT_NE(a, record("k", std::nullopt, false));  // 0 present is not absent
  EXPECT_NE(a.hash(), GXCompanionSyncAuthObject().hash() + 1);
  EXPECT_EQ(a, record("k", 0, false));
  EXPECT_EQ(a.hash(), record("k", 0, false).hash());
  // Pins the formula: the key's hash XORed with the mask times the multiplier. The flag and
  // notification are absent and add nothing.
  EXPECT_EQ(record("k", 4, std::nullopt).hash(), std::hash<std::string>()("k") ^ (size_t{4} * 2654435761u));
  EXPECT_EQ(GXCompanionSyncAuthObject(), GXCompanionSyncAuthObject());

  GXCompanionSyncAuthObject merged = record("k", 2, std::nullopt);
  // The other record has no mask, so 2 survives, while its key, flag and notification are taken
  // over.
  merged.mergeFrom(record("other", std::nullopt, true, GXCompanionSyncAuthObject::RESET));
  EXPECT_EQ(merged, record("other", 2, true, GXCompanionSyncAuthObject::RESET));
  // The reverse case: with no key in the other record "other" stays, and mask 1 replaces 2.
  GXCompanionSyncAuthObject keyless;
  keyless.setAuthMask(1);
  merged.mergeFrom(keyless);
  EXPECT_EQ(merged.clientKey(), "other");
  EXPECT_EQ(merged.authMask(), 1u);

  // The store's identifier and the client key are one field, so setting the first must show in the
  // second.
  GXCompanionSyncAuthObject id;
  id.setSyncId("com.zarvo.geofixd.executable-/usr/bin/x");
  EXPECT_EQ(id.clientKey(), "com.zarvo.geofixd.executable-/usr/bin/x");

  // 7 is not a named notification, so it has to appear with its number instead of being dropped.
  plat::ValueRef d = record("k", 3, false, 7).dictionaryRepresentation();
  EXPECT_EQ(d->entry("clientKey")->str(), "k");
  EXPECT_EQ(d->entry("notification")->str(), "(unknown: 7)");
  EXPECT_FALSE(record("k", std::nullopt, std::nullopt).dictionaryRepresentation()->entry("authMask"));
  // A present 0 prints as RESET, although an absent notification also reads as 0 through its
  // getter.
  EXPECT_EQ(record("", 1, false, 0).dictionaryRepresentation()->entry("notification")->str(), "RESET");
  // Looks for a fragment because the text begins with the object's address, which changes from run
  // to run.
  EXPECT_NE(record("k", 3, false).description().find("clientKey = \"k\"; authMask = 3; clearClient = 0"),
            std::string::npos);
}

}  // namespace
