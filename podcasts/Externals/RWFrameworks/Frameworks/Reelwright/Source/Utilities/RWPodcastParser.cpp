#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWPodcastParser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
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

int64_t longLongValue(std::string_view s);

// An element name against a literal: the length first, then a compare of
// known size (inlined; each element's name meets many literals).
template <size_t N>
bool is(std::string_view name, const char (&literal)[N]) {
  return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

bool isAsciiSpaceOrNewline(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

[[gnu::noinline]] std::string_view trimmedByUnicode(std::string_view s, std::string& storage) {
  storage = StringRWAdditions::stringByTrimmingWhitespaceAndNewlines(s);
  return storage;
}

// Trimmed text: ASCII ends are handled here (long texts are not walked
// whole), as a view into `s`; other ends go to the full Unicode rule, whose
// result `storage` holds. Inlined (every enclosure trims two values), the
// Unicode rule out of line.
[[gnu::always_inline]] inline std::string_view trimmed(std::string_view s, std::string& storage) {
  size_t b = 0, e = s.size();
  while (b < e && isAsciiSpaceOrNewline(s[b])) ++b;
  while (e > b && isAsciiSpaceOrNewline(s[e - 1])) --e;
  s = std::string_view(s.data() + b, e - b);
  if (s.empty() || (static_cast<unsigned char>(s.front()) < 0x80 && static_cast<unsigned char>(s.back()) < 0x80))
    return s;
  return trimmedByUnicode(s, storage);
}

// A trimmed attribute value (a view, see trimmed).
std::optional<std::string_view> trimmedAttribute(const Attributes& attributes, std::string_view name,
                                                 std::string& storage) {
  const std::string_view* v = attributes.find(name);
  if (!v) return std::nullopt;
  return trimmed(*v, storage);
}

// Blank: empty after removing spaces and tabs (line breaks are content).
bool isBlank(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i == s.size()) return true;
  if (static_cast<unsigned char>(s[i]) < 0x80) return false;
  return StringRWAdditions::isWhitespace(s.substr(i));
}

// A "length" attribute as a byte size; negative values are 0.
uint64_t byteSizeFromLength(std::optional<std::string_view> text) {
  int64_t length = text ? longLongValue(*text) : 0;
  return length < 0 ? 0 : static_cast<uint64_t>(length);
}

// Leading white space, a sign, digits: the platform string's longLongValue.
int64_t longLongValue(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isAsciiSpaceOrNewline(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  uint64_t v = 0;
  const uint64_t limit = static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0);
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Ten times more than this passes the limit: checked before the product,
    // which could wrap past 2^64 onto a small number.
    if (v > limit / 10) {
      v = limit;
      break;
    }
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

// Equal to a lower-case ASCII literal, ignoring ASCII case.
bool equalsIgnoringCase(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The extension of a path: after the last dot of its last segment, which
// neither starts with that dot nor lacks one. One walk back from the end.
std::string_view extensionOfPath(std::string_view path) {
  size_t i = path.size();
  while (i > 0) {
    const char c = path[i - 1];
    if (c == '/') return {};
    if (c == '.') {
      // A dot that starts the segment does not begin an extension.
      if (i == 1 || path[i - 2] == '/') return {};
      return path.substr(i);
    }
    --i;
  }
  return {};
}

// The extension of a URL's path (not of its query or fragment).
std::string_view pathExtension(std::string_view url) {
  return extensionOfPath(URLRWAdditions::componentViews(url).path);
}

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

// A character with a meaning in a URL's syntax ("!$&'()*+,;=:/?@#"): held
// escaped, it is part of a name.
bool isReservedInURL(uint32_t c) {
  return c < 0x80 && std::string_view("!$&'()*+,;=:/?@#").find(static_cast<char>(c)) != std::string_view::npos;
}

// Percent-decodes one part of a URL and appends it encoded again with
// ISO 8859-1 as the byte encoding. An escaped reserved character stays
// escaped: decoded, an "%23" in a file name would end the path there. False
// on a malformed escape or a character outside ISO 8859-1.
bool appendReencodedLatin1(std::string_view part, std::string& out) {
  // Decode to code points: escapes are Latin-1 bytes, the rest is UTF-8.
  // An escaped reserved character is kept with kEscaped set.
  constexpr uint32_t kEscaped = 0x80000000u;
  std::vector<uint32_t> points;
  for (size_t i = 0; i < part.size();) {
    unsigned char c = static_cast<unsigned char>(part[i]);
    if (c == '%') {
      if (i + 2 >= part.size()) return false;
      int hi = hexValue(part[i + 1]), lo = hexValue(part[i + 2]);
      if (hi < 0 || lo < 0) return false;
      const auto byte = static_cast<uint32_t>(hi * 16 + lo);
      points.push_back(isReservedInURL(byte) ? byte | kEscaped : byte);
      i += 3;
    } else if (c < 0x80) {
      points.push_back(c);
      ++i;
    } else {
      int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
      if (n == 0 || i + static_cast<size_t>(n) > part.size()) return false;
      uint32_t cp = c & (0x7F >> n);
      for (int k = 1; k < n; ++k) {
        unsigned char cc = static_cast<unsigned char>(part[i + static_cast<size_t>(k)]);
        if ((cc & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (cc & 0x3F);
      }
      points.push_back(cp);
      i += static_cast<size_t>(n);
    }
  }
  static const char kHex[] = "0123456789ABCDEF";
  out.reserve(out.size() + points.size());
  for (uint32_t point : points) {
    const uint32_t cp = point & ~kEscaped;
    if (cp > 0xFF) return false;
    if (point == cp && isLegalInURL(static_cast<unsigned char>(cp))) {
      out += static_cast<char>(cp);
    } else {
      out += '%';
      out += kHex[cp >> 4];
      out += kHex[cp & 0xF];
    }
  }
  return true;
}

// The URL percent-decoded and encoded again with ISO 8859-1, its host aside:
// a host stands as written (escaped, a Unicode name or an IPv6 address in
// brackets would be another, unresolvable host). Fails where a part before
// or after the host does not re-encode.
[[gnu::noinline]] std::optional<std::string> reencodeLatin1(std::string_view url) {
  if (isPlainURL(url)) return std::string(url);
  size_t hostBegin = url.size(), hostEnd = url.size();
  if (const URLRWAdditions::ComponentViews parts = URLRWAdditions::componentViews(url); parts.hasAuthority) {
    std::string_view host = parts.authority;
    if (size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    const bool bracketed = !host.empty() && host.front() == '[';
    const size_t end = bracketed ? host.find(']') : host.find(':');
    if (end != std::string_view::npos) host = host.substr(0, bracketed ? end + 1 : end);
    hostBegin = static_cast<size_t>(host.data() - url.data());
    hostEnd = hostBegin + host.size();
  }
  std::string out;
  if (!appendReencodedLatin1(url.substr(0, hostBegin), out)) return std::nullopt;
  out.append(url.substr(hostBegin, hostEnd - hostBegin));
  if (!appendReencodedLatin1(url.substr(hostEnd), out)) return std::nullopt;
  return out;
}

// Out of line, as dropped items are rare: the moves and destructions of
// whole items are much code for the batch's loop to carry.
[[gnu::noinline]] void moveItem(RWPodcastFeedItem& to, RWPodcastFeedItem& from) { to = std::move(from); }
[[gnu::noinline]] void eraseItems(std::vector<RWPodcastFeedItem>& items, size_t from, size_t to) {
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(from), items.begin() + static_cast<std::ptrdiff_t>(to));
}

// A text made in the field itself, not in a string moved there. Inlined:
// every short element text and literal goes through it.
[[gnu::always_inline]] inline void assignText(std::optional<std::string>& field, std::string_view text) {
  if (field) field->assign(text);
  else field.emplace(text);
}

// The item's type from a literal, none when it is empty. Whether it has one.
bool setUTI(RWPodcastFeedItem& item, std::string_view uti) {
  if (uti.empty()) {
    item.uti.reset();
    return false;
  }
  assignText(item.uti, uti);
  return true;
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
  const std::string_view uti = utiOfExtension(extension);
  if (uti.empty()) return std::nullopt;
  return std::string(uti);
}

std::string_view RWPodcastParser::utiOfExtension(std::string_view extension) {
  if (extension.size() < 3 || extension.size() > 4) return {};
  // ASCII lower case in one word (every enclosure asks).
  uint32_t word = 0;
  for (size_t i = 0; i < extension.size(); ++i) {
    char c = extension[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    word = word << 8 | static_cast<unsigned char>(c);
  }
  constexpr auto w = [](std::string_view e) {
    uint32_t v = 0;
    for (char c : e) v = v << 8 | static_cast<unsigned char>(c);
    return v;
  };
  if (extension.size() == 3) {
    switch (word) {
      case w("mp3"): case w("m4a"): case w("m4r"): return "public.audio";
      case w("mov"): case w("m4v"): case w("mp4"): case w("mpv"): case w("3gp"): return "public.movie";
      case w("pdf"): return "com.adobe.pdf";
    }
    return {};
  }
  switch (word) {
    case w("aiff"): return "public.audio";
    case w("epub"): return "public.epub";
  }
  return {};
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
  while (i < text.size() && isAsciiSpaceOrNewline(text[i])) ++i;
  auto two = [&text](size_t at) {
    const unsigned hi = static_cast<unsigned char>(text[at]) - unsigned{'0'};
    const unsigned lo = static_cast<unsigned char>(text[at + 1]) - unsigned{'0'};
    return hi < 10 && lo < 10 ? static_cast<int>(hi * 10 + lo) : -1;
  };
  // The fields stand at fixed places; a zone or fraction follows them.
  if (text.size() - i < 20) return std::nullopt;
  const int century = two(i), yearInCentury = two(i + 2), month = two(i + 5), day = two(i + 8);
  const int hour = two(i + 11), minute = two(i + 14), second = two(i + 17);
  if (century < 0 || yearInCentury < 0 || text[i + 4] != '-' || month < 0 || text[i + 7] != '-' || day < 0 ||
      text[i + 10] != 'T' || hour < 0 || text[i + 13] != ':' || minute < 0 || text[i + 16] != ':' || second < 0)
    return std::nullopt;
  i += 19;
  double fraction = 0;
  if (text[i] == '.') {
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
  if (i < text.size() && text[i] == 'Z') {
  } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    int sign = text[i++] == '-' ? -1 : 1;
    int oh, om;
    if (i + 2 > text.size() || (oh = two(i)) < 0) return std::nullopt;
    i += 2;
    if (i < text.size() && text[i] == ':') ++i;
    if (i + 2 > text.size() || (om = two(i)) < 0 || oh > 23 || om > 59) return std::nullopt;
    offsetMinutes = sign * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  std::optional<double> utc = DateRWAdditions::referenceDateFromUTC(century * 100 + yearInCentury, month, day, hour,
                                                                    minute, second, 60);
  if (!utc) return std::nullopt;
  return *utc - offsetMinutes * 60 + fraction;
}

RWPodcastParser::Name RWPodcastParser::nameOf(std::string_view n) {
  // By length, then one compare of known size.
  switch (n.size()) {
    case 2:
      if (is(n, "id")) return Name::kId;
      break;
    case 3:
      if (is(n, "url")) return Name::kUrl;
      if (is(n, "rss")) return Name::kRss;
      break;
    case 4:
      switch (n[0]) {
        case 'i': if (is(n, "item")) return Name::kItem; break;
        case 'g': if (is(n, "guid")) return Name::kGuid; break;
        case 'l': if (is(n, "link")) return Name::kLink; if (is(n, "logo")) return Name::kLogo; break;
        case 'n': if (is(n, "name")) return Name::kName; break;
        case 'f': if (is(n, "feed")) return Name::kFeed; break;
      }
      break;
    case 5:
      switch (n[0]) {
        case 't': if (is(n, "title")) return Name::kTitle; break;
        case 'i': if (is(n, "image")) return Name::kImage; break;
        case 'e': if (is(n, "entry")) return Name::kEntry; break;
        case 'o': if (is(n, "order")) return Name::kOrder; break;
      }
      break;
    case 6:
      if (is(n, "author")) return Name::kAuthor;
      break;
    case 7:
      switch (n[0]) {
        case 'p': if (is(n, "pubDate")) return Name::kPubDate; break;
        case 's': if (is(n, "summary")) return Name::kSummary; break;
        case 'e': if (is(n, "encoded")) return Name::kEncoded; break;
        case 'c': if (is(n, "channel")) return Name::kChannel; break;
      }
      break;
    case 8:
      switch (n[0]) {
        case 'd': if (is(n, "duration")) return Name::kDuration; break;
        case 'e': if (is(n, "explicit")) return Name::kExplicit; break;
        case 'c': if (is(n, "category")) return Name::kCategory; break;
        case 'p': if (is(n, "provider")) return Name::kProvider; break;
      }
      break;
    case 9:
      if (is(n, "enclosure")) return Name::kEnclosure;
      if (is(n, "published")) return Name::kPublished;
      break;
    case 11:
      if (is(n, "description")) return Name::kDescription;
      break;
    case 12:
      if (is(n, "new-feed-url")) return Name::kNewFeedUrl;
      break;
  }
  return Name::kOther;
}

uint8_t RWPodcastParser::tokenOfText(std::string_view text) {
  // Local names are never blank nor a URI, so one function serves both.
  if (isBlank(text)) return kBlankNamespace;
  if (text == kAtomNamespace) return kAtomNamespaceToken;
  if (isVEndoroNamespace(text)) return kExtensionNamespace;
  if (isContentNamespace(text)) return kContentNamespaceToken;
  const Name name = nameOf(text);
  return name == Name::kOther ? uint8_t{kUnknownText} : static_cast<uint8_t>(name);
}

inline RWPodcastParser::Space RWPodcastParser::elementSpace() const {
  // One load instead of a switch at every element event: the kind of each
  // namespace number, in RSS documents and in Atom documents.
  struct Table {
    Space of[2][256] = {};
    constexpr Table() {
      for (auto& kinds : of)
        for (Space& kind : kinds) kind = Space::kOther;
      for (int atom = 0; atom < 2; ++atom) {
        of[atom][0] = Space::kPlain;  // no namespace
        of[atom][kBlankNamespace] = Space::kPlain;
        of[atom][kExtensionNamespace] = Space::kExtension;
        of[atom][kContentNamespaceToken] = Space::kContent;
      }
      // Every Atom feed declares Atom's namespace as its default.
      of[1][kAtomNamespaceToken] = Space::kPlain;
    }
  };
  static constexpr Table kTable;
  return kTable.of[feedType_ == 1][elementNamespaceToken()];
}

void RWPodcastParser::reset() {
  // A new parser (one per document, as the application makes them) is in
  // this state already.
  if (used_) {
    feedType_ = -1;
    parsedFeed_ = RWPodcastFeed();
    parseError_.reset();
    endBufferingElementChars();
    elementCharBuffer_.clear();
    itemElementNestCount_ = 0;
    inGlobalImageElement_ = false;
    inAuthorElement_ = false;
    feedDescriptionSource_ = Source::kNone;
    preferredFeedCategoryFound_ = false;
    preferredItemCategoryFound_ = false;
    pendingItems_.clear();
    pendingText_.clear();
    firstPendingItem_ = 0;
    expectedItems_ = 16;
  }
  used_ = true;
  borrowBuffers();
}

RWPodcastParser::Buffers& RWPodcastParser::spareBuffers() {
  thread_local Buffers spare;
  return spare;
}

void RWPodcastParser::borrowBuffers() {
  Buffers& spare = spareBuffers();
  if (pendingItems_.capacity() < spare.pendingItems.capacity()) pendingItems_.swap(spare.pendingItems);
  if (pendingText_.capacity() < spare.pendingText.capacity()) pendingText_.swap(spare.pendingText);
  if (elementCharBuffer_.capacity() < spare.elementChars.capacity()) elementCharBuffer_.swap(spare.elementChars);
}

void RWPodcastParser::returnBuffers() {
  Buffers& spare = spareBuffers();
  auto give = [](auto& mine, auto& kept, size_t bytes) {
    mine.clear();
    if (bytes <= kSpareBufferBytes && mine.capacity() > kept.capacity()) mine.swap(kept);
  };
  give(pendingItems_, spare.pendingItems, pendingItems_.capacity() * sizeof(PendingItem));
  give(pendingText_, spare.pendingText, pendingText_.capacity());
  give(elementCharBuffer_, spare.elementChars, elementCharBuffer_.capacity());
}

RWPodcastFeed RWPodcastParser::parseWithData(std::string_view feedData) {
  reset();
  expectedItems_ = std::min(feedData.size() / kBytesPerItem + kFirstItems, kMostExpectedItems);
  plat::xml::SaxReader reader(*this);
  (void)reader.parse(feedData);  // a fatal error arrives through parseErrorOccurred
  finishItems();
  returnBuffers();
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
    finishItems();
    if (completion) completion(parsedFeed_);
  });
  streamOperation_->start();
}

RWPodcastFeed RWPodcastParser::finishStreamParse() {
  if (streamReader_) (void)streamReader_->finish();
  streamReader_.reset();
  finishItems();
  returnBuffers();
  return std::move(parsedFeed_);
}

void RWPodcastParser::beginItem() {
  // Feeds hold a few items at least: skip the first doublings.
  // Every item so far has ended: an item starts outside items only.
  if (pendingItems_.size() >= kItemBatch) finishItems();
  if (parsedFeed_.items.capacity() == 0) {
    parsedFeed_.items.reserve(expectedItems_);
    // A short feed's batch is all of it.
    const size_t batch = std::min(expectedItems_, kItemBatch);
    pendingItems_.reserve(batch);
    pendingText_.reserve(batch * kPendingBytesPerItem);
  }
  parsedFeed_.items.emplace_back();
  pendingItems_.emplace_back();
}

// Inlined, as is startBufferingElementChars: each runs inside most element
// events, where a call of its own cost more than its body.
[[gnu::always_inline]] inline RWPodcastParser::PendingText RWPodcastParser::keepText(std::string_view text) {
  PendingText kept{pendingText_.size(), text.size(), true};
  pendingText_.append(text);
  return kept;
}

RWPodcastParser::PendingText RWPodcastParser::keepAttribute(const Attributes& attributes, std::string_view name) {
  const std::string_view* value = attributes.find(name);
  return value ? keepText(*value) : PendingText();
}

std::string_view RWPodcastParser::keptText(const PendingText& text) const {
  return std::string_view(pendingText_).substr(text.offset, text.size);
}

[[gnu::always_inline]] inline void RWPodcastParser::startBufferingElementChars() {
  shouldBufferElementChars_ = true;
  setWantsCharacters(true);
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
  } else if (const size_t n = e - b; setAsideCharBuffer_.capacity() <= kSmallStringBytes &&
                                     s.capacity() <= kKeptBufferBytes &&
                                     (b != 0 || s.capacity() > n + n / 2 + 64)) {
    // A long text in the kept buffer behind leading blanks (an indented
    // description) or far smaller than the buffer: moved out, it would be
    // moved within the buffer and copied again to its size, and the next
    // text would fill a new buffer. One copy of its range does, and the
    // buffer keeps its room.
    out.assign(s, b, n);
  } else {
    // Long texts move out whole.
    const size_t room = std::min(s.capacity(), kKeptBufferBytes);
    s.resize(e);
    if (b) s.erase(0, b);
    out = std::move(s);
    // The buffer may have grown well past its text: a long feed should not
    // keep that slack in every record.
    if (out.capacity() > out.size() + out.size() / 2 + 64) out.shrink_to_fit();
    s = std::string();
    if (setAsideCharBuffer_.capacity() > s.capacity()) {
      // The text had a string of its own (see foundCharacters): the kept
      // buffer comes back.
      s.swap(setAsideCharBuffer_);
    } else {
      // The kept buffer itself moved out: the next starts with room for a
      // text of this size (within a bound), so it does not grow again from
      // nothing in the small pieces text arrives in.
      s.reserve(room);
    }
  }
  s.clear();
  return out;
}

void RWPodcastParser::assignTrimmedBuffer(std::optional<std::string>& field) {
  std::string& s = elementCharBuffer_;
  size_t b = 0, e = s.size();
  while (b < e && isAsciiSpaceOrNewline(s[b])) ++b;
  while (e > b && isAsciiSpaceOrNewline(s[e - 1])) --e;
  if (e - b >= kCopiedTextBytes || (b < e && (static_cast<unsigned char>(s[b]) >= 0x80 ||
                                               static_cast<unsigned char>(s[e - 1]) >= 0x80))) {
    field = takeTrimmedBuffer();
    return;
  }
  assignText(field, std::string_view(s).substr(b, e - b));
  s.clear();
}

void RWPodcastParser::foundCharacters(std::string_view text) {
  if (!shouldBufferElementChars_) return;
  std::string& s = elementCharBuffer_;
  if (s.empty() && text.size() >= kCopiedTextBytes && setAsideCharBuffer_.capacity() <= kSmallStringBytes) {
    // A long text, most often whole in one piece (a CDATA section, a text
    // without references): a string of its own size, which the record
    // takes as it is, instead of a copy into the kept buffer and another
    // out of it. The kept buffer waits for the next text.
    s.swap(setAsideCharBuffer_);
    s.assign(text);
    return;
  }
  s.append(text);
}

void RWPodcastParser::parseErrorOccurred(const plat::Status& error) { parseError_ = error; }

void RWPodcastParser::didStartElement(std::string_view, std::string_view, std::string_view,
                                      const Attributes& attributes) {
  const Name name = elementName();
  if (feedType_ == -1) {
    if (name == Name::kRss) feedType_ = 0;
    else if (name == Name::kFeed) feedType_ = 1;
    return;
  }
  const Space space = elementSpace();
  if (feedType_ == 0) rssParserDidStartElement(name, space, attributes);
  else atomParserDidStartElement(name, space, attributes);
}

void RWPodcastParser::didEndElement(std::string_view, std::string_view, std::string_view) {
  if (feedType_ == -1) return;
  const Name name = elementName();
  const Space space = elementSpace();
  if (feedType_ == 0) rssParserDidEndElement(name, space);
  else atomParserDidEndElement(name, space);
  endBufferingElementChars();
}

void RWPodcastParser::rssParserDidStartElement(Name name, Space space, const Attributes& attributes) {
  const bool plain = space == Space::kPlain;
  const bool ext = space == Space::kExtension;
  if (inGlobalImageElement_ && name == Name::kUrl) startBufferingElementChars();
  if (itemElementNestCount_ == 0) {
    switch (name) {
      case Name::kItem:
        if (!plain) break;
        beginItem();
        itemElementNestCount_ = 1;
        preferredItemCategoryFound_ = false;
        break;
      case Name::kImage:
        if (plain) {
          inGlobalImageElement_ = true;
        } else if (ext) {
          std::string storage;
          parsedFeed_.imageURL = trimmedAttribute(attributes, "href", storage);
        }
        break;
      case Name::kTitle:
        if (plain || ext) startBufferingElementChars();
        break;
      case Name::kDescription:
        if (plain) startBufferingElementChars();
        break;
      case Name::kSummary:
      case Name::kAuthor:
      case Name::kProvider:
      case Name::kNewFeedUrl:
      case Name::kExplicit:
        if (ext) startBufferingElementChars();
        break;
      case Name::kCategory:
        if (ext && !preferredFeedCategoryFound_) {
          std::string storage;
          parsedFeed_.category = trimmedAttribute(attributes, "text", storage);
        }
        break;
      default:
        break;
    }
    return;
  }
  if (itemElementNestCount_ == 1) {
    switch (name) {
      case Name::kTitle:
      case Name::kGuid:
      case Name::kPubDate:
      case Name::kDescription:
        if (plain) startBufferingElementChars();
        break;
      case Name::kEncoded:
        if (space == Space::kContent) startBufferingElementChars();
        break;
      case Name::kSummary:
      case Name::kDuration:
      case Name::kAuthor:
      case Name::kOrder:
      case Name::kExplicit:
        if (ext) startBufferingElementChars();
        break;
      case Name::kCategory:
        if (ext && !preferredItemCategoryFound_) {
          std::string storage;
          currentItem().category = trimmedAttribute(attributes, "text", storage);
        }
        break;
      case Name::kEnclosure: {  // in any namespace
        // Converted in document order, so the last valid enclosure wins as
        // the rule has it. One walk for the three; the first of each name
        // counts.
        std::optional<std::string_view> url, type, length;
        for (const plat::xml::SaxAttribute& a : attributes.all()) {
          if (!a.namespaceURI.empty()) continue;
          std::optional<std::string_view>* kept = is(a.localName, "url")      ? &url
                                                  : is(a.localName, "type")   ? &type
                                                  : is(a.localName, "length") ? &length
                                                                              : nullptr;
          if (kept && !*kept) *kept = a.value;
        }
        parseEnclosureElement(url, type, length, currentItem());
        break;
      }
      default:
        break;
    }
  }
  ++itemElementNestCount_;
}

void RWPodcastParser::rssParserDidEndElement(Name name, Space space) {
  const bool plain = space == Space::kPlain;
  const bool ext = space == Space::kExtension;
  if (inGlobalImageElement_ && name == Name::kUrl) assignTrimmedBuffer(parsedFeed_.globalImageURL);
  if (itemElementNestCount_ == 0) {
    RWPodcastFeed& feed = parsedFeed_;
    if (plain) {
      switch (name) {
        case Name::kImage:
          inGlobalImageElement_ = false;
          break;
        case Name::kTitle:
          if (std::string t = takeTrimmedBuffer(); !t.empty() && !feed.title) feed.title = std::move(t);
          break;
        case Name::kDescription:
          if (!isBlank(elementCharBuffer_) && !feed.feedDescription) {
            assignTrimmedBuffer(feed.feedDescription);
            feedDescriptionSource_ = Source::kDescription;
          }
          break;
        default:
          break;
      }
    } else if (ext) {
      switch (name) {
        case Name::kSummary:
          if (!isBlank(elementCharBuffer_) &&
              (!feed.feedDescription || feedDescriptionSource_ == Source::kDescription)) {
            assignTrimmedBuffer(feed.feedDescription);
            feedDescriptionSource_ = Source::kSummary;
          }
          break;
        case Name::kAuthor:
          assignTrimmedBuffer(feed.author);
          break;
        case Name::kProvider:
          assignTrimmedBuffer(feed.provider);
          break;
        case Name::kNewFeedUrl:
          assignTrimmedBuffer(feed.updatedFeedURL);
          break;
        case Name::kTitle:
          if (!feed.title) assignTrimmedBuffer(feed.title);
          break;
        case Name::kExplicit:
          if (equalsIgnoringCase(takeTrimmedBuffer(), "yes")) feed.isExplicit = true;
          break;
        case Name::kCategory:
          if (feed.category) preferredFeedCategoryFound_ = true;
          break;
        default:
          break;
      }
    }
    return;
  }
  if (itemElementNestCount_ == 1) {
    if (plain && name == Name::kItem) {
      itemElementNestCount_ = 0;
      currentPending().ended = true;
    } else {
      --itemElementNestCount_;
    }
    return;
  }
  if (itemElementNestCount_ == 2) {
    RWPodcastFeedItem& item = currentItem();
    if (plain) {
      switch (name) {
        case Name::kTitle:
          assignTrimmedBuffer(item.title);
          break;
        case Name::kGuid:
          assignTrimmedBuffer(item.guid);
          break;
        case Name::kPubDate:
          currentPending().pubDate = keepText(elementCharBuffer_);
          break;
        case Name::kDescription:
          if (!item.itemDescription) {
            assignTrimmedBuffer(item.itemDescription);
            assignText(item.itemDescriptionSourceElement, "description");
          }
          break;
        default:
          break;
      }
    } else if (space == Space::kContent) {
      if (name == Name::kEncoded) {
        assignTrimmedBuffer(item.itemDescription);
        assignText(item.itemDescriptionSourceElement, "encoded");
      }
    } else if (ext) {
      switch (name) {
        case Name::kSummary:
          if (!item.itemDescription || item.itemDescriptionSourceElement == "description") {
            assignTrimmedBuffer(item.itemDescription);
            assignText(item.itemDescriptionSourceElement, "summary");
          }
          break;
        case Name::kDuration: {
          const auto colons = std::count(elementCharBuffer_.begin(), elementCharBuffer_.end(), ':');
          if (colons < 3) currentPending().duration = keepText(elementCharBuffer_);
          break;
        }
        case Name::kAuthor:
          assignTrimmedBuffer(item.author);
          break;
        case Name::kOrder:
          if (int64_t n = longLongValue(elementCharBuffer_); n >= 1 && n <= 32767) item.trackNum = static_cast<uint32_t>(n);
          break;
        case Name::kExplicit:
          if (equalsIgnoringCase(takeTrimmedBuffer(), "yes")) item.isExplicit = true;
          break;
        case Name::kCategory:
          if (item.category) preferredItemCategoryFound_ = true;
          break;
        default:
          break;
      }
    }
  }
  --itemElementNestCount_;
}

void RWPodcastParser::parseEnclosureElement(std::optional<std::string_view> rawURL,
                                            std::optional<std::string_view> rawType,
                                            std::optional<std::string_view> length, RWPodcastFeedItem& item) {
  if (!rawURL) return;
  std::string typeStorage, urlStorage;
  std::optional<std::string_view> type;
  if (rawType) type = trimmed(*rawType, typeStorage);
  std::optional<std::string_view> url = trimmed(*rawURL, urlStorage);
  std::optional<std::string_view> parameters;
  std::string_view address = *url;
  if (size_t q = address.find('?'); q != std::string_view::npos) {
    parameters = address.substr(q + 1);
    address = address.substr(0, q);
  }
  // Most URLs stand as they are: read in place, copied once into the item.
  std::optional<std::string> reencoded;
  if (!isPlainURL(address)) {
    reencoded = reencodeLatin1(address);
    if (reencoded) address = *reencoded;
  }
  const URLRWAdditions::ComponentViews parts = URLRWAdditions::componentViews(address);
  if (!hasSchemeAndHost(parts)) return;
  if (!setUTI(item, utiOfExtension(extensionOfPath(parts.path))) && type) item.uti = UTIFromMIMEType(*type);
  item.mimeType = type;
  if (reencoded) item.enclosureURL = std::move(*reencoded);
  else item.enclosureURL.emplace(address);
  item.enclosureParameterString = parameters;
  item.byteSize = byteSizeFromLength(length);
}

void RWPodcastParser::finishItems() {
  std::vector<RWPodcastFeedItem>& items = parsedFeed_.items;
  const size_t count = std::min(items.size(), firstPendingItem_ + pendingItems_.size());
  size_t kept = firstPendingItem_;
  for (size_t i = firstPendingItem_; i < count; ++i) {
    RWPodcastFeedItem& item = items[i];
    PendingItem& pending = pendingItems_[i - firstPendingItem_];
    // An item the document did not close (a fatal error inside it) is kept
    // as it stands. One that is dropped needs none of its conversions.
    if (pending.ended && !hasTitle(item)) continue;
    if (pending.hasLink) {
      item.byteSize = byteSizeFromLength(pending.enclosureLength.set
                                             ? std::optional<std::string_view>(keptText(pending.enclosureLength))
                                             : std::nullopt);
      setUTI(item, utiOfExtension(pathExtension(*item.enclosureURL)));
    }
    if (pending.pubDate.set) {
      const std::string_view text = keptText(pending.pubDate);
      item.pubDate = feedType_ == 1 ? dateFromAtomDateString(text) : dateFromRSSDateString(text);
    }
    if (pending.duration.set) item.duration = StringRWAdditions::durationWithHMSString(keptText(pending.duration));
    if (pending.ended) deriveGuid(item);
    if (kept != i) moveItem(items[kept], item);
    ++kept;
  }
  if (kept != count) eraseItems(items, kept, count);
  pendingItems_.clear();
  pendingText_.clear();
  firstPendingItem_ = items.size();
}

void RWPodcastParser::atomParserDidStartElement(Name name, Space space, const Attributes& attributes) {
  const bool plain = space == Space::kPlain;
  const bool ext = space == Space::kExtension;
  if (itemElementNestCount_ == 0) {
    if (plain && name == Name::kEntry) {
      beginItem();
      itemElementNestCount_ = 1;
      preferredItemCategoryFound_ = false;
    } else if ((plain && (name == Name::kTitle || name == Name::kLogo)) || (ext && name == Name::kSummary)) {
      startBufferingElementChars();
    }
    return;
  }
  if (itemElementNestCount_ == 1) {
    RWPodcastFeedItem& item = currentItem();
    if ((plain && (name == Name::kTitle || name == Name::kId || name == Name::kPublished || name == Name::kSummary)) ||
        (ext && name == Name::kAuthor)) {
      startBufferingElementChars();
    } else if (plain && name == Name::kAuthor) {
      inAuthorElement_ = true;
    } else if (plain && name == Name::kLink) {
      std::string relStorage, hrefStorage;
      std::optional<std::string_view> rel = trimmedAttribute(attributes, "rel", relStorage);
      std::optional<std::string_view> href = trimmedAttribute(attributes, "href", hrefStorage);
      if (rel == "enclosure" && href && !isBlank(*href) && !item.enclosureURL) {
        item.enclosureURL = *href;
        // Its length and type are read in finishItems.
        PendingItem& pending = currentPending();
        pending.enclosureLength = keepAttribute(attributes, "length");
        pending.hasLink = true;
      }
    }
  } else if (itemElementNestCount_ == 2 && plain && inAuthorElement_ && name == Name::kName) {
    startBufferingElementChars();
  }
  ++itemElementNestCount_;
}

void RWPodcastParser::atomParserDidEndElement(Name name, Space space) {
  const bool plain = space == Space::kPlain;
  const bool ext = space == Space::kExtension;
  if (itemElementNestCount_ == 0) {
    RWPodcastFeed& feed = parsedFeed_;
    bool blank = isBlank(elementCharBuffer_);
    if (plain && name == Name::kTitle) {
      if (!blank && !feed.feedDescription) {
        assignTrimmedBuffer(feed.feedDescription);
        feedDescriptionSource_ = Source::kTitle;
      }
    } else if (plain && name == Name::kLogo) {
      assignTrimmedBuffer(feed.imageURL);
    } else if (ext && name == Name::kSummary) {
      if (!blank && (!feed.feedDescription || feedDescriptionSource_ == Source::kTitle)) {
        assignTrimmedBuffer(feed.feedDescription);
        feedDescriptionSource_ = Source::kSummary;
      }
    }
    return;
  }
  if (itemElementNestCount_ == 1) {
    if (plain && name == Name::kEntry) {
      itemElementNestCount_ = 0;
      currentPending().ended = true;
    } else {
      --itemElementNestCount_;
    }
    return;
  }
  RWPodcastFeedItem& item = currentItem();
  if (itemElementNestCount_ == 2 && plain) {
    switch (name) {
      case Name::kTitle:
        assignTrimmedBuffer(item.title);
        break;
      case Name::kId:
        assignTrimmedBuffer(item.guid);
        break;
      case Name::kPublished:
        currentPending().pubDate = keepText(elementCharBuffer_);
        break;
      case Name::kSummary:
        if (!item.itemDescription || isBlank(*item.itemDescription)) assignTrimmedBuffer(item.itemDescription);
        break;
      case Name::kAuthor:
        inAuthorElement_ = false;
        break;
      default:
        break;
    }
  } else if (itemElementNestCount_ == 2 && ext && name == Name::kAuthor) {
    if (!item.author || isBlank(*item.author)) assignTrimmedBuffer(item.author);
  } else if (itemElementNestCount_ == 3 && plain && inAuthorElement_ && name == Name::kName) {
    assignTrimmedBuffer(item.author);
  }
  --itemElementNestCount_;
}

bool RWPodcastParser::hasTitle(const RWPodcastFeedItem& item) { return item.title && !isBlank(*item.title); }

void RWPodcastParser::deriveGuid(RWPodcastFeedItem& item) {
  if ((!item.guid || item.guid->empty()) && item.enclosureURL) {
    const std::string& url = *item.enclosureURL;
    if (item.enclosureParameterString) {
      // In one buffer of its final size.
      std::string guid;
      guid.reserve(url.size() + 1 + item.enclosureParameterString->size());
      guid.append(url).append(1, '?').append(*item.enclosureParameterString);
      item.guid = std::move(guid);
    } else {
      item.guid = url;
    }
  }
}
