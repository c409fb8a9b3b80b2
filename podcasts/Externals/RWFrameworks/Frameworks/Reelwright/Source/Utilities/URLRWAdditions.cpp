/*
 * Splits URL text into parts, edits those parts and writes them back, and reads store identifiers,
 * file attributes and a resource's modification date from URLs. componentViews() does the
 * splitting; components() copies its views into owned strings, and Components::text() joins them
 * again. The parameter functions turn a query or fragment into a map and back, while the store id
 * readers scan the raw text for patterns instead of using the parts. The functions keep no shared
 * state apart from a date formatter held per thread.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/URLRWAdditions.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "platform/http/HttpSession.h"
#include "platform/http/HttpTransfer.h"
#include "platform/locale/DateFormatter.h"

namespace {

// A scheme starts with a letter and goes on with letters, digits, "+", "-" or ".". The ranges are
// spelled out so that the locale has no say.
bool isSchemeChar(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return first ? alpha : alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The capture of the first match of `prefix`, `repeated`+ and then the
// capture: digits (possibly none) or, with `nonAmpersand`, one or more
// characters other than "&".
std::optional<std::string> firstCapture(std::string_view s, std::string_view prefix, char repeated,
                                        bool nonAmpersand) {
  // A prefix that is not followed by `repeated` does not end the search; it resumes one character
  // further on.
  for (size_t at = s.find(prefix); at != std::string_view::npos; at = s.find(prefix, at + 1)) {
    size_t i = at + prefix.size();
    if (i >= s.size() || s[i] != repeated) continue;
    while (i < s.size() && s[i] == repeated) ++i;
    const size_t start = i;
    if (nonAmpersand) {
      while (i < s.size() && s[i] != '&') ++i;
      // With "episodeGuid=&x=1&episodeGuid=a%20b&z" the first occurrence captures nothing and is
      // passed over, so the second one yields "a%20b".
      if (i == start) continue;
    } else {
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    }
    // In digit mode an empty capture is still a match: "/identity" with prefix "/i" and repeated
    // 'd' returns "" and the search stops there.
    return std::string(s.substr(start, i - start));
  }
  return std::nullopt;
}

// Digits beyond 64 bits name no store item: clamped, they became the
// largest id, which a podcast then kept as its store identity.
int64_t longLongValue(const std::string& digits) {
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE has to be
  // wiped first. An empty string converts to 0, which callers read as "no identifier".
  errno = 0;
  const long long n = std::strtoll(digits.c_str(), nullptr, 10);
  return errno == ERANGE ? 0 : n;
}

// A path holding a NUL byte names no file: the system would take the text
// before it for the name.
std::optional<std::string> filePath(std::string_view url) {
  const auto c = URLRWAdditions::components(url);
  std::optional<std::string> path;
  // Text without a scheme is taken as a literal path, so a "%00" in it stays three ordinary
  // characters. Only a "file" URL has its path unescaped, and the NUL check therefore comes after
  // that step.
  if (c.scheme.empty()) path = std::string(url);
  else if (c.scheme == "file") path = StringRWAdditions::stringByRemovingPercentEscapes(c.path);
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

// Reading and writing both build the name here, so the two agree on the prefix.
std::string attributeName(std::string_view name) {
  std::string out = "user.";
  out += name;
  return out;
}

// The URL with `parameters` put into one of its parts (the query or the
// fragment): the part's pairs decoded, a given key replacing its pair, the
// whole escaped again.
std::string withParametersIn(std::optional<std::string> URLRWAdditions::Components::*part, std::string_view url,
                             const URLRWAdditions::Parameters& parameters) {
  URLRWAdditions::Components c = URLRWAdditions::components(url);
  URLRWAdditions::Parameters merged = URLRWAdditions::percentEncodedStringToDictionary(c.*part);
  // The map orders the pairs by key and holds one value for each: "x=1&y=a%20b" merged with x=2
  // and z="/" becomes "x=2&y=a%20b&z=%2F". The parts other than the chosen one keep their text.
  for (const auto& [k, v] : parameters) merged[k] = v;
  c.*part = URLRWAdditions::dictionaryToEscapedQueryString(merged);
  return c.text();
}

}  // namespace

// Cuts the parts off in a fixed order: scheme, fragment, query, authority, and what remains is the
// path. The views point into `url`, so its text must outlive them.
URLRWAdditions::ComponentViews URLRWAdditions::componentViews(std::string_view url) {
  ComponentViews c;
  std::string_view rest = url;
  size_t i = 0;
  while (i < rest.size() && isSchemeChar(rest[i], i == 0)) ++i;
  // The run of scheme characters counts only when a ":" ends it: "a/b:c" stops at the "/" and so
  // has no scheme.
  if (i > 0 && i < rest.size() && rest[i] == ':') {
    c.scheme = rest.substr(0, i);
    rest.remove_prefix(i + 1);
  }
  // The fragment goes before the query because a "?" after the "#" belongs to the fragment:
  // "p#a?b" has the fragment "a?b" and no query.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    c.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    c.query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  if (rest.substr(0, 2) == "//") {
    c.hasAuthority = true;
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    c.authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  c.path = rest;
  return c;
}

// Copies each view into its own string, so the result does not depend on the lifetime of `url`. An
// absent query or fragment stays absent instead of turning into an empty one.
URLRWAdditions::Components URLRWAdditions::components(std::string_view url) {
  const ComponentViews v = componentViews(url);
  Components c;
  c.scheme = std::string(v.scheme);
  c.authority = std::string(v.authority);
  c.hasAuthority = v.hasAuthority;
  c.path = std::string(v.path);
  if (v.query) c.query = std::string(*v.query);
  if (v.fragment) c.fragment = std::string(*v.fragment);
  return c;
}

std::string URLRWAdditions::Components::text() const {
  std::string out;
  if (!scheme.empty()) {
    out += scheme;
    out += ':';
  }
  if (hasAuthority) {
    out += "//";
    out += authority;
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

// Splits on "&" and "=" before unescaping, so that an escaped "%26" or "%3D" remains part of a key
// or value. When a key occurs twice, the later piece wins.
URLRWAdditions::Parameters URLRWAdditions::percentEncodedStringToDictionary(std::optional<std::string_view> text) {
  Parameters out;
  if (!text || text->empty()) return out;
  for (std::string_view piece : StringRWAdditions::componentsSeparatedByCharacter(*text, '&')) {
    const auto kv = StringRWAdditions::componentsSeparatedByCharacter(piece, '=');
    auto key = StringRWAdditions::stringByRemovingPercentEscapes(kv[0]);
    if (!key) continue;  // escapes that are not UTF-8: the piece is skipped
    // Only the text between the first and second "=" is the value: "c=b=c" stores "b" under "c".
    if (kv.size() >= 2) {
      auto value = StringRWAdditions::stringByRemovingPercentEscapes(kv[1]);
      if (!value) continue;
      out[*key] = std::move(*value);
    } else {
      out[*key] = std::nullopt;
    }
  }
  return out;
}

// Pairs come out in key order. A nullopt value writes the bare key, whereas an empty string writes
// "key=".
std::string URLRWAdditions::dictionaryToEscapedQueryString(const Parameters& parameters) {
  std::string out;
  for (const auto& [key, value] : parameters) {
    if (!out.empty()) out += "&";
    out += StringRWAdditions::stringWithPercentEscape(key);
    if (value) {
      out += '=';
      out += StringRWAdditions::stringWithPercentEscape(*value);
    }
  }
  return out;
}

// Drops the first character of the path and leaves escapes as they are; a path of one character or
// none gives an empty string.
std::string URLRWAdditions::href(std::string_view url) {
  const std::string path = components(url).path;
  return path.size() >= 2 ? path.substr(1) : std::string();
}

// The prefixes are lower case, so only the text's characters are folded. The cast is needed
// because std::tolower is undefined for negative char values.
bool URLRWAdditions::isHttpURL(std::string_view text) {
  auto startsWith = [&](std::string_view prefix) {
    return text.size() > prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char p, char c) { return p == std::tolower(static_cast<unsigned char>(c)); });
  };
  return startsWith("http://") || startsWith("https://");
}

std::string URLRWAdditions::URLByAppendingHashString(std::string_view url, const Parameters& parameters) {
  return withParametersIn(&Components::fragment, url, parameters);
}

std::string URLRWAdditions::URLByAppendingQueryString(std::string_view url, const Parameters& parameters) {
  return withParametersIn(&Components::query, url, parameters);
}

std::optional<std::string> URLRWAdditions::URLByReplacingWithScheme(std::string_view url, std::string_view scheme) {
  const Components c = components(url);
  if (StringRWAdditions::isWhitespace(c.scheme)) return std::string(url);
  const size_t at = url.find(c.scheme);
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url);
  out.replace(at, c.scheme.size(), scheme);
  // Parsing the result again tests the new scheme: "1bad" starts with a digit, is not recognised,
  // and gives nullopt.
  if (components(out).scheme.empty()) return std::nullopt;
  return out;
}

// Unescapes first and then removes at most one leading "/": "/a%20b/c" becomes "a b/c". A path
// that cannot be unescaped gives an empty string, the same as an empty path.
std::string URLRWAdditions::unescapedPath(std::string_view url) {
  auto path = StringRWAdditions::stringByRemovingPercentEscapes(components(url).path);
  if (!path) return {};
  if (!path->empty() && (*path)[0] == '/') path->erase(0, 1);
  return *path;
}

std::optional<std::string> URLRWAdditions::xattrNamed(std::string_view url, std::string_view name) {
  const auto path = filePath(url);
  if (!path) return std::nullopt;
  const std::string attr = attributeName(name);
  // With a null buffer and size 0, getxattr reports the value's size without reading it.
  const ssize_t size = ::getxattr(path->c_str(), attr.c_str(), nullptr, 0);
  if (size < 0) return std::nullopt;
  // The value may change between the two calls. The minimum of 256 bytes leaves room for a short
  // one to grow; if it outgrows the buffer, the second call fails and the result is nullopt.
  std::vector<char> buffer(std::max<size_t>(static_cast<size_t>(size), 256), 0);
  const ssize_t got = ::getxattr(path->c_str(), attr.c_str(), buffer.data(), buffer.size());
  if (got <= 0) return std::nullopt;
  // The text ends at the first NUL, normally the one setXattr() appended. A stored empty text
  // therefore reads back as nullopt, just like a missing attribute.
  const size_t length = std::find(buffer.begin(), buffer.begin() + got, '\0') - buffer.begin();
  if (length == 0) return std::nullopt;
  std::string text(buffer.data(), length);
  if (!plat::Value::isValidUtf8(text)) return std::nullopt;
  return text;
}

int URLRWAdditions::setXattr(std::string_view url, std::string_view text, std::string_view name) {
  const auto path = filePath(url);
  if (!path) {
    // No system call has run at this point, so errno is set by hand to keep the promise made for
    // -1.
    errno = EINVAL;
    return -1;
  }
  std::string bytes(text);
  // The terminator is stored with the value: 300 characters take 301 bytes. The flags value 0 lets
  // setxattr create the attribute or replace an existing one.
  bytes.push_back('\0');
  return ::setxattr(path->c_str(), attributeName(name).c_str(), bytes.data(), bytes.size(), 0);
}

// Collects the query's pairs as they are written, without unescaping, and then settles the
// identifier. A URL that yields no nonzero identifier gives nullptr, whatever other pairs it has.
plat::ValueRef URLRWAdditions::storeSheetQueryDictionary(std::string_view url) {
  if (url.empty()) return nullptr;
  auto dict = plat::Value::dictionary();
  const Components c = components(url);
  int64_t identifier = 0;
  if (c.query) {
    for (std::string_view piece : StringRWAdditions::componentsSeparatedByCharacter(*c.query, '&')) {
      const auto kv = StringRWAdditions::componentsSeparatedByCharacter(piece, '=');
      if (kv.size() < 2) continue;  // a piece without "=" has no pair
      auto value = plat::Value::string(kv[1]);
      if (!value) continue;
      dict->setEntry(kv[0], value);
    }
  }
  if (auto id = dict->entry("id")) identifier = longLongValue(id->str());
  if (identifier == 0) identifier = cleanUrlToStoreId(url);
  if (identifier == 0) return nullptr;
  dict->removeEntry("id");
  dict->setEntry(kStoreItemIdentifierParameter, plat::Value::int64(identifier));
  return dict;
}

// Looks for "/id" and digits, then for "id=" and digits. The second pattern is tried only when the
// first finds no match at all, so "/identity?id=42" gives 0: "/id" matched there with no digits.
int64_t URLRWAdditions::cleanUrlToStoreId(std::string_view url) {
  auto digits = firstCapture(url, "/i", 'd', false);
  if (!digits) digits = firstCapture(url, "id", '=', false);
  return digits ? longLongValue(*digits) : 0;
}

int64_t URLRWAdditions::cleanUrlToStoreTrackId(std::string_view url) {
  auto digits = firstCapture(url, "i", '=', false);
  return digits ? longLongValue(*digits) : 0;
}

// The capture stops at a raw "&" and is unescaped afterwards, so a guid may hold an escaped
// ampersand.
std::optional<std::string> URLRWAdditions::cleanUrlToEpisodeGuid(std::string_view url) {
  auto text = firstCapture(url, "episodeGuid", '=', true);
  if (!text) return std::nullopt;
  return StringRWAdditions::stringByRemovingPercentEscapes(*text);
}

// Turns an asynchronous transfer into a blocking call: the completion handler fills `Wait` and
// signals, and the caller sleeps until `done`.
std::optional<double> URLRWAdditions::lastModifiedDateOfResource(const std::string& url) {
  struct Wait {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    std::optional<std::string> lastModified;
  };
  // Shared ownership keeps the mutex and the condition variable alive while the handler is still
  // leaving them, even if the woken caller has already returned.
  auto wait = std::make_shared<Wait>();
  plat::HttpRequestSpec spec;
  spec.method = "HEAD";
  spec.url = url;
  spec.followRedirects = true;
  spec.timeoutSeconds = 60;
  plat::HttpTransferEvents events;
  events.onComplete = [wait](const plat::HttpCompletion& c) {
    std::lock_guard<std::mutex> hold(wait->lock);
    if (c.status.ok() && c.head) wait->lastModified = c.head->field("Last-Modified");
    wait->done = true;
    wait->cv.notify_all();
  };
  // The handler only records the field and wakes the caller: run it where it arrives.
  auto transfer = plat::HttpTransfer::start(plat::HttpSession::shared(), std::move(spec),
                                            [](std::function<void()> f) { f(); }, std::move(events));
  if (!transfer.ok()) return std::nullopt;
  std::optional<std::string> field;
  {
    std::unique_lock<std::mutex> hold(wait->lock);
    // The predicate covers spurious wakeups and a completion that arrives before the wait begins.
    wait->cv.wait(hold, [&] { return wait->done; });
    field = wait->lastModified;
  }
  if (!field) return std::nullopt;
  // Each thread builds its own formatter once and reuses it. The fixed locale and zone make the
  // English day and month names parse the same way whatever the user's settings.
  thread_local auto formatter =
      plat::locale::DateFormatter::withPattern("EEE',' dd MMM yyyy HH':'mm':'ss 'GMT'", "en_US", "GMT");
  if (!formatter.ok()) return std::nullopt;
  return (*formatter)->parse(*field);
}
