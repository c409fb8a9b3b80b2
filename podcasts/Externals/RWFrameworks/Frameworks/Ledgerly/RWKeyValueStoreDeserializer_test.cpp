/*
 * Checks the reply handling from raw bytes to the delegate's reschedule flag. Most tests build a
 * reply dictionary in memory, wrap it with reply() and run deserialize() against a test processor
 * that records its calls. That processor finishes each merge before returning, so results can be
 * checked straight after the call. The merge test also redirects the shared logger to a temporary
 * file to read what was recorded.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreDeserializer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/plist/Plist.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZDataAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/testing/RWKeyValueStoreTestProcessor.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

namespace {

using T = RWKeyValueStoreTransaction;
using plat::Value;

// Wraps a response in a deserializer with a transaction of the given type; p may be null where no
// merge is run. No sent keys are set, so unless a test calls setSentKeys(), a SET mismatch becomes
// dirty only when a merge asks for a resend.
std::shared_ptr<RWKeyValueStoreDeserializer> reply(int32_t type, plat::ValueRef response,
                                                   std::shared_ptr<RWKeyValueStoreTestProcessor> p) {
  auto t = std::make_shared<T>(type, "d", "http://127.0.0.1:1/", std::vector<std::string>{"a"});
  t->setProcessor(p);
  return std::make_shared<RWKeyValueStoreDeserializer>(t, std::move(response));
}

TEST(RWKeyValueStoreDeserializerTest, StatusesAndTheirRequestErrors) {
  struct Case {
    plat::ValueRef status;
    int64_t code;
    const char* text;
  };
  // Each row holds the status as sent, the code expected and the full message. Strings and real
  // numbers that are whole must read like integers, and 4242 has no row of its own.
  std::vector<Case> cases = {
      {Value::int64(1101), 1101,
       "The client's user agent is not supported (status = 1101) Please enable logging and file a bug."},
      {Value::string("1198"), 1198, "The putAll had a version mismatch (status = 1198)"},
      {Value::int64(4242), 4242, "Unknown status (status = 4242) Please enable logging and file a bug."},
      {nullptr, -1, "Unknown server initialization error (status = -1) Please enable logging and file a bug."},
      {Value::float64(1198.0), 1198, "The putAll had a version mismatch (status = 1198)"},
      {Value::string("-4"), -4, "The request requires authentication (status = -4)"},
  };
  // What is not a whole number is no status: the reply reads as the unknown error, never as a success.
  const char* const unknown = "Unknown server initialization error (status = -1) Please enable logging and file a bug.";
  // A lax reading would turn several of these into 0 and so into success: "", "0 ok", " 0", 0.5
  // and false. Cut to a whole number, -4.5 would pass for the authentication error, and the
  // twenty-digit string overflows 64 bits.
  for (const auto& junk : {Value::string("busy"), Value::string(""), Value::string("0 ok"), Value::string(" 0"),
                           Value::string("99999999999999999999"), Value::float64(0.5), Value::float64(-4.5),
                           Value::float64(std::nan("")), Value::float64(1e300), Value::boolean(false)})
    cases.push_back({junk, -1, unknown});
  for (const auto& c : cases) {
    auto dict = Value::dictionary();
    // A null status stands for a reply without the entry, which must read as -1.
    if (c.status) dict->setEntry("status", c.status);
    auto d = reply(T::kGet, dict, nullptr);
    EXPECT_EQ(d->status(), c.code);
    auto e = d->requestError();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->domain, "QZBookkeeperRequestErrorDomain");
    EXPECT_EQ(e->code, c.code);
    EXPECT_EQ(e->localizedDescription, c.text);
  }
  auto ok = Value::dictionary({{"status", Value::int64(0)}});
  EXPECT_EQ(reply(T::kGet, ok, nullptr)->requestError(), nullptr);

  // The wait is sent as a string here to show that retry-seconds is read from text as well as from
  // numbers.
  auto busy = Value::dictionary({{"status", Value::int64(1197)}, {"retry-seconds", Value::string("30")}});
  EXPECT_EQ(reply(T::kGet, busy, nullptr)->retrySeconds(), 30u);
  auto busyNoRetry = Value::dictionary({{"status", Value::int64(1197)}});
  // Without retry-seconds the wait is 0, which counts as no back-off even though the status is
  // 1197.
  EXPECT_FALSE(reply(T::kGet, busyNoRetry, nullptr)->hasBackoff());
  // retry-seconds counts only with 1197.
  auto other = Value::dictionary({{"status", Value::int64(0)}, {"retry-seconds", Value::int64(30)}});
  EXPECT_EQ(reply(T::kGet, other, nullptr)->retrySeconds(), 0u);
}

TEST(RWKeyValueStoreDeserializerTest, MergesHandValuesToTheProcessor) {
  auto packed = *QZDataAdditions::QZDataByDeflatingWithGZip({'x', 'y'});
  // Entry "a" carries a value that inflates to two bytes; the four bytes of "b" do not inflate.
  // One has a numeric version and the other a string, as both forms must arrive as text.
  auto values = Value::array({
      Value::dictionary({{"key", Value::string("a")}, {"version", Value::int64(5)}, {"value", Value::data(packed)}}),
      Value::dictionary({{"key", Value::string("b")}, {"version", Value::string("7")},
                         {"value", Value::data(std::vector<uint8_t>{0x78, 0x9c, 1, 2})}}),
  });
  auto response = Value::dictionary(
      {{"status", Value::int64(1198)}, {"domain-version", Value::int64(12)}, {"values", values}});
  // The logger is shared by the whole process, so its path is saved here and put back after the
  // loop. The process id in the file name keeps parallel runs apart.
  RWLogger& logger = RWLogger::sharedLogger();
  const std::string saved = logger.auxPath();
  const std::string file =
      (std::filesystem::temp_directory_path() / ("kvs-merge-" + std::to_string(::getpid()) + ".log")).string();
  logger.setAuxPath(file);
  for (int32_t type : {T::kSet, T::kGet}) {
    auto p = std::make_shared<RWKeyValueStoreTestProcessor>();
    // The merge of "b" asks for a resend. It is the only source of dirtiness here, as no sent keys
    // are set, so the SET's reschedule flag proves that the request travels from the finished
    // block to the delegate.
    p->resend["b"] = true;
    auto d = reply(type, response, p);
    int finished = 0;
    bool reschedule = false;
    d->setDelegate([&](RWKeyValueStoreDeserializer&, bool r) {
      ++finished;
      reschedule = r;
    });
    d->deserialize();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(reschedule, type == T::kSet);  // a GET is never sent again
    // Both entries are merged, including the one whose value is unusable: a bad value loses its
    // data, not its place.
    ASSERT_EQ(p->merges.size(), 2u);
    EXPECT_EQ(p->merges[0].version, "5");
    EXPECT_EQ(p->merges[0].domainVersion, "12");
    EXPECT_EQ(p->merges[0].data, (QZDataAdditions::Bytes{'x', 'y'}));
    EXPECT_TRUE(p->merges[0].mismatch);
    EXPECT_EQ(p->merges[1].data, std::nullopt);  // does not inflate
    // The order is part of the contract: the processor hears of the reply before the first merge
    // and again after the last entry is handed over.
    EXPECT_EQ(p->calls, (std::vector<std::string>{"will", "merge a", "merge b", "did"}));
  }
  // The entry that does not inflate leaves one record in each reply, naming its key and domain.
  logger.setAuxPath(saved);
  std::ifstream in(file);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(file);
  const std::string record = "the value of key b in domain d (4 bytes) does not inflate";
  // The loop ran two replies against the same file, so a second record must follow the first. The
  // search restarts one character later so as not to find the same one again.
  const size_t first = log.find(record);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(record, first + 1), std::string::npos) << log;
  // The value of "a" inflated, so nothing may be recorded for it.
  EXPECT_EQ(log.find("key a "), std::string::npos) << log;

  // A reply without "values" has no merge to trigger the end, yet the processor gets both calls
  // and the delegate still runs once.
  auto p = std::make_shared<RWKeyValueStoreTestProcessor>();
  auto d = reply(T::kGet, Value::dictionary({{"status", Value::int64(0)}}), p);
  int finished = 0;
  d->setDelegate([&](RWKeyValueStoreDeserializer&, bool) { ++finished; });
  d->deserialize();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(p->calls, (std::vector<std::string>{"will", "did"}));
}

// A version the server wrote as a real number reads as the whole number it holds, as one written as an integer
// does: it is what the next request sends back.
TEST(RWKeyValueStoreDeserializerTest, VersionsWrittenAsRealNumbersReadAsWholeNumbers) {
  // Reads as "5", not "5.000000", which is what plain conversion of a double would give.
  auto values = Value::array({Value::dictionary({{"key", Value::string("a")}, {"version", Value::float64(5.0)}})});
  auto p = std::make_shared<RWKeyValueStoreTestProcessor>();
  auto d = reply(T::kGet,
                 Value::dictionary({{"status", Value::int64(0)}, {"domain-version", Value::float64(12.0)},
                                    {"values", values}}),
                 p);
  d->deserialize();
  ASSERT_EQ(p->merges.size(), 1u);
  EXPECT_EQ(p->merges[0].version, "5");
  EXPECT_EQ(p->merges[0].domainVersion, "12");
}

// An entry that names no key is no value of any key: handed on, a processor would take it for its own key and, with
// no version in it, forget the version it holds. It is skipped; the reply still finishes once.
TEST(RWKeyValueStoreDeserializerTest, EntriesThatNameNoKeyAreSkipped) {
  auto named = Value::dictionary({{"key", Value::string("a")}, {"version", Value::string("4")}});
  // Four ways to name no key: an entry that is not a dictionary, one without "key", one with an
  // empty key, and one whose key is a boolean, which has no text form.
  const plat::ValueRef unnamed[] = {Value::string("junk"), Value::dictionary({{"version", Value::string("3")}}),
                                    Value::dictionary({{"key", Value::string("")}}),
                                    Value::dictionary({{"key", Value::boolean(true)}})};
  // With the named entry last, the skipped ones take the count from 5 to 1 and its merge ends the
  // reply. Without it the count goes from 4 to 0 by skipping alone, and the delegate must still
  // run.
  for (bool withNamed : {true, false}) {
    auto values = Value::array();
    for (const auto& entry : unnamed) values->append(entry);
    if (withNamed) values->append(named);
    for (int32_t type : {T::kGet, T::kSet}) {
      auto p = std::make_shared<RWKeyValueStoreTestProcessor>();
      auto d = reply(type, Value::dictionary({{"status", Value::int64(0)}, {"values", values}}), p);
      int finished = 0;
      d->setDelegate([&](RWKeyValueStoreDeserializer&, bool) { ++finished; });
      d->deserialize();
      EXPECT_EQ(finished, 1);
      const std::vector<std::string> expected =
          withNamed ? std::vector<std::string>{"will", "merge a", "did"} : std::vector<std::string>{"will", "did"};
      EXPECT_EQ(p->calls, expected);
    }
  }
}

// A SET refused with a mismatch wrote none of its keys: one the reply does not answer goes out again, even when every
// answered key's merge is content.
TEST(RWKeyValueStoreDeserializerTest, ASetMismatchSendsAgainWhileASentKeyIsUnanswered) {
  auto packed = *QZDataAdditions::QZDataByDeflatingWithGZip({'x'});
  // Answers "a" alone, so whether the set goes out again depends on what else was sent.
  auto stale = Value::dictionary({{"status", Value::int64(1198)},
                                  {"domain-version", Value::int64(12)},
                                  {"values", Value::array({Value::dictionary({{"key", Value::string("a")},
                                                                              {"version", Value::int64(5)},
                                                                              {"value", Value::data(packed)}})})}});
  // Has no entries, so deserialize() takes its early exit; the unanswered keys must have been
  // found before that.
  auto noValues = Value::dictionary({{"status", Value::int64(1198)}, {"domain-version", Value::int64(12)}});
  auto stored = Value::dictionary({{"status", Value::int64(0)}, {"domain-version", Value::int64(12)}});
  struct Case {
    int32_t type;
    plat::ValueRef response;
    std::vector<std::string> sent;
    bool reschedule;
  };
  // In order: "b" is unanswered, so the set is sent again; the only key is answered and its merge
  // is content; nothing is answered at all; status 0 means the set was stored, so unanswered keys
  // do not matter; a GET is not sent again even after a mismatch.
  const Case cases[] = {
      {T::kSet, stale, {"a", "b"}, true},  {T::kSet, stale, {"a"}, false},   {T::kSet, noValues, {"a"}, true},
      {T::kSet, stored, {"a", "b"}, false}, {T::kGet, stale, {"a", "b"}, false},
  };
  for (const Case& c : cases) {
    auto d = reply(c.type, c.response, std::make_shared<RWKeyValueStoreTestProcessor>());
    d->setSentKeys(c.sent);
    // Left empty until the delegate runs, so a call that never comes fails the rows expecting
    // false too.
    std::optional<bool> reschedule;
    d->setDelegate([&](RWKeyValueStoreDeserializer&, bool r) { reschedule = r; });
    d->deserialize();
    EXPECT_EQ(reschedule, c.reschedule) << c.sent.size() << " keys, type " << c.type;
  }
}

TEST(RWKeyValueStoreDeserializerTest, TheReplyReaderTakesBothFormsWithinBounds) {
  auto dict = Value::dictionary({{"status", Value::int64(0)}});
  // The reader is not told the format; both must decode to a dictionary equal to the one encoded.
  for (auto format : {plat::plist::Format::Xml, plat::plist::Format::Binary}) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::plist::encode(*dict, format, bytes));
    auto read = RWKeyValueStoreDeserializer::readResponse(bytes.data(), bytes.size());
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->equals(*dict));
  }
  // A valid property list with an array at its root is no decoding failure: it gives an empty
  // dictionary, not null.
  std::vector<uint8_t> array;
  ASSERT_TRUE(plat::plist::encode(*Value::array(), plat::plist::Format::Xml, array));
  auto notDict = RWKeyValueStoreDeserializer::readResponse(array.data(), array.size());
  ASSERT_TRUE(notDict);
  EXPECT_EQ(notDict->size(), 0u);
  std::string error;
  // Markup that is no property list must give null together with a reason.
  const std::string garbage = "<html>portal</html>";
  EXPECT_FALSE(RWKeyValueStoreDeserializer::readResponse(garbage.data(), garbage.size(), &error));
  EXPECT_FALSE(error.empty());
  // One byte over the bound. The error argument is left out, so this also covers a refusal with
  // nowhere to put the reason.
  std::vector<uint8_t> huge(RWKeyValueStoreDeserializer::kMaxResponseBytes + 1, ' ');
  EXPECT_FALSE(RWKeyValueStoreDeserializer::readResponse(huge.data(), huge.size()));
}

}  // namespace
