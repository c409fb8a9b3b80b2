/*
 * Checks how a playback-position record is made from a media item or a server payload, and how it
 * is written back as a property list. A map-backed Item plays the media item, so a test sets just
 * the properties it needs. Identifiers, payloads and play counts are driven by tables of cases,
 * and one test takes a record out to a payload and back. Expected identifiers come from a hashing
 * helper that is itself checked against one fixed digest.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUniversalPlaybackPositionMetadata.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <utility>

#include "platform/plist/Plist.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZDataAdditions.h"

namespace {

using M = RWUniversalPlaybackPositionMetadata;
using plat::Value;
using plat::ValueRef;

// A media item of property values; it counts the enumerations it was asked for.
struct Item : QZUniversalPlaybackPositionMediaItem {
  std::map<std::string, ValueRef> values;
  mutable int enumerations = 0;
  // std::set hands the names over in sorted order, whatever order the caller wrote them in. A
  // property missing from the map still reaches the block, as null, and the block can end the walk
  // by setting stop.
  void enumerateValuesForProperties(const std::set<std::string>& properties, const Block& block) const override {
    ++enumerations;
    bool stop = false;
    for (const auto& p : properties) {
      auto it = values.find(p);
      block(p, it == values.end() ? nullptr : it->second, stop);
      if (stop) return;
    }
  }
};

std::string md5(const std::string& s) { return *QZDataAdditions::QZStringByMD5HashingString(s); }

// The store id, as decimal text, comes first unless the entity type is 3 or 4. Next comes the MD5
// of podcastURL and podcastGUID joined, then that of title, artist and albumTitle joined without
// separators, so T, A and B hash as TAB. An artist without a usable title gives no identifier.
TEST(RWUniversalPlaybackPositionMetadataTest, ItemIdentifiers) {
  const ValueRef url = Value::string("http://example.com/feed.xml");
  const ValueRef guid = Value::string("guid-1");
  struct Case {
    const char* what;
    std::map<std::string, ValueRef> values;
    std::optional<std::string> identifier;
  } cases[] = {
      {"store id, entity 1", {{"storeItemZenoID", Value::int64(12345)}, {"mediaEntityType", Value::int64(1)},
                              {"podcastURL", url}, {"podcastGUID", guid}}, "12345"},
      {"store id as text", {{"storeItemZenoID", Value::string("987")}}, "987"},
      {"entity 3 never uses the store id", {{"storeItemZenoID", Value::int64(12345)},
                                            {"mediaEntityType", Value::int64(3)}, {"podcastURL", url},
                                            {"podcastGUID", guid}}, md5("http://example.com/feed.xml" "guid-1")},
      {"entity 4", {{"storeItemZenoID", Value::int64(5)}, {"mediaEntityType", Value::int64(4)},
                    {"title", Value::string("T")}}, md5("T")},
      {"empty GUID falls to the titles", {{"podcastURL", url}, {"podcastGUID", Value::string("")},
                                          {"title", Value::string("T")}, {"artist", Value::string("A")},
                                          {"albumTitle", Value::string("B")}}, md5("TAB")},
      {"title and album", {{"title", Value::string("T")}, {"albumTitle", Value::string("B")}}, md5("TB")},
      {"title and artist", {{"title", Value::string("T")}, {"artist", Value::string("A")}}, md5("TA")},
      {"a number has its text reading", {{"title", Value::int64(42)}}, md5("42")},
      {"case counts", {{"title", Value::string("t")}}, md5("t")},
      {"nothing usable", {{"artist", Value::string("A")}, {"title", Value::string("")}}, std::nullopt},
  };
  for (const auto& c : cases) {
    Item item;
    item.values = c.values;
    EXPECT_EQ(M::keyValueStoreItemIdentifierForItem(item), c.identifier) << c.what;
  }
  // The table computes its expected hashes with the md5 helper, so an error in that helper could
  // go unseen there; a fixed digest pins the algorithm and the lower-case hex form.
  EXPECT_EQ(md5("T"), "b9ece18c950afbfa6b0fdbfa4ff731d3");
}

TEST(RWUniversalPlaybackPositionMetadataTest, RecordFromAnItemAndItsPayload) {
  Item item;
  // hasBeenPalyed is the property name that sets hasBeenPlayed, so the spelling here has to match
  // the one the record asks for.
  item.values = {{"storeItemZenoID", Value::int64(77)}, {"bookmarkTime", Value::float64(3723.5)},
                 {"bookmarkMetadataTimestamp", Value::float64(7.5e8)}, {"hasBeenPalyed", Value::boolean(true)},
                 {"playCount", Value::int64(3)}, {"isNew", Value::boolean(true)}};
  M m = M::metadataWithValuesFromDataSourceItem(item);
  EXPECT_EQ(m.itemIdentifier, "77");
  EXPECT_EQ(m.bookmarkTime, 3723.5);
  EXPECT_EQ(m.timestamp, 7.5e8);
  EXPECT_TRUE(m.hasBeenPlayed);
  EXPECT_EQ(m.playCount, 3);
  EXPECT_TRUE(m.isNew);
  // 3723.5 s is 1 h, 2 min and 3.5 s, and the seconds are printed without a leading zero. 7.5e8 s
  // is 8680 whole days after the reference date, 2001-01-01, which lands on 2024-10-07.
  EXPECT_NE(m.description().find("id=77, bktm=01:02:3.50, hbpl=1, plct=3, timestamp=2024-10-07"), std::string::npos)
      << m.description();
  // Without a timestamp the record is older than any real one.
  Item bare;
  bare.values = {{"title", Value::string("T")}};
  EXPECT_LT(M::metadataWithValuesFromDataSourceItem(bare).timestamp, -3e10);

  // The payload holds exactly the four keys, typed; read back it equals the record (isNew is local).
  auto payload = m.keyValueStorePayload();
  ASSERT_EQ(std::string(payload.begin(), payload.begin() + 8), "bplist00");
  auto root = plat::plist::decode(payload.data(), payload.size());
  ASSERT_TRUE(root);
  EXPECT_EQ(root->size(), 4u);
  EXPECT_TRUE(root->entry("bktm")->isFloat());
  EXPECT_TRUE(root->entry("hbpl")->is(plat::Kind::Boolean));
  EXPECT_FALSE(root->entry("plct")->isFloat());
  EXPECT_TRUE(root->entry("tstm")->isFloat());
  // The identifier is not among the four keys, so the reader has to be given it beside the bytes.
  auto back = M::metadataWithValuesItemIdentifier("77", payload);
  ASSERT_TRUE(back);
  // m has isNew set and back does not, yet the two must be equal and hash alike: isNew takes no
  // part in equality.
  EXPECT_EQ(*back, m);
  EXPECT_FALSE(back->isNew);
  EXPECT_EQ(back->hash(), m.hash());
  EXPECT_FALSE(m.copy().isNew);
  EXPECT_EQ(m.copy(), m);
  M moved = m;
  moved.bookmarkTime += 1;
  EXPECT_FALSE(moved == m);
}

// A missing pver is accepted just as 0 is, while 1 is refused. Binary and XML lists are both read,
// but the root must be a dictionary. A value of the wrong type does not refuse the payload; its
// field reads 0.
TEST(RWUniversalPlaybackPositionMetadataTest, PayloadsThatAreReadOrRefused) {
  auto bytesOf = [](ValueRef dict, plat::plist::Format format = plat::plist::Format::Binary) {
    std::vector<uint8_t> out;
    plat::plist::encode(*dict, format, out);
    return out;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool read;
    // Looked at only when read is true; a refused payload leaves no record to ask.
    bool played;
  } cases[] = {
      {"hpbl wins over hbpl", bytesOf(Value::dictionary({{"hpbl", Value::boolean(false)}, {"hbpl", Value::boolean(true)},
                                                         {"bktm", Value::float64(5)}})), true, false},
      {"pver 0", bytesOf(Value::dictionary({{"pver", Value::int64(0)}, {"hbpl", Value::boolean(true)}})), true, true},
      {"no pver, XML", bytesOf(Value::dictionary({{"hbpl", Value::boolean(true)}}), plat::plist::Format::Xml), true,
       true},
      {"pver 1", bytesOf(Value::dictionary({{"pver", Value::int64(1)}})), false, false},
      {"not a dictionary", bytesOf(Value::array()), false, false},
      {"not a property list", {'n', 'o', 'p', 'e'}, false, false},
      {"empty", {}, false, false},
      {"a text where a number belongs", bytesOf(Value::dictionary({{"bktm", Value::string("12")}})), true, false},
  };
  for (const auto& c : cases) {
    auto m = M::metadataWithValuesItemIdentifier("id", c.bytes);
    ASSERT_EQ(m.has_value(), c.read) << c.what;
    if (!m) continue;
    EXPECT_EQ(m->hasBeenPlayed, c.played) << c.what;
    EXPECT_EQ(m->itemIdentifier, "id");
    // The extra check finds its case by the text, so the two strings have to change together.
    if (std::string(c.what) == "a text where a number belongs") {
      EXPECT_EQ(m->bookmarkTime, 0);
    }
  }
}

// Truncation goes toward zero, so -2.9 gives -2 where rounding down would give -3. Finite values
// beyond int64_t stop at its nearest limit, and infinity reads as 0.
TEST(RWUniversalPlaybackPositionMetadataTest, PlayCountsOfAnyRealAreTruncatedIntoRange) {
  const std::pair<double, int64_t> cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {1e129, std::numeric_limits<int64_t>::max()},
      {-1e129, std::numeric_limits<int64_t>::min()},
      {std::numeric_limits<double>::infinity(), 0},
  };
  for (const auto& [plays, read] : cases) {
    Item item;
    item.values = {{"playCount", Value::float64(plays)}};
    EXPECT_EQ(M::metadataWithValuesFromDataSourceItem(item).playCount, read) << plays;
  }
}

}  // namespace
