// bw-feeddump FILE|URL: parses a feed document (a file, or an http(s) URL
// fetched whole, 64 MiB at most, only status 200 counting as a feed) with the application's feed
// parser and prints the record as JSON: every field by its name (null when
// unset), dates as UTC text and reference seconds, and the fatal XML error
// if the parse stopped at one. Exit status 0 when the document was read (even
// if the feed is malformed) and its record written, 1 when either failed, 2
// on bad usage.
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "podcasts/Source/Classes/Utility/BWPodcastParser.h"
#include "platform/http/HttpSession.h"
#include "platform/http/HttpTransfer.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr double kReferenceEpochUnix = 978307200.0;

Json text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

Json date(const std::optional<double>& when) {
  if (!when) return nullptr;
  // Rounded to milliseconds before the split: rounding the fraction alone
  // turns 59.9996 into "59.000" instead of the next second.
  const double millis = std::round((*when + kReferenceEpochUnix) * 1000);
  const double whole = std::floor(millis / 1000);
  const int fraction = static_cast<int>(millis - whole * 1000);
  time_t t = static_cast<time_t>(whole);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string utc = buf;
  if (fraction > 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%03d", fraction);
    utc += frac;  // ".250"
  }
  utc += "Z";
  Json out;
  out["utc"] = utc;
  out["reference"] = *when;
  return out;
}

Json item(const RWPodcastFeedItem& i) {
  Json j;
  j["title"] = text(i.title);
  j["guid"] = text(i.guid);
  j["pubDate"] = date(i.pubDate);
  j["itemDescription"] = text(i.itemDescription);
  j["itemDescriptionSourceElement"] = text(i.itemDescriptionSourceElement);
  j["author"] = text(i.author);
  j["category"] = text(i.category);
  j["enclosureURL"] = text(i.enclosureURL);
  j["enclosureParameterString"] = text(i.enclosureParameterString);
  j["byteSize"] = i.byteSize;
  j["mimeType"] = text(i.mimeType);
  j["uti"] = text(i.uti);
  j["duration"] = i.duration;
  j["trackNum"] = i.trackNum;
  j["isExplicit"] = i.isExplicit;
  return j;
}

constexpr size_t kMaxBody = 64u << 20;

// The body of a 200 answer, or an error text.
bool download(const std::string& url, std::string& body, std::string& error) {
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  plat::HttpRequestSpec spec;
  spec.url = url;
  spec.followRedirects = true;
  spec.timeoutSeconds = 60;
  plat::HttpTransferEvents events;
  events.onData = [&](std::string_view chunk) {
    if (body.size() + chunk.size() > kMaxBody) error = "feed larger than 64 MiB";
    else body.append(chunk);
  };
  events.onComplete = [&](const plat::HttpCompletion& c) {
    std::lock_guard<std::mutex> hold(lock);
    if (error.empty() && !c.status.ok()) error = c.status.toString();
    else if (error.empty() && (!c.head || c.head->status != 200))
      error = "HTTP status " + std::to_string(c.head ? c.head->status : 0);
    done = true;
    cv.notify_all();
  };
  // Events run one after another on the reactor's thread; this thread only waits.
  auto transfer = plat::HttpTransfer::start(plat::HttpSession::shared(), std::move(spec),
                                            [](std::function<void()> f) { f(); }, std::move(events));
  if (!transfer.ok()) {
    error = transfer.status().toString();
    return false;
  }
  std::unique_lock<std::mutex> hold(lock);
  cv.wait(hold, [&] { return done; });
  return error.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bw-feeddump FILE|URL\n");
    return 2;
  }
  std::string source = argv[1];
  std::string bytes;
  if (source.rfind("http://", 0) == 0 || source.rfind("https://", 0) == 0) {
    std::string error;
    if (!download(source, bytes, error)) {
      std::fprintf(stderr, "bw-feeddump: cannot download: %s\n", error.c_str());
      return 1;
    }
  } else {
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "bw-feeddump: cannot read %s\n", argv[1]);
    return 1;
  }
  // A read error (a folder opens, then fails its first read) throws out of
  // the stream buffer whatever the stream's exception mask.
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    in.setstate(std::ios::badbit);
  }
  if (in.bad()) {
    std::fprintf(stderr, "bw-feeddump: cannot read %s\n", argv[1]);
    return 1;
  }
  }

  BWPodcastParser parser;
  RWPodcastFeed feed = parser.parseWithData(bytes);
  Json j;
  j["feedType"] = parser.feedType() == 0 ? Json("rss") : parser.feedType() == 1 ? Json("atom") : Json(nullptr);
  j["title"] = text(feed.title);
  j["author"] = text(feed.author);
  j["provider"] = text(feed.provider);
  j["feedDescription"] = text(feed.feedDescription);
  j["category"] = text(feed.category);
  j["imageURL"] = text(feed.imageURL);
  j["globalImageURL"] = text(feed.globalImageURL);
  j["updatedFeedURL"] = text(feed.updatedFeedURL);
  j["isExplicit"] = feed.isExplicit;
  j["items"] = Json::array();
  for (const auto& i : feed.items) j["items"].push_back(item(i));
  j["parseError"] = parser.parseError() ? Json(parser.parseError()->message()) : Json(nullptr);
  std::cout << j.dump(2, ' ', false, Json::error_handler_t::replace) << "\n" << std::flush;
  // A record that did not reach its reader is no success (a full disk, a closed pipe).
  if (!std::cout) {
    std::fprintf(stderr, "bw-feeddump: cannot write the record\n");
    return 1;
  }
  return 0;
}
