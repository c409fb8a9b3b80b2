/*
 * Checks the conversion of store lookup results into store media dictionaries, together with the
 * id, date, artwork and query helpers it rests on. Items are written as JSON text, parsed and
 * converted, and the resulting entries are compared with values worked out in the test. One large
 * test generates 400 items from the loop index and builds the expected dictionary beside the
 * input. The explicit content setting is shared by the process and decides whether rated items
 * convert, so the tests that convert items set it before they start.
 */
#include "podcasts/Source/Classes/Store/BWStorePlatformUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/Json.h"
#include "platform/locale/Calendar.h"
#include "platform/locale/DateFormatter.h"
#include "platform/store/StoreQuery.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/ProcessLocale.h"
#include "platform/testing/ScopedTimeZone.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

namespace {

// The release date is written in the current locale's medium style: an
// English one, whatever the machine's language (a Thai year, Arabic digits).
[[maybe_unused]] ::testing::Environment* const kEnglish = PLAT_TEST_FILE_ENVIRONMENT(
    new plat::testing::FunctionEnvironment([] {
      plat::testing::useProcessLocale("en_US.UTF-8");
    }));

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

using U = BWStorePlatformUtil;
// The offset between the two id schemes: an id above it stands for the same id less this amount,
// so 1000000000555 and 555 are a pair.
constexpr int64_t K = 1000000000000;

// Text that does not parse marks the test as failed but does not stop it, and the caller gets
// null.
plat::ValueRef json(const std::string& text) {
  auto v = plat::json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : nullptr;
}

// One lookup result as the store answers it, with the fields given replaced.
plat::ValueRef item(const std::string& extra = "") {
  // The extra text is pasted in just before the closing brace, so it must be empty or begin with a
  // comma, as in `, "contentRating": {"rank": 1}`.
  return json(R"({"id": )" + std::to_string(K + 555) +
              R"(, "collectionId": 4242, "collectionName": "Morning Notes", "name": "First",
                 "artistName": "A. Writer", "artistId": 77, "feedUrl": "http://127.0.0.1:1/feed.xml",
                 "releaseDate": "2026-01-02",
                 "artwork": [{"height": 100}, {"height": 300}, {"height": 600}],
                 "offers": [{"download": {"url": "http://127.0.0.1:1/1.mp3"},
                             "assets": [{"flavor": "Audio", "duration": 61.5}]}])" +
              extra + "}");
}

// Stores 1 for allowed and 0 for not allowed. The value stays set after a test ends, so a test
// must not count on what an earlier one left behind.
void allowExplicit(bool allowed) {
  BWUserDefaults::setInteger(BWEpisode::kExplicitContentRestrictionKey, allowed ? 1 : 0);
}

using plat::testing::ScopedTimeZone;

// A release day reads as that day wherever the device is, also on a day
// whose midnight the device's clocks skip (Sao Paulo, 4 Nov 2018).
TEST(BWStorePlatformUtilTest, AReleaseDayIsThatDayInEveryZone) {
  // The expected text is written in GMT, independent of the zone set for the case, so a conversion
  // that let the device's zone shift the day would differ from it.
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
    // The formatter counts seconds from the start of 2001 GMT, which is 978307200 in Unix time, so
    // 1541332800 becomes 563025600. Noon lies well inside the day, so it names the day without
    // resting on a midnight.
    EXPECT_EQ(*text, (*writer)->format(c.unixNoon - 978307200.0)) << c.zone << " " << c.day;
  }
}

// Both directions leave an id alone when it is already in the wanted scheme. The border is K
// itself: it stays K going down, since only ids above it are lowered, and also stays K going up,
// while 0 and -5 are raised to K and K - 5.
TEST(BWStorePlatformUtilTest, IdsConvertBetweenTheSchemes) {
  EXPECT_EQ(U::wyrmIdToZenoId(K + 123), 123);
  EXPECT_EQ(U::wyrmIdToZenoId(123), 123);
  EXPECT_EQ(U::wyrmIdToZenoId(K), K);
  EXPECT_EQ(U::zenoIdToWyrmId(123), K + 123);
  EXPECT_EQ(U::zenoIdToWyrmId(0), K);
  EXPECT_EQ(U::zenoIdToWyrmId(-5), K - 5);
  EXPECT_EQ(U::zenoIdToWyrmId(K + 123), K + 123);
  EXPECT_EQ(U::zenoIdToWyrmId(K), K);
  // The text element is dropped rather than kept as null, so three elements give two, and
  // 1000000000007 comes out as 7.
  auto list = U::wyrmIdListToZenoIdList(json("[1000000000007, 8, \"x\"]"));
  ASSERT_EQ(list->size(), 2u);
  int64_t n = 0;
  list->elements()[0]->numberAs(n);
  EXPECT_EQ(n, 7);
  // Text is refused even when it spells a number.
  EXPECT_FALSE(U::wyrmIdNumberToZenoIdNumber(plat::Value::string("1")));
}

TEST(BWStorePlatformUtilTest, ALookupResultBecomesAStoreMediaDictionary) {
  allowExplicit(false);
  // For a size of 400 the heights 100, 300 and 600 are 300, 100 and 200 away, so the artwork of
  // height 300 is expected below.
  plat::ValueRef d = U::storeMediaDictionaryFromStorePlatformDictionary(item(), 400);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->entry("assetURL")->str(), "http://127.0.0.1:1/1.mp3");
  EXPECT_EQ(d->entry("feedURL")->str(), "http://127.0.0.1:1/feed.xml");
  EXPECT_EQ(d->entry("podcastTitle")->str(), "Morning Notes");
  EXPECT_EQ(d->entry("episodeTitle")->str(), "First");
  int64_t n = 0;
  // The item's id is K + 555, so it is lowered to 555, while the collection id 4242 comes through
  // as it was sent.
  d->entry("episodeId")->numberAs(n);
  EXPECT_EQ(n, 555);
  d->entry("podcastId")->numberAs(n);
  EXPECT_EQ(n, 4242);
  EXPECT_EQ(d->entry("artistName")->str(), "A. Writer");
  // The exact wording of the date belongs to ICU, so here just the year is looked for. The test of
  // release days in several zones compares the whole text.
  EXPECT_FALSE(d->entry("pubDate")->str().empty());
  EXPECT_NE(d->entry("pubDate")->str().find("2026"), std::string::npos);
  double height = 0;
  d->entry("artworkURL")->elements()[0]->entry("height")->numberAs(height);
  EXPECT_EQ(height, 300);
  double duration = 0;
  d->entry("duration")->numberAs(duration);
  EXPECT_EQ(duration, 61.5);
  EXPECT_EQ(d->entry("uti")->str(), "public.audio");
  // The parameters are compared as one string, so their order counts as well as their values. The
  // space in the title becomes %20 and the episode id is the lowered one.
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
  // The type key is present even with no assets to read it from, and then holds empty text. The
  // report parameters likewise keep their fixed entries when the item supplies none of its own.
  EXPECT_EQ(d->entry("uti")->str(), "");
  EXPECT_EQ(d->entry("reportParams")->str(), "podcastType=1&v=3&pageLocation=ntc");
  EXPECT_FALSE(U::storeMediaDictionaryFromStorePlatformDictionary(json(R"({"offers": []})"), 400));
  EXPECT_FALSE(U::storeMediaDictionaryFromStorePlatformDictionary(json(R"({"offers": [{"download": {}}]})"), 400));
  EXPECT_FALSE(U::storeMediaDictionaryFromStorePlatformDictionary(json("[]"), 400));
}

// Every field's forms in turn over a generated answer: each item's result is
// built here from the choices made for it, the release day read and written
// by ICU's own formatters with the pattern and style the conversion uses.
TEST(BWStorePlatformUtilTest, AGeneratedAnswerGivesTheDictionariesItsFieldsMake) {
  using plat::Value;
  using plat::ValueRef;
  // Explicit content must be off here, or the items rated 2 and 3 below would convert and the
  // expected refusals would fail.
  allowExplicit(false);
  auto reader = plat::locale::DateFormatter::withPattern("yyyy-MM-dd", "en_US_POSIX", "GMT");
  auto writer = plat::locale::DateFormatter::withStyles(2, 0, false, {}, "GMT");
  ASSERT_TRUE(reader.ok() && writer.ok());
  // Impossible days, years at the edges of the range, days around the 1582 change from the Julian
  // to the Gregorian calendar, and texts that stray from the plain form. Whether ICU accepts one
  // is not written down here: the reader decides it in the loop, so the list can grow without
  // hand-made answers. The loop comes to each of the 26 entries at least five times.
  const std::vector<std::string> oddDays = {
      "2026-02-29", "2024-02-29", "2024-02-30", "2026-04-31", "2026-13-01", "2026-00-10", "2026-01-00",
      "0000-01-01", "0001-01-01", "1582-10-04", "1582-10-10", "1582-10-15", "1583-01-01", "9999-12-31",
      "2026-1-2",   "26-01-02",   "02026-01-02", "2026-01-02T00:00:00Z", " 2026-01-02", "2026-01-02 ",
      "2026/01/02", "+2026-01-02", "-2026-01-02", "２０２６-０１-０２", "not a date", ""};
  const auto str = [](const std::string& s) { return Value::string(s); };
  const auto i64 = [](int64_t n) { return Value::int64(n); };
  // The url holds the position in the list, a0, a1 and so on, so a wrongly chosen entry shows up
  // in the comparison by more than its height.
  const auto artwork = [](std::vector<ValueRef> heights) {
    ValueRef list = Value::array();
    for (size_t k = 0; k < heights.size(); ++k) {
      std::string url = "a";
      url += std::to_string(k);
      list->append(Value::dictionary({{"height", heights[k]}, {"url", Value::string(url)}}));
    }
    return list;
  };

  // Each field picks its form from the index by its own remainder, so the differing periods bring
  // the forms together in many combinations. The input, the expected dictionary and the expected
  // report parameters must be changed together, since a form added to one alone makes the
  // comparison fail.
  for (int i = 0; i < 400; ++i) {
    ValueRef in = Value::dictionary();
    ValueRef out = Value::dictionary();
    BWStorePlatformUtil::QueryPairs report;
    bool none = false;

    // Rank 2 is refused and rank 1 passes. The third form puts the rank under a rating system and
    // sends it as text, and is refused too.
    if (i % 11 == 5) in->setEntry("contentRating", Value::dictionary({{"rank", i64(2)}}));
    if (i % 11 == 6) in->setEntry("contentRating", Value::dictionary({{"rank", i64(1)}}));
    if (i % 11 == 7) in->setEntry("contentRatingsBySystem", Value::dictionary({{"riaa", Value::dictionary({{"rank", str("3")}})}}));
    none = i % 11 == 5 || i % 11 == 7;

    ValueRef offer = Value::dictionary();
    const std::string url = "https://example.com/" + std::to_string(i) + ".mp3";
    // An offer without a download, or an item without offers, has no media URL and must give null.
    // The expected dictionary is still filled in for such items, but the loop moves on before
    // comparing it.
    if (i % 9 == 1) none = true;
    else offer->setEntry("download", Value::dictionary({{"url", str(url)}}));
    if (i % 9 == 0) none = true;
    else in->setEntry("offers", Value::array({offer}));
    out->setEntry("assetURL", str(url));

    if (i % 3 != 2) in->setEntry("feedUrl", str("https://example.com/feed" + std::to_string(i % 7) + ".xml"));
    if (i % 3 != 2) out->setEntry("feedURL", str("https://example.com/feed" + std::to_string(i % 7) + ".xml"));

    std::optional<std::string> podcastTitle;
    // A null title counts as absent and a number is read as its text. The characters &, #, =, +, ?
    // and % and the non-ASCII ones must stay as they are in the dictionary and be escaped in the
    // report parameters.
    switch (i % 6) {
      case 0: break;
      case 1: in->setEntry("collectionName", Value::null()); break;
      case 2: podcastTitle = "Morning & Notes \u00fc #" + std::to_string(i); break;
      case 3: podcastTitle = "Plain"; break;
      case 4: in->setEntry("collectionName", i64(i)); podcastTitle = std::to_string(i); break;
      case 5: podcastTitle = "a=b+c?%\xF0\x9F\x8E\x99"; break;
    }
    if (podcastTitle && i % 6 != 4) in->setEntry("collectionName", str(*podcastTitle));
    if (podcastTitle) out->setEntry("podcastTitle", str(*podcastTitle));

    std::optional<std::string> episodeTitle;
    // A fractional number becomes its decimal text: for i = 4 the name is 6.5 and the title "6.5".
    // When i % 4 is 3 the name is left out, and so is the title.
    if (i % 4 == 0) in->setEntry("name", Value::float64(2.5 + i)), episodeTitle = std::to_string(i + 2) + ".5";
    else if (i % 4 != 3) in->setEntry("name", str("Episode " + std::to_string(i))), episodeTitle = "Episode " + std::to_string(i);
    if (episodeTitle) out->setEntry("episodeTitle", str(*episodeTitle));

    std::optional<int64_t> episodeId;
    // Small ids pass unchanged, and ids above K are lowered even when sent as floating point: for
    // i = 7 the id K + 7 becomes 7. An id sent as text gives no episode id, although its digits
    // are a number.
    switch (i % 5) {
      case 0: break;
      case 1: in->setEntry("id", i64(i + 1)); episodeId = i + 1; break;
      case 2: in->setEntry("id", Value::float64(double(K + i))); episodeId = i; break;
      case 3: in->setEntry("id", str("1000000000042")); break;
      default: in->setEntry("id", i64(K + 1000 + i)); episodeId = 1000 + i; break;
    }
    if (episodeId) out->setEntry("episodeId", i64(*episodeId));

    std::optional<std::string> podcastIdText;
    // Unlike the episode id, the collection id is passed on in the form it was sent, be it a
    // number or text, and its text goes into the report parameters. Null leaves it out of both.
    switch (i % 4) {
      case 0: in->setEntry("collectionId", i64(4242 + i)); podcastIdText = std::to_string(4242 + i); break;
      case 1: in->setEntry("collectionId", str("42-" + std::to_string(i))); podcastIdText = "42-" + std::to_string(i); break;
      case 2: break;
      case 3: in->setEntry("collectionId", Value::null()); break;
    }
    if (podcastIdText) out->setEntry("podcastId", in->entry("collectionId")->deepCopy());

    if (i % 7 != 0) in->setEntry("artistName", str("A. Writer " + std::to_string(i % 13)));
    if (i % 7 != 0) out->setEntry("artistName", str("A. Writer " + std::to_string(i % 13)));
    std::optional<std::string> artistId;
    // The artist id appears in the report parameters and not in the dictionary. The fraction 0.1
    // is expected with 17 significant digits, which is where the trailing 1 comes from.
    switch (i % 4) {
      case 0: in->setEntry("artistId", i64(77)); artistId = "77"; break;
      case 1: in->setEntry("artistId", str("x y")); artistId = "x y"; break;
      case 2: in->setEntry("artistId", Value::float64(0.1)); artistId = "0.10000000000000001"; break;
      case 3: break;
    }

    // Days three weeks and a bit apart from 1583 on, then every odd form.
    std::string day;
    if (i % 3 == 0) {
      day = oddDays[size_t(i / 3) % oddDays.size()];
    } else {
      // The index is widened before multiplying because the product outgrows 32 bits: at i = 398
      // it is 14924044800 seconds. Each step of the index is 434 days, so the days run from 1590
      // at i = 1 to 2062 at i = 398, well before and after the Unix epoch.
      const time_t t = time_t(-12000000000) + time_t(i) * 434 * 86400;
      struct tm tm {};
      gmtime_r(&t, &tm);
      char text[40];
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
      day = text;
    }
    // A release date sent as a number is not read as a day, even when its digits look like one, so
    // no publication date is expected for it.
    if (i % 17 == 4) in->setEntry("releaseDate", i64(20260102));
    else in->setEntry("releaseDate", str(day));
    // The publication date is expected exactly when ICU can read the day. A text it refuses leaves
    // the key out and does not refuse the item.
    if (i % 17 != 4)
      if (auto when = (*reader)->parse(day)) out->setEntry("pubDate", str((*writer)->format(*when)));

    // The size asked for below is 600. In the first list the third entry fits exactly. In the
    // second, 1e39 is beyond the range of a float and must not beat the 600 after it. In the
    // third, a height sent as text is passed over, and 599.5 at a distance of 0.5 beats 601 at a
    // distance of 1. An empty list gives no artwork.
    switch (i % 5) {
      case 0: break;
      case 1: in->setEntry("artwork", Value::array()); break;
      case 2:
        in->setEntry("artwork", artwork({i64(100), i64(300), i64(600)}));
        out->setEntry("artworkURL", Value::array({in->entry("artwork")->elements()[2]->deepCopy()}));
        break;
      case 3:
        in->setEntry("artwork", artwork({Value::float64(1e39), i64(600)}));
        out->setEntry("artworkURL", Value::array({in->entry("artwork")->elements()[1]->deepCopy()}));
        break;
      case 4:
        in->setEntry("artwork", artwork({str("x"), Value::float64(599.5), i64(601)}));
        out->setEntry("artworkURL", Value::array({in->entry("artwork")->elements()[1]->deepCopy()}));
        break;
    }

    std::optional<std::string> kind;
    std::string uti;
    // Remainder 4 makes an asset with no flavor and remainder 5 makes an offer with no assets.
    // Both are expected to give an empty type and no episode kind, as are the PDF and null
    // flavors.
    if (i % 6 != 5) {
      ValueRef asset = Value::dictionary();
      switch (i % 6) {
        case 0: asset->setEntry("flavor", str("Audio")); uti = "public.audio"; kind = "episode"; break;
        case 1: asset->setEntry("flavor", str("HD Video")); uti = "public.video"; kind = "movie"; break;
        case 2: asset->setEntry("flavor", str("PDF")); break;
        case 3: asset->setEntry("flavor", Value::null()); break;
      }
      if (i % 3 == 0) asset->setEntry("duration", i64(1800));
      if (i % 3 == 1) asset->setEntry("duration", Value::float64(61.5));
      if (ValueRef d = asset->entry("duration")) out->setEntry("duration", d->deepCopy());
      // The item already holds this offer by reference, so the assets reach it here, and this has
      // to happen before the item is written out as text.
      offer->setEntry("assets", Value::array({asset}));
    }
    out->setEntry("uti", str(uti));

    // The order of these calls is the order expected in the encoded string. Absent values are
    // skipped, not sent empty, while the type, version and page location are in every report.
    if (artistId) report.emplace_back("artistId", *artistId);
    if (podcastIdText) report.emplace_back("podcastId", *podcastIdText);
    if (podcastTitle) report.emplace_back("podcastName", *podcastTitle);
    report.emplace_back("podcastType", "1");
    if (episodeTitle) report.emplace_back("episodeName", *episodeTitle);
    if (episodeId) report.emplace_back("episodeId", std::to_string(*episodeId));
    if (kind) report.emplace_back("episodeKind", *kind);
    report.emplace_back("v", "3");
    report.emplace_back("pageLocation", "ntc");
    out->setEntry("reportParams", str(plat::StoreQuery::encode(report)));

    // Through the wire, as a lookup answer brings it.
    std::string text;
    ASSERT_TRUE(plat::json::write(*in, text));
    bool restricted = false;
    ValueRef got = U::storeMediaDictionaryFromStorePlatformDictionary(json(text), 600, &restricted);
    // The flag reports a refusal for the rating and nothing else. At i = 27 the item is rated 2
    // and also has no offers, and the flag must still be set, so a lack of media must not hide the
    // rating.
    EXPECT_EQ(restricted, i % 11 == 5 || i % 11 == 7) << i;
    if (none) {
      EXPECT_FALSE(got) << i << " " << text;
      continue;
    }
    ASSERT_TRUE(got) << i << " " << text;
    std::string expectedText, gotText;
    plat::json::write(*out, expectedText);
    plat::json::write(*got, gotText);
    // The comparison is made on the values. The two written texts serve the failure message alone.
    EXPECT_TRUE(got->equals(*out)) << i << " " << text << "\n expected " << expectedText << "\n got      " << gotText;
  }
}

// Flavors are matched whole and with their case: "HD Video" gives a movie, while "video" gives an
// empty type and leaves the episode kind out of the report parameters. An unknown flavor does not
// refuse the item.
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
    // Cleared again so that the check after the allowed run shows what that run did, not what was
    // left from the refused one.
    restricted = false;
    EXPECT_TRUE(U::storeMediaDictionaryFromStorePlatformDictionary(item(rating), 600, &restricted)) << rating;
    EXPECT_FALSE(restricted);
  }
  allowExplicit(false);
  // One flag serves all the accepted items below and is checked once at the end, so a single
  // wrongly set flag fails the test. An absent rank, an empty text and a word all count as not
  // above 1.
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
  // Both heights are 100 away from 400, and the earlier entry wins.
  EXPECT_EQ(height(U::artworkDictionaryClosestToSize(json(R"([{"height":300},{"height":500}])"), 400)), 300);
  // An exact height wins even after a near one: 390 is 10 away and comes first, but 400 is taken.
  EXPECT_EQ(height(U::artworkDictionaryClosestToSize(json(R"([{"height":390},{"height":400}])"), 400)), 400);
  EXPECT_FALSE(U::artworkDictionaryClosestToSize(json("[]"), 400));
  EXPECT_EQ(height(U::artworkDictionaryClosestToSize(json(R"([{"height":1e39},{"height":600}])"), 400)), 600);
}

TEST(BWStorePlatformUtilTest, QueryValuesAreEscapedAndNumbersReadAsText) {
  // The & and = inside a value become %26 and %3D, so the value stays one parameter and cannot
  // bring in a second pageLocation.
  EXPECT_EQ(U::encodedQueryStringFromDictionary({{"episodeName", "a&pageLocation=evil"}, {"v", "3"}}),
            "episodeName=a%26pageLocation%3Devil&v=3");
  // Text and numbers can be read as text. Null, an array and an absent key give no value at all,
  // which is kept apart from empty text.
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
