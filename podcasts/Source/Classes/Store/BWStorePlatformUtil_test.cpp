#include "podcasts/Source/Classes/Store/BWStorePlatformUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/json/Json.h"
#include "platform/locale/Calendar.h"
#include "platform/locale/DateFormatter.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/ScopedTimeZone.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kRoot =
    ::testing::AddGlobalTestEnvironment(new plat::testing::PlatformRootEnvironment(true));

using U = BWStorePlatformUtil;
constexpr int64_t K = 1000000000000;

plat::ValueRef json(const std::string& text) {
  auto v = plat::json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : nullptr;
}

// One lookup result as the store answers it, with the fields given replaced.
plat::ValueRef item(const std::string& extra = "") {
  return json(R"({"id": )" + std::to_string(K + 555) +
              R"(, "collectionId": 4242, "collectionName": "Morning Notes", "name": "First",
                 "artistName": "A. Writer", "artistId": 77, "feedUrl": "http://127.0.0.1:1/feed.xml",
                 "releaseDate": "2026-01-02",
                 "artwork": [{"height": 100}, {"height": 300}, {"height": 600}],
                 "offers": [{"download": {"url": "http://127.0.0.1:1/1.mp3"},
                             "assets": [{"flavor": "Audio", "duration": 61.5}]}])" +
              extra + "}");
}

void allowExplicit(bool allowed) {
  BWUserDefaults::setInteger(BWEpisode::kExplicitContentRestrictionKey, allowed ? 1 : 0);
}

using plat::testing::ScopedTimeZone;

// A release day reads as that day wherever the device is, also on a day
// whose midnight the device's clocks skip (Sao Paulo, 4 Nov 2018).
TEST(BWStorePlatformUtilTest, AReleaseDayIsThatDayInEveryZone) {
  auto writer = plat::locale::DateFormatter::withStyles(2, 0, false, {}, "GMT");
  ASSERT_TRUE(writer.ok());
  struct Case {
    const char* zone;
    const char* day;
    double unixNoon;
  } cases[] = {
      {"America/Sao_Paulo", "2018-11-04", 1541332800}, {"America/Sao_Paulo", "2018-11-03", 1541246400},
      {"America/Sao_Paulo", "2019-02-16", 1550318400}, {"America/New_York", "2018-03-11", 1520769600},
      {"Pacific/Kiritimati", "2018-11-04", 1541332800}, {"UTC", "2024-02-29", 1709208000},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    const std::optional<std::string> text = U::formatDate(c.day);
    ASSERT_TRUE(text.has_value()) << c.zone << " " << c.day;
    EXPECT_EQ(*text, (*writer)->format(c.unixNoon - 978307200.0)) << c.zone << " " << c.day;
  }
}

TEST(BWStorePlatformUtilTest, IdsConvertBetweenTheSchemes) {
  EXPECT_EQ(U::wyrmIdToZenoId(K + 123), 123);
  EXPECT_EQ(U::wyrmIdToZenoId(123), 123);
  EXPECT_EQ(U::wyrmIdToZenoId(K), K);
  EXPECT_EQ(U::zenoIdToWyrmId(123), K + 123);
  EXPECT_EQ(U::zenoIdToWyrmId(0), K);
  EXPECT_EQ(U::zenoIdToWyrmId(-5), K - 5);
  EXPECT_EQ(U::zenoIdToWyrmId(K + 123), K + 123);
  EXPECT_EQ(U::zenoIdToWyrmId(K), K);
  auto list = U::wyrmIdListToZenoIdList(json("[1000000000007, 8, \"x\"]"));
  ASSERT_EQ(list->size(), 2u);
  int64_t n = 0;
  list->elements()[0]->numberAs(n);
  EXPECT_EQ(n, 7);
  EXPECT_FALSE(U::wyrmIdNumberToZenoIdNumber(plat::Value::string("1")));
}

TEST(BWStorePlatformUtilTest, ALookupResultBecomesAStoreMediaDictionary) {
  allowExplicit(false);
  plat::ValueRef d = U::storeMediaDictionaryFromStorePlatformDictionary(item(), 400);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->entry("assetURL")->str(), "http://127.0.0.1:1/1.mp3");
  EXPECT_EQ(d->entry("feedURL")->str(), "http://127.0.0.1:1/feed.xml");
  EXPECT_EQ(d->entry("podcastTitle")->str(), "Morning Notes");
  EXPECT_EQ(d->entry("episodeTitle")->str(), "First");
  int64_t n = 0;
  d->entry("episodeId")->numberAs(n);
  EXPECT_EQ(n, 555);
  d->entry("podcastId")->numberAs(n);
  EXPECT_EQ(n, 4242);
  EXPECT_EQ(d->entry("artistName")->str(), "A. Writer");
  EXPECT_FALSE(d->entry("pubDate")->str().empty());
  EXPECT_NE(d->entry("pubDate")->str().find("2026"), std::string::npos);
  double height = 0;
  d->entry("artworkURL")->elements()[0]->entry("height")->numberAs(height);
  EXPECT_EQ(height, 300);
  double duration = 0;
  d->entry("duration")->numberAs(duration);
  EXPECT_EQ(duration, 61.5);
  EXPECT_EQ(d->entry("uti")->str(), "public.audio");
  EXPECT_EQ(d->entry("reportParams")->str(),
            "artistId=77&podcastId=4242&podcastName=Morning%20Notes&podcastType=1&episodeName=First&episodeId=555"
            "&episodeKind=episode&v=3&pageLocation=ntc");

  // Missing or null fields leave their keys out; no media URL gives nothing.
  plat::ValueRef bare = json(R"({"offers": [{"download": {"url": "http://h/a.mp3"}}], "name": null,
                                 "releaseDate": "not a date"})");
  d = U::storeMediaDictionaryFromStorePlatformDictionary(bare, 400);
  ASSERT_TRUE(d);
  for (const char* key : {"feedURL", "podcastTitle", "episodeTitle", "episodeId", "podcastId", "pubDate", "artworkURL",
                          "duration"})
    EXPECT_FALSE(d->entry(key)) << key;
  EXPECT_EQ(d->entry("uti")->str(), "");
  EXPECT_EQ(d->entry("reportParams")->str(), "podcastType=1&v=3&pageLocation=ntc");
  EXPECT_FALSE(U::storeMediaDictionaryFromStorePlatformDictionary(json(R"({"offers": []})"), 400));
  EXPECT_FALSE(U::storeMediaDictionaryFromStorePlatformDictionary(json(R"({"offers": [{"download": {}}]})"), 400));
  EXPECT_FALSE(U::storeMediaDictionaryFromStorePlatformDictionary(json("[]"), 400));
}

TEST(BWStorePlatformUtilTest, FlavorsGiveTheKind) {
  allowExplicit(true);
  struct Case {
    const char* flavor;
    const char* uti;
    const char* kind;
  } cases[] = {{"\"HD Video\"", "public.video", "movie"},
               {"\"Audio\"", "public.audio", "episode"},
               {"\"PDF\"", "", nullptr},
               {"\"video\"", "", nullptr},
               {"null", "", nullptr}};
  for (const Case& c : cases) {
    auto d = U::storeMediaDictionaryFromStorePlatformDictionary(
        json(std::string(R"({"offers": [{"download": {"url": "http://h/a"}, "assets": [{"flavor": )") + c.flavor +
             "}]}]}"),
        600);
    ASSERT_TRUE(d) << c.flavor;
    EXPECT_EQ(d->entry("uti")->str(), c.uti) << c.flavor;
    const std::string params = d->entry("reportParams")->str();
    if (c.kind) EXPECT_NE(params.find(std::string("episodeKind=") + c.kind), std::string::npos) << params;
    else EXPECT_EQ(params.find("episodeKind"), std::string::npos) << params;
  }
}

TEST(BWStorePlatformUtilTest, ARatingAboveOneIsRefusedUnlessExplicitContentIsAllowed) {
  // Ranks past 64 bits too: above 1 all the same; and ranks sent as text.
  for (const char* rating : {R"(, "contentRating": {"rank": 2})", R"(, "contentRatingsBySystem": {"riaa": {"rank": 2}})",
                             R"(, "contentRating": {"rank": 1e300})",
                             R"(, "contentRating": {"rank": 18446744073709551615})",
                             R"(, "contentRating": {"rank": "2"})",
                             R"(, "contentRatingsBySystem": {"riaa": {"rank": " 3"}})",
                             R"(, "contentRating": {"rank": "99999999999999999999999"})"}) {
    allowExplicit(false);
    bool restricted = false;
    EXPECT_FALSE(U::storeMediaDictionaryFromStorePlatformDictionary(item(rating), 600, &restricted)) << rating;
    EXPECT_TRUE(restricted);
    allowExplicit(true);
    restricted = false;
    EXPECT_TRUE(U::storeMediaDictionaryFromStorePlatformDictionary(item(rating), 600, &restricted)) << rating;
    EXPECT_FALSE(restricted);
  }
  allowExplicit(false);
  bool restricted = false;
  EXPECT_TRUE(U::storeMediaDictionaryFromStorePlatformDictionary(item(R"(, "contentRating": {"rank": 1})"), 600,
                                                                  &restricted));
  EXPECT_TRUE(U::storeMediaDictionaryFromStorePlatformDictionary(item(R"(, "contentRating": {})"), 600, &restricted));
  for (const char* rank : {R"("1")", R"("")", R"("clean")"})
    EXPECT_TRUE(U::storeMediaDictionaryFromStorePlatformDictionary(
        item(std::string(R"(, "contentRating": {"rank": )") + rank + "}"), 600, &restricted))
        << rank;
  EXPECT_FALSE(restricted);
}

TEST(BWStorePlatformUtilTest, TheClosestArtworkIsTheFirstOfEqualDistancesOrAnExactOne) {
  auto height = [](const plat::ValueRef& d) {
    double h = 0;
    d->entry("height")->numberAs(h);
    return h;
  };
  EXPECT_EQ(height(U::artworkDictionaryClosestToSize(json(R"([{"height":100},{"height":300},{"height":600}])"), 400)),
            300);
  EXPECT_EQ(height(U::artworkDictionaryClosestToSize(json(R"([{"height":300},{"height":500}])"), 400)), 300);
  EXPECT_EQ(height(U::artworkDictionaryClosestToSize(json(R"([{"height":390},{"height":400}])"), 400)), 400);
  EXPECT_FALSE(U::artworkDictionaryClosestToSize(json("[]"), 400));
  EXPECT_EQ(height(U::artworkDictionaryClosestToSize(json(R"([{"height":1e39},{"height":600}])"), 400)), 600);
}

TEST(BWStorePlatformUtilTest, QueryValuesAreEscapedAndNumbersReadAsText) {
  EXPECT_EQ(U::encodedQueryStringFromDictionary({{"episodeName", "a&pageLocation=evil"}, {"v", "3"}}),
            "episodeName=a%26pageLocation%3Devil&v=3");
  auto d = json(R"({"a": 12, "b": "x", "c": null, "d": 2.5, "e": [1]})");
  EXPECT_EQ(U::stringFromDictionary(d, "a"), "12");
  EXPECT_EQ(U::stringFromDictionary(d, "b"), "x");
  EXPECT_EQ(U::stringFromDictionary(d, "c"), std::nullopt);
  EXPECT_EQ(U::stringFromDictionary(d, "d"), "2.5");
  EXPECT_EQ(U::stringFromDictionary(d, "e"), std::nullopt);
  EXPECT_EQ(U::stringFromDictionary(d, "z"), std::nullopt);
  EXPECT_FALSE(U::isAValue(d->entry("c")));
  EXPECT_TRUE(U::isAValue(d->entry("a")));
}

}  // namespace
