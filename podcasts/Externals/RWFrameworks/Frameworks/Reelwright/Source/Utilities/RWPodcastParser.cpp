#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWPodcastParser.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DateRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWXMLStreamOperation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/URLRWAdditions.h"
#include "platform/bundle/Bundle.h"
#include "platform/locale/DateFormatter.h"

namespace {

using Attributes = plat::xml::SaxAttributes;

std::string trimmed(std::string_view s);

std::optional<std::string> trimmedAttribute(const Attributes& attributes, std::string_view name) {
  const std::string_view* v = attributes.find(name);
  if (!v) return std::nullopt;
  return trimmed(*v);
}

int64_t longLongValue(std::string_view s);

// An element name against a literal: the length first, then a compare of
// known size (inlined; each element's name meets many literals).
template <size_t N>
bool is(std::string_view name, const char (&literal)[N]) {
  return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

bool isAsciiSpaceOrNewline(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Trimmed text: ASCII ends are handled here (long descriptions are not
// walked whole); other ends go to the full Unicode rule.
std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isAsciiSpaceOrNewline(s[b])) ++b;
  while (e > b && isAsciiSpaceOrNewline(s[e - 1])) --e;
  s = s.substr(b, e - b);
  if (s.empty() || (static_cast<unsigned char>(s.front()) < 0x80 && static_cast<unsigned char>(s.back()) < 0x80))
    return std::string(s);
  return StringRWAdditions::stringByTrimmingWhitespaceAndNewlines(s);
}

// Blank: empty after removing spaces and tabs (line breaks are content).
bool isBlank(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i == s.size()) return true;
  if (static_cast<unsigned char>(s[i]) < 0x80) return false;
  return StringRWAdditions::isWhitespace(s.substr(i));
}

// The "length" attribute as a byte size; negative values are 0.
uint64_t byteSizeFromLength(const Attributes& attributes) {
  const std::string_view* text = attributes.find("length");
  int64_t length = text ? longLongValue(*text) : 0;
  return length < 0 ? 0 : static_cast<uint64_t>(length);
}

// Leading white space, a sign, digits: the platform string's longLongValue.
int64_t longLongValue(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  uint64_t v = 0;
  const uint64_t limit = static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0);
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + static_cast<uint64_t>(s[i] - '0');
    if (v >= limit) {
      v = limit;
      break;
    }
  }
  if (negative) return v == limit ? INT64_MIN : -static_cast<int64_t>(v);
  return static_cast<int64_t>(v);
}

// ASCII lower case (tolower in the C locale, without its per-character call).
std::string lowercased(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The extension of a path.
std::string extensionOfPath(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(last.substr(dot + 1));
}

// The extension of a URL's path (not of its query or fragment).
std::string pathExtension(std::string_view url) { return extensionOfPath(URLRWAdditions::componentViews(url).path); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Characters a URL holds as they are: ASCII letters, digits and
// "-._~!$&'()*+,;=:/?@#". A table, since every enclosure URL is walked.
struct UrlCharTable {
  bool legal[256] = {};
  constexpr UrlCharTable() {
    for (int c = 'a'; c <= 'z'; ++c) legal[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) legal[c] = true;
    for (int c = '0'; c <= '9'; ++c) legal[c] = true;
    for (char c : std::string_view("-._~!$&'()*+,;=:/?@#")) legal[static_cast<unsigned char>(c)] = true;
  }
};
constexpr UrlCharTable kUrlChars;

bool isLegalInURL(unsigned char c) { return kUrlChars.legal[c]; }

// Nothing to decode and nothing to escape: the text stands (most URLs).
bool isPlainURL(std::string_view url) {
  return std::all_of(url.begin(), url.end(), [](char c) { return isLegalInURL(static_cast<unsigned char>(c)); });
}

// Percent-decodes and encodes again with ISO 8859-1 as the byte encoding.
// Fails on a malformed escape or a character outside ISO 8859-1.
std::optional<std::string> reencodeLatin1(std::string_view url) {
  if (isPlainURL(url)) return std::string(url);
  // Decode to code points: escapes are Latin-1 bytes, the rest is UTF-8.
  std::vector<uint32_t> points;
  for (size_t i = 0; i < url.size();) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == '%') {
      if (i + 2 >= url.size()) return std::nullopt;
      int hi = hexValue(url[i + 1]), lo = hexValue(url[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      points.push_back(static_cast<uint32_t>(hi * 16 + lo));
      i += 3;
    } else if (c < 0x80) {
      points.push_back(c);
      ++i;
    } else {
      int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
      if (n == 0 || i + static_cast<size_t>(n) > url.size()) return std::nullopt;
      uint32_t cp = c & (0x7F >> n);
      for (int k = 1; k < n; ++k) {
        unsigned char cc = static_cast<unsigned char>(url[i + static_cast<size_t>(k)]);
        if ((cc & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (cc & 0x3F);
      }
      points.push_back(cp);
      i += static_cast<size_t>(n);
    }
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(points.size());
  for (uint32_t cp : points) {
    if (cp > 0xFF) return std::nullopt;
    if (isLegalInURL(static_cast<unsigned char>(cp))) {
      out += static_cast<char>(cp);
    } else {
      out += '%';
      out += kHex[cp >> 4];
      out += kHex[cp & 0xF];
    }
  }
  return out;
}

bool hasSchemeAndHost(const URLRWAdditions::ComponentViews& c) {
  if (c.scheme.empty() || !c.hasAuthority) return false;
  std::string_view host = c.authority;
  if (size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (!host.empty() && host.front() == '[') return host.size() > 2;
  if (size_t colon = host.find(':'); colon != std::string_view::npos) host = host.substr(0, colon);
  return !host.empty();
}


}  // namespace

std::string RWPodcastFeedItem::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return std::string("<RWPodcastFeedItem: ") + address + "> Title: " + title.value_or("(null)") +
         " GUID: " + guid.value_or("(null)") + " MIME: " + mimeType.value_or("(null)");
}

std::string RWPodcastParser::namespaceHost() {
  static const std::string host = [] {
    auto bundle = plat::Bundle::main();
    if (bundle.ok()) {
      plat::ValueRef v = (*bundle)->objectForInfoDictionaryKey(kNamespaceHostKey);
      if (v && v->is(plat::Kind::String) && !v->str().empty()) return v->str();
    }
    return std::string(kDefaultNamespaceHost);
  }();
  return host;
}

bool RWPodcastParser::isVEndoroNamespace(std::string_view ns) {
  static const std::string prefix = "http://" + namespaceHost();
  if (ns.size() <= prefix.size() || ns.substr(0, prefix.size()) != prefix) return false;
  std::string_view path = ns.substr(prefix.size());
  return path == "/dtds/podcast-1.0.dtd" || path == "/DTDs/Podcast-1.0.dtd" || path == "/DTDs/PodCast-1.0.dtd";
}

std::optional<std::string> RWPodcastParser::UTIByExtension(std::string_view extension) {
  std::string e = lowercased(extension);
  if (e == "pdf") return "com.adobe.pdf";
  if (e == "epub") return "public.epub";
  if (e == "mov" || e == "m4v" || e == "mp4" || e == "mpv" || e == "3gp") return "public.movie";
  if (e == "m4a" || e == "mp3" || e == "m4r" || e == "aiff") return "public.audio";
  return std::nullopt;
}

std::optional<std::string> RWPodcastParser::UTIFromMIMEType(std::string_view mimeType) {
  std::string m = lowercased(StringRWAdditions::stringByTrimmingWhitespaceAndNewlines(mimeType.substr(0, mimeType.find(';'))));
  if (m == "application/pdf") return "com.adobe.pdf";
  if (m == "application/epub+zip") return "public.epub";
  if (m.rfind("video/", 0) == 0 || m == "application/mp4" || m == "application/x-mpegurl") return "public.movie";
  if (m.rfind("audio/", 0) == 0) return "public.audio";
  return std::nullopt;
}

std::optional<double> RWPodcastParser::dateFromRSSDateString(std::string_view text) {
  static std::mutex lock;
  static auto formatter = plat::locale::DateFormatter::withPattern("EEE, dd MMM yyyy HH:mm:ss zzz", "en");
  std::lock_guard<std::mutex> hold(lock);
  if (!formatter.ok()) return std::nullopt;
  return (*formatter)->parse(text);
}

std::optional<double> RWPodcastParser::dateFromAtomDateString(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.fraction] then Z, +HH:MM or +HHMM; the rest ignored.
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  auto number = [&](size_t digits, int& out) {
    if (i + digits > text.size()) return false;
    out = 0;
    for (size_t k = 0; k < digits; ++k) {
      char c = text[i + k];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    i += digits;
    return true;
  };
  auto literal = [&](char c) {
    if (i >= text.size() || text[i] != c) return false;
    ++i;
    return true;
  };
  int year, month, day, hour, minute, second;
  if (!number(4, year) || !literal('-') || !number(2, month) || !literal('-') || !number(2, day) || !literal('T') ||
      !number(2, hour) || !literal(':') || !number(2, minute) || !literal(':') || !number(2, second))
    return std::nullopt;
  double fraction = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    double scale = 0.1;
    size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      fraction += (text[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  int offsetMinutes = 0;
  if (literal('Z')) {
  } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    int sign = text[i++] == '-' ? -1 : 1;
    int oh, om;
    if (!number(2, oh)) return std::nullopt;
    literal(':');
    if (!number(2, om) || oh > 23 || om > 59) return std::nullopt;
    offsetMinutes = sign * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  std::optional<double> utc = DateRWAdditions::referenceDateFromUTC(year, month, day, hour, minute, second, 60);
  if (!utc) return std::nullopt;
  return *utc - offsetMinutes * 60 + fraction;
}

RWPodcastParser::Space RWPodcastParser::spaceOf(std::string_view ns) const {
  if (isBlank(ns)) return Space::kPlain;
  // Every Atom feed declares Atom's namespace as its default.
  if (feedType_ == 1 && ns == kAtomNamespace) return Space::kPlain;
  if (isVEndoroNamespace(ns)) return Space::kExtension;
  if (isContentNamespace(ns)) return Space::kContent;
  return Space::kOther;
}

void RWPodcastParser::reset() {
  feedType_ = -1;
  parsedFeed_ = RWPodcastFeed();
  parseError_.reset();
  shouldBufferElementChars_ = false;
  elementCharBuffer_.clear();
  itemElementNestCount_ = 0;
  inGlobalImageElement_ = false;
  inAuthorElement_ = false;
  feedDescriptionSourceElement_.reset();
  preferredFeedCategoryFound_ = false;
  preferredItemCategoryFound_ = false;
}

RWPodcastFeed RWPodcastParser::parseWithData(std::string_view feedData) {
  reset();
  plat::xml::SaxReader reader(*this);
  (void)reader.parse(feedData);  // a fatal error arrives through parseErrorOccurred
  // Handed over, not copied: a feed may hold tens of megabytes of text.
  return std::move(parsedFeed_);
}

void RWPodcastParser::beginStreamParse() {
  reset();
  streamReader_ = std::make_unique<plat::xml::SaxReader>(*this);
}

void RWPodcastParser::pushStreamData(std::string_view chunk) {
  if (streamReader_) (void)streamReader_->push(chunk);
}

void RWPodcastParser::parseStreamFromURL(const std::string& url,
                                         std::function<void(const RWPodcastFeed&)> completion) {
  reset();
  streamOperation_ = RWXMLStreamOperation::operationWithURL(url, *this);
  streamOperation_->setCompletionBlock([this, completion = std::move(completion)] {
    if (completion) completion(parsedFeed_);
  });
  streamOperation_->start();
}

RWPodcastFeed RWPodcastParser::finishStreamParse() {
  if (streamReader_) (void)streamReader_->finish();
  streamReader_.reset();
  return std::move(parsedFeed_);
}

void RWPodcastParser::beginItem() {
  // Feeds hold a few items at least: skip the first doublings.
  if (parsedFeed_.items.capacity() == 0) parsedFeed_.items.reserve(16);
  parsedFeed_.items.emplace_back();
}

void RWPodcastParser::startBufferingElementChars() {
  shouldBufferElementChars_ = true;
  elementCharBuffer_.clear();
}

std::string RWPodcastParser::takeTrimmedBuffer() {
  std::string& s = elementCharBuffer_;
  size_t b = 0, e = s.size();
  while (b < e && isAsciiSpaceOrNewline(s[b])) ++b;
  while (e > b && isAsciiSpaceOrNewline(s[e - 1])) --e;
  std::string out;
  if (b < e && (static_cast<unsigned char>(s[b]) >= 0x80 || static_cast<unsigned char>(s[e - 1]) >= 0x80)) {
    out = StringRWAdditions::stringByTrimmingWhitespaceAndNewlines(std::string_view(s).substr(b, e - b));
  } else if (e - b < kCopiedTextBytes) {
    // Short texts are copied and the buffer keeps its room for the next.
    out.assign(s, b, e - b);
  } else {
    // Long texts move out whole; the next buffer starts with room for a
    // text of this size (within a bound), so it does not grow again from
    // nothing in the small pieces text arrives in.
    const size_t room = std::min(s.capacity(), kKeptBufferBytes);
    s.resize(e);
    s.erase(0, b);
    out = std::move(s);
    // The buffer may have grown well past its text: a long feed should not
    // keep that slack in every record.
    if (out.capacity() > out.size() + out.size() / 2 + 64) out.shrink_to_fit();
    s = std::string();
    s.reserve(room);
  }
  s.clear();
  return out;
}

void RWPodcastParser::foundCharacters(std::string_view text) {
  if (shouldBufferElementChars_) elementCharBuffer_.append(text);
}

void RWPodcastParser::parseErrorOccurred(const plat::Status& error) { parseError_ = error; }

void RWPodcastParser::didStartElement(std::string_view localName, std::string_view namespaceURI, std::string_view,
                                      const Attributes& attributes) {
  if (feedType_ == -1) {
    if (is(localName, "rss")) feedType_ = 0;
    else if (is(localName, "feed")) feedType_ = 1;
    return;
  }
  Space space = spaceOf(namespaceURI);
  if (feedType_ == 0) rssParserDidStartElement(localName, space, attributes);
  else atomParserDidStartElement(localName, space, attributes);
}

void RWPodcastParser::didEndElement(std::string_view localName, std::string_view namespaceURI, std::string_view) {
  if (feedType_ == -1) return;
  Space space = spaceOf(namespaceURI);
  if (feedType_ == 0) rssParserDidEndElement(localName, space);
  else atomParserDidEndElement(localName, space);
  endBufferingElementChars();
}

void RWPodcastParser::rssParserDidStartElement(std::string_view name, Space space, const Attributes& attributes) {
  const bool plain = space == Space::kPlain;
  const bool ext = space == Space::kExtension;
  if (inGlobalImageElement_ && is(name, "url")) startBufferingElementChars();
  if (itemElementNestCount_ == 0) {
    if (plain && is(name, "item")) {
      beginItem();
      itemElementNestCount_ = 1;
      preferredItemCategoryFound_ = false;
    } else if (plain && is(name, "image")) {
      inGlobalImageElement_ = true;
    } else if ((plain && (is(name, "title") || is(name, "description"))) ||
               (ext && (is(name, "summary") || is(name, "author") || is(name, "provider") || is(name, "new-feed-url") ||
                        is(name, "title") || is(name, "explicit")))) {
      startBufferingElementChars();
    } else if (ext && is(name, "category")) {
      if (!preferredFeedCategoryFound_) parsedFeed_.category = trimmedAttribute(attributes, "text");
    } else if (ext && is(name, "image")) {
      parsedFeed_.imageURL = trimmedAttribute(attributes, "href");
    }
    return;
  }
  if (itemElementNestCount_ == 1) {
    RWPodcastFeedItem& item = currentItem();
    if ((plain && (is(name, "title") || is(name, "guid") || is(name, "pubDate") || is(name, "description"))) ||
        (space == Space::kContent && is(name, "encoded")) ||
        (ext && (is(name, "summary") || is(name, "duration") || is(name, "author") || is(name, "order") || is(name, "explicit")))) {
      startBufferingElementChars();
    } else if (ext && is(name, "category")) {
      if (!preferredItemCategoryFound_) item.category = trimmedAttribute(attributes, "text");
    } else if (is(name, "enclosure")) {
      parseEnclosureElement(attributes, item);
    }
  }
  ++itemElementNestCount_;
}

void RWPodcastParser::rssParserDidEndElement(std::string_view name, Space space) {
  const bool plain = space == Space::kPlain;
  const bool ext = space == Space::kExtension;
  if (inGlobalImageElement_ && is(name, "url")) parsedFeed_.globalImageURL = takeTrimmedBuffer();
  if (itemElementNestCount_ == 0) {
    RWPodcastFeed& feed = parsedFeed_;
    if (plain && is(name, "image")) {
      inGlobalImageElement_ = false;
    } else if (plain && is(name, "title")) {
      std::string t = takeTrimmedBuffer();
      if (!t.empty() && !feed.title) feed.title = std::move(t);
    } else if (plain && is(name, "description")) {
      if (!isBlank(elementCharBuffer_) && !feed.feedDescription) {
        feed.feedDescription = takeTrimmedBuffer();
        feedDescriptionSourceElement_ = "description";
      }
    } else if (ext && is(name, "summary")) {
      if (!isBlank(elementCharBuffer_) &&
          (!feed.feedDescription || feedDescriptionSourceElement_ == "description")) {
        feed.feedDescription = takeTrimmedBuffer();
        feedDescriptionSourceElement_ = "summary";
      }
    } else if (ext && is(name, "author")) {
      feed.author = takeTrimmedBuffer();
    } else if (ext && is(name, "provider")) {
      feed.provider = takeTrimmedBuffer();
    } else if (ext && is(name, "new-feed-url")) {
      feed.updatedFeedURL = takeTrimmedBuffer();
    } else if (ext && is(name, "title")) {
      if (!feed.title) feed.title = takeTrimmedBuffer();
    } else if (ext && is(name, "explicit")) {
      if (lowercased(takeTrimmedBuffer()) == "yes") feed.isExplicit = true;
    } else if (ext && is(name, "category")) {
      if (feed.category) preferredFeedCategoryFound_ = true;
    }
    return;
  }
  if (itemElementNestCount_ == 1) {
    if (plain && is(name, "item")) {
      itemElementNestCount_ = 0;
      postProcessItemElement();
    } else {
      --itemElementNestCount_;
    }
    return;
  }
  if (itemElementNestCount_ == 2) {
    RWPodcastFeedItem& item = currentItem();
    if (plain && is(name, "title")) {
      item.title = takeTrimmedBuffer();
    } else if (plain && is(name, "guid")) {
      item.guid = takeTrimmedBuffer();
    } else if (plain && is(name, "pubDate")) {
      item.pubDate = dateFromRSSDateString(elementCharBuffer_);
    } else if (plain && is(name, "description")) {
      if (!item.itemDescription) {
        item.itemDescription = takeTrimmedBuffer();
        item.itemDescriptionSourceElement = "description";
      }
    } else if (space == Space::kContent && is(name, "encoded")) {
      item.itemDescription = takeTrimmedBuffer();
      item.itemDescriptionSourceElement = "encoded";
    } else if (ext && is(name, "summary")) {
      if (!item.itemDescription || item.itemDescriptionSourceElement == "description") {
        item.itemDescription = takeTrimmedBuffer();
        item.itemDescriptionSourceElement = "summary";
      }
    } else if (ext && is(name, "duration")) {
      size_t parts = static_cast<size_t>(std::count(elementCharBuffer_.begin(), elementCharBuffer_.end(), ':')) + 1;
      if (parts <= 3) item.duration = StringRWAdditions::durationWithHMSString(elementCharBuffer_);
    } else if (ext && is(name, "author")) {
      item.author = takeTrimmedBuffer();
    } else if (ext && is(name, "order")) {
      int64_t n = longLongValue(elementCharBuffer_);
      if (n >= 1 && n <= 32767) item.trackNum = static_cast<uint32_t>(n);
    } else if (ext && is(name, "explicit")) {
      if (lowercased(takeTrimmedBuffer()) == "yes") item.isExplicit = true;
    } else if (ext && is(name, "category")) {
      if (item.category) preferredItemCategoryFound_ = true;
    }
  }
  --itemElementNestCount_;
}

void RWPodcastParser::parseEnclosureElement(const Attributes& attributes, RWPodcastFeedItem& item) {
  std::optional<std::string> type = trimmedAttribute(attributes, "type");
  std::optional<std::string> url = trimmedAttribute(attributes, "url");
  if (!url) return;
  std::optional<std::string> parameters;
  if (size_t q = url->find('?'); q != std::string::npos) {
    parameters = url->substr(q + 1);
    url->resize(q);
  }
  std::string result = std::move(*url);
  if (!isPlainURL(result))
    if (std::optional<std::string> reencoded = reencodeLatin1(result)) result = std::move(*reencoded);
  const URLRWAdditions::ComponentViews parts = URLRWAdditions::componentViews(result);
  if (!hasSchemeAndHost(parts)) return;
  item.uti = UTIByExtension(extensionOfPath(parts.path));
  if (!item.uti && type) item.uti = UTIFromMIMEType(*type);
  item.mimeType = std::move(type);
  item.enclosureURL = std::move(result);
  item.enclosureParameterString = std::move(parameters);
  item.byteSize = byteSizeFromLength(attributes);
}

void RWPodcastParser::atomParserDidStartElement(std::string_view name, Space space, const Attributes& attributes) {
  const bool plain = space == Space::kPlain;
  const bool ext = space == Space::kExtension;
  if (itemElementNestCount_ == 0) {
    if (plain && is(name, "entry")) {
      beginItem();
      itemElementNestCount_ = 1;
      preferredItemCategoryFound_ = false;
    } else if ((plain && (is(name, "title") || is(name, "logo"))) || (ext && is(name, "summary"))) {
      startBufferingElementChars();
    }
    return;
  }
  if (itemElementNestCount_ == 1) {
    RWPodcastFeedItem& item = currentItem();
    if ((plain && (is(name, "title") || is(name, "id") || is(name, "published") || is(name, "summary"))) ||
        (ext && is(name, "author"))) {
      startBufferingElementChars();
    } else if (plain && is(name, "author")) {
      inAuthorElement_ = true;
    } else if (plain && is(name, "link")) {
      std::optional<std::string> rel = trimmedAttribute(attributes, "rel");
      std::optional<std::string> href = trimmedAttribute(attributes, "href");
      if (rel == "enclosure" && href && !isBlank(*href) && !item.enclosureURL) {
        item.enclosureURL = *href;
        item.byteSize = byteSizeFromLength(attributes);
        item.uti = UTIByExtension(pathExtension(*href));
      }
    }
  } else if (itemElementNestCount_ == 2 && plain && inAuthorElement_ && is(name, "name")) {
    startBufferingElementChars();
  }
  ++itemElementNestCount_;
}

void RWPodcastParser::atomParserDidEndElement(std::string_view name, Space space) {
  const bool plain = space == Space::kPlain;
  const bool ext = space == Space::kExtension;
  if (itemElementNestCount_ == 0) {
    RWPodcastFeed& feed = parsedFeed_;
    bool blank = isBlank(elementCharBuffer_);
    if (plain && is(name, "title")) {
      if (!blank && !feed.feedDescription) {
        feed.feedDescription = takeTrimmedBuffer();
        feedDescriptionSourceElement_ = "title";
      }
    } else if (plain && is(name, "logo")) {
      feed.imageURL = takeTrimmedBuffer();
    } else if (ext && is(name, "summary")) {
      if (!blank && (!feed.feedDescription || feedDescriptionSourceElement_ == "title")) {
        feed.feedDescription = takeTrimmedBuffer();
        feedDescriptionSourceElement_ = "summary";
      }
    }
    return;
  }
  if (itemElementNestCount_ == 1) {
    if (plain && is(name, "entry")) {
      itemElementNestCount_ = 0;
      postProcessItemElement();
    } else {
      --itemElementNestCount_;
    }
    return;
  }
  RWPodcastFeedItem& item = currentItem();
  if (itemElementNestCount_ == 2) {
    if (plain && is(name, "title")) {
      item.title = takeTrimmedBuffer();
    } else if (plain && is(name, "id")) {
      item.guid = takeTrimmedBuffer();
    } else if (plain && is(name, "published")) {
      item.pubDate = dateFromAtomDateString(elementCharBuffer_);
    } else if (plain && is(name, "summary")) {
      if (!item.itemDescription || isBlank(*item.itemDescription))
        item.itemDescription = takeTrimmedBuffer();
    } else if (ext && is(name, "author")) {
      if (!item.author || isBlank(*item.author)) item.author = takeTrimmedBuffer();
    } else if (plain && is(name, "author")) {
      inAuthorElement_ = false;
    }
  } else if (itemElementNestCount_ == 3 && plain && inAuthorElement_ && is(name, "name")) {
    item.author = takeTrimmedBuffer();
  }
  --itemElementNestCount_;
}

void RWPodcastParser::postProcessItemElement() {
  RWPodcastFeedItem& item = currentItem();
  if ((!item.guid || item.guid->empty()) && item.enclosureURL) {
    item.guid = item.enclosureParameterString ? *item.enclosureURL + "?" + *item.enclosureParameterString
                                              : *item.enclosureURL;
  }
  if (!item.title || isBlank(*item.title)) parsedFeed_.items.pop_back();
}
