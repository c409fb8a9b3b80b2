#include "platform/http/HttpHeaderCollector.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace plat {
namespace {

// The characters a field name may hold, looked up once per character.
constexpr std::array<bool, 256> kTokenChars = [] {
  std::array<bool, 256> t{};
  for (int c = 33; c < 127; ++c) t[c] = true;
  for (char c : {':', '(', ')', '"', ',', ';', '\\'}) t[static_cast<unsigned char>(c)] = false;
  return t;
}();

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The list's members other than "identity": "gzip, deflate" has two.
size_t codingsIn(std::string_view list) {
  size_t n = 0;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (!item.empty() && !equalsIgnoringCase(item, "identity")) ++n;
  }
  return n;
}

}  // namespace

std::optional<std::string> findHttpHeaderField(const std::vector<HttpHeaderField>& fields, std::string_view name) {
  for (const HttpHeaderField& f : fields) {
    if (equalsIgnoringCase(f.name, name)) return f.value;
  }
  return std::nullopt;
}

std::optional<std::string> HttpHeaderCollector::field(std::string_view name) const {
  return findHttpHeaderField(fields_, name);
}

void HttpHeaderCollector::addLine(std::string_view line) {
  const char* p = line.data();
  if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
    // "HTTP/x[.y] NNN reason"
    status_ = 0;
    complete_ = false;
    fields_.clear();
    seen_ = 0;
    bytes_ = 0;
    codings_ = 0;
    size_t sp = line.find(' ');
    if (sp == std::string_view::npos || sp + 4 > line.size()) {
      ++malformed_;
      return;
    }
    long code = 0;
    for (size_t i = sp + 1; i < sp + 4; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(line[i]))) {
        ++malformed_;
        return;
      }
      code = code * 10 + (line[i] - '0');
    }
    status_ = code;
    return;
  }
  // The line without its end and white space around it: [begin, end).
  size_t end = line.size();
  while (end > 0 && (p[end - 1] == ' ' || p[end - 1] == '\t' || p[end - 1] == '\r' || p[end - 1] == '\n')) --end;
  size_t begin = 0;
  while (begin < end && (p[begin] == ' ' || p[begin] == '\t')) ++begin;
  if (begin == end) {
    if (status_ != 0) complete_ = true;
    return;
  }
  if (complete_ || status_ == 0 || seen_ >= kMaxFields || bytes_ + line.size() > kMaxBytes) {
    ++malformed_;
    return;
  }
  bytes_ += line.size();
  const bool keep = keepsFields_ || status_ == 401 || status_ == 407;
  if (begin > 0) {
    // Starts with white space: a continuation.
    if (keep ? fields_.empty() : seen_ == 0) {
      ++malformed_;
      return;
    }
    if (!keep) return;
    std::string& value = fields_.back().value;
    if (!value.empty()) value += ' ';
    value.append(p + begin, end - begin);
    return;
  }
  // The name runs to the first character outside a token; a colon must
  // end it (a colon is no token character, so it is the line's first).
  size_t colon = 0;
  while (colon < end && kTokenChars[static_cast<unsigned char>(p[colon])]) ++colon;
  if (colon == 0 || colon == end || p[colon] != ':') {
    ++malformed_;
    return;
  }
  ++seen_;
  size_t value = colon + 1;
  while (value < end && (p[value] == ' ' || p[value] == '\t')) ++value;
  if (equalsIgnoringCase(std::string_view(p, colon), "content-encoding"))
    codings_ = static_cast<uint16_t>(std::min<size_t>(codings_ + codingsIn(std::string_view(p + value, end - value)),
                                                      UINT16_MAX));
  if (!keep) return;
  // A response has a handful of fields: one allocation instead of a
  // growth step at the first, second and fourth.
  if (fields_.capacity() == 0) fields_.reserve(8);
  HttpHeaderField& field = fields_.emplace_back();
  field.name.assign(p, colon);
  field.value.assign(p + value, end - value);
}

}  // namespace plat
