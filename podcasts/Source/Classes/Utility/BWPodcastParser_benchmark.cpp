// Feed parser throughput beside its floor: a bare libxml2 SAX2 pass with
// empty callbacks over the same bytes, set up as the reader sets libxml2 up
// (the same options and handlers, push mode, the same chunk size).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "podcasts/Source/Classes/Utility/BWDateParser.h"
#include "podcasts/Source/Classes/Utility/BWPodcastParser.h"
#include "platform/xml/LibxmlSetup.h"
#include "platform/testing/BenchmarkTiming.h"
#include "platform/xml/SaxReader.h"

namespace {

const std::string& largeFeed() {
  static const std::string doc = [] {
    std::string ext = "http://" + RWPodcastParser::namespaceHost() + "/dtds/podcast-1.0.dtd";
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\" xmlns:p=\"" + ext +
                    "\"><channel><title>Big</title>";
    for (int i = 0; i < 5000; ++i) {
      d += "<item><title>Episode " + std::to_string(i) + "</title><guid>g" + std::to_string(i) +
           "</guid><pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate><p:duration>1:02:03</p:duration><description><![CDATA[" +
           std::string(3900, 'x') + "]]></description><enclosure url=\"http://h/" + std::to_string(i) +
           ".mp3?k=v\" length=\"100\" type=\"audio/mpeg\"/></item>";
    }
    return d + "</channel></rss>";
  }();
  return doc;
}

const std::vector<std::string>& fixtures() {
  static const std::vector<std::string> docs = [] {
    std::vector<std::string> out;
    const char* src = std::getenv("GX_SOURCE_DIR");
    std::filesystem::path dir = std::filesystem::path(src ? src : ".") / "tests/fixtures/feeds";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      if (e.path().extension() != ".xml") continue;
      std::ifstream in(e.path(), std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }();
  return docs;
}

// Run from elsewhere than the source tree without GX_SOURCE_DIR, the set is
// empty: an error, not a ratio of two empty loops.
bool haveFixtures(benchmark::State& state) {
  if (!fixtures().empty()) return true;
  state.SkipWithError("no feed fixtures found: set GX_SOURCE_DIR to the source tree");
  return false;
}

xmlParserCtxtPtr newBareContext() {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = [](void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                          const xmlChar**) {};
  sax.endElementNs = [](void*, const xmlChar*, const xmlChar*, const xmlChar*) {};
  sax.characters = [](void*, const xmlChar*, int) {};
  sax.ignorableWhitespace = sax.characters;
  sax.cdataBlock = sax.characters;
  sax.serror = [](void*, xmlErrorPtr) {};
  sax.getEntity = [](void*, const xmlChar*) -> xmlEntityPtr { return nullptr; };
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
  xmlCtxtUseOptions(ctxt, plat::xml::SaxReader::parserOptions());
  return ctxt;
}

// Fed as the reader feeds libxml2, in pieces of the same size.
void feedBare(xmlParserCtxtPtr ctxt, const std::string& doc) {
  for (size_t at = 0; at < doc.size(); at += plat::xml::SaxReader::kChunkBytes) {
    size_t n = std::min(doc.size() - at, plat::xml::SaxReader::kChunkBytes);
    xmlParseChunk(ctxt, doc.data() + at, static_cast<int>(n), at + n == doc.size() ? 1 : 0);
  }
}

// The plain way: a new context per document.
void bareSax(const std::string& doc) {
  plat::xml::prepareLibxml();
  xmlParserCtxtPtr ctxt = newBareContext();
  feedBare(ctxt, doc);
  if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
  xmlFreeParserCtxt(ctxt);
}

// A floor that, like the reader, keeps one context and resets it for each
// document (as a new push context: encoding detected from the first bytes).
void bareSaxReused(const std::string& doc) {
  static xmlParserCtxtPtr ctxt = nullptr;
  plat::xml::prepareLibxml();
  if (!ctxt) {
    ctxt = newBareContext();
  } else {
    xmlCtxtResetPush(ctxt, nullptr, 0, nullptr, nullptr);
    ctxt->charset = XML_CHAR_ENCODING_NONE;
  }
  feedBare(ctxt, doc);
}

size_t parse(const std::string& doc) {
  BWPodcastParser p;
  return p.parseWithData(doc).items.size();
}

// The parse alone: the record it hands over is released after the clock
// stops (its release is the reader of the record's cost, timed on its own).
struct ParseKeeping {
  RWPodcastFeed* keep;
  size_t operator()(const std::string& doc) const {
    BWPodcastParser p;
    *keep = p.parseWithData(doc);
    return keep->items.size();
  }
};

// The event reader alone, its events going nowhere.
struct NoDelegate : plat::xml::SaxDelegate {
  void didStartElement(std::string_view, std::string_view, std::string_view, const plat::xml::SaxAttributes&) override {}
  void didEndElement(std::string_view, std::string_view, std::string_view) override {}
  void foundCharacters(std::string_view) override {}
  void parseErrorOccurred(const plat::Status&) override {}
};

size_t readOnly(const std::string& doc) {
  NoDelegate d;
  plat::xml::SaxReader reader(d);
  return reader.parse(doc).ok() ? 1 : 0;
}

void report(benchmark::State& state, size_t bytes, size_t items) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["items/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * items), benchmark::Counter::kIsRate);
}

void BM_ParserLargeFeed(benchmark::State& state) {
  const std::string& doc = largeFeed();
  for (auto _ : state) benchmark::DoNotOptimize(parse(doc));
  report(state, doc.size(), 5000);
}
// The large feed's benchmarks keep half a second, the default, also when
// scripts/build-profiled trains on short runs: at those, one parse of the
// feed outlasts the run, and the profile would weigh its paths (long texts
// above all) against the thousands of small documents the fixture
// benchmarks read in the same time.
constexpr double kLargeFeedSeconds = 0.5;

BENCHMARK(BM_ParserLargeFeed)->Unit(benchmark::kMillisecond)->MinTime(kLargeFeedSeconds);

void BM_BareSaxLargeFeed(benchmark::State& state) {
  const std::string& doc = largeFeed();
  for (auto _ : state) bareSax(doc);
  report(state, doc.size(), 5000);
}
BENCHMARK(BM_BareSaxLargeFeed)->Unit(benchmark::kMillisecond)->MinTime(kLargeFeedSeconds);

// Both passes back to back in every iteration, each timed on the thread's
// CPU clock, so a busy machine weighs on both alike: "floor/parser" is the
// share of the bare pass's throughput the work reaches (the median of the
// iterations' ratios).
template <typename Work>
void againstBare(benchmark::State& state, const std::vector<const std::string*>& docs, Work work) {
  std::vector<double> ratios;
  for (auto _ : state) {
    double t0 = plat::testing::threadCpuSeconds();
    for (const std::string* d : docs) benchmark::DoNotOptimize(work(*d));
    double t1 = plat::testing::threadCpuSeconds();
    for (const std::string* d : docs) bareSax(*d);
    double t2 = plat::testing::threadCpuSeconds();
    ratios.push_back((t2 - t1) / (t1 - t0));
  }
  state.counters["floor/parser"] = plat::testing::medianOf(ratios);
}

// "floor/parser": the parse into the record; "floor/parser+release": with
// the record's release as well.
void BM_ParserAgainstBareLargeFeed(benchmark::State& state) {
  const std::string& doc = largeFeed();
  std::vector<double> parsed, released;
  for (auto _ : state) {
    RWPodcastFeed feed;
    double t0 = plat::testing::threadCpuSeconds();
    benchmark::DoNotOptimize(ParseKeeping{&feed}(doc));
    double t1 = plat::testing::threadCpuSeconds();
    feed = RWPodcastFeed();
    double t2 = plat::testing::threadCpuSeconds();
    bareSax(doc);
    double t3 = plat::testing::threadCpuSeconds();
    parsed.push_back((t3 - t2) / (t1 - t0));
    released.push_back((t3 - t2) / (t2 - t0));
  }
  state.counters["floor/parser"] = plat::testing::medianOf(parsed);
  state.counters["floor/parser+release"] = plat::testing::medianOf(released);
}
BENCHMARK(BM_ParserAgainstBareLargeFeed)->Unit(benchmark::kMillisecond)->MinTime(kLargeFeedSeconds);

void BM_ReaderAgainstBareLargeFeed(benchmark::State& state) { againstBare(state, {&largeFeed()}, readOnly); }
BENCHMARK(BM_ReaderAgainstBareLargeFeed)->Unit(benchmark::kMillisecond)->MinTime(kLargeFeedSeconds);

void BM_ParserFixtures(benchmark::State& state) {
  if (!haveFixtures(state)) return;
  size_t bytes = 0, items = 0;
  for (const auto& d : fixtures()) {
    bytes += d.size();
    items += parse(d);
  }
  for (auto _ : state)
    for (const auto& d : fixtures()) benchmark::DoNotOptimize(parse(d));
  report(state, bytes, items);
}
BENCHMARK(BM_ParserFixtures);

// A bare pass over the fixture set: a new context per document, or one kept.
template <void (*Pass)(const std::string&)>
void bareFixtures(benchmark::State& state) {
  if (!haveFixtures(state)) return;
  size_t bytes = 0;
  for (const auto& d : fixtures()) bytes += d.size();
  for (auto _ : state)
    for (const auto& d : fixtures()) Pass(d);
  report(state, bytes, 0);
}

void BM_BareSaxFixtures(benchmark::State& state) { bareFixtures<bareSax>(state); }
BENCHMARK(BM_BareSaxFixtures);

void BM_BareSaxReusedFixtures(benchmark::State& state) { bareFixtures<bareSaxReused>(state); }
BENCHMARK(BM_BareSaxReusedFixtures);

// As for the large feed: "floor/parser" times the parses, their records
// released after the clock; "floor/parser+release" with the releases.
// "reused/parser" sets the parses beside the floor that keeps one context.
void BM_ParserAgainstBareFixtures(benchmark::State& state) {
  if (!haveFixtures(state)) return;
  const std::vector<std::string>& docs = fixtures();
  std::vector<RWPodcastFeed> feeds(docs.size());
  std::vector<double> parsed, released, reused;
  for (auto _ : state) {
    double t0 = plat::testing::threadCpuSeconds();
    for (size_t i = 0; i < docs.size(); ++i) benchmark::DoNotOptimize(ParseKeeping{&feeds[i]}(docs[i]));
    double t1 = plat::testing::threadCpuSeconds();
    for (RWPodcastFeed& f : feeds) f = RWPodcastFeed();
    double t2 = plat::testing::threadCpuSeconds();
    for (const std::string& d : docs) bareSax(d);
    double t3 = plat::testing::threadCpuSeconds();
    for (const std::string& d : docs) bareSaxReused(d);
    double t4 = plat::testing::threadCpuSeconds();
    parsed.push_back((t3 - t2) / (t1 - t0));
    released.push_back((t3 - t2) / (t2 - t0));
    reused.push_back((t4 - t3) / (t1 - t0));
  }
  state.counters["floor/parser"] = plat::testing::medianOf(parsed);
  state.counters["floor/parser+release"] = plat::testing::medianOf(released);
  state.counters["reused/parser"] = plat::testing::medianOf(reused);
}
BENCHMARK(BM_ParserAgainstBareFixtures);

// The event reader alone over the fixture set, beside the same floor.
void BM_ReaderAgainstBareFixtures(benchmark::State& state) {
  if (!haveFixtures(state)) return;
  std::vector<const std::string*> docs;
  for (const std::string& d : fixtures()) docs.push_back(&d);
  againstBare(state, docs, readOnly);
}
BENCHMARK(BM_ReaderAgainstBareFixtures);

void BM_Dates(benchmark::State& state) {
  BWDateParser parser;
  const char* texts[] = {"Tue, 10 Jun 2003 04:00:00 GMT", "10 Jun 2003 04:00"};
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(parser.dateFromRSSDateString(texts[i++ & 1]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Dates)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
