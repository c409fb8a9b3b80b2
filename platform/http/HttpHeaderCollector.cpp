#include "platform/http/HttpHeaderCollector.h"

#include <strings.h>

#include <array>
#include <cctype>

namespace plat {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The characters a field name may hold, looked up once per character.
constexpr std::array<bool, 256> kTokenChars = [] {
  std::array<bool, 256> t{};
  for (int c = 33; c < 127; ++c) t[c] = true;
  for (char c : {':', '(', ')', '"', ',', ';', '\\'}) t[static_cast<unsigned char>(c)] = false;
  return t;
}();

bool isToken(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!kTokenChars[c]) return false;
  }
  return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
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
  if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
    // "HTTP/x[.y] NNN reason"
    status_ = 0;
    complete_ = false;
    fields_.clear();
    bytes_ = 0;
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
  std::string_view body = trim(line);
  if (body.empty()) {
    if (status_ != 0) complete_ = true;
    return;
  }
  if (complete_ || status_ == 0 || fields_.size() >= kMaxFields || bytes_ + line.size() > kMaxBytes) {
    ++malformed_;
    return;
  }
  bytes_ += line.size();
  if (line.front() == ' ' || line.front() == '\t') {
    if (fields_.empty()) {
      ++malformed_;
      return;
    }
    std::string& value = fields_.back().value;
    if (!value.empty()) value += ' ';
    value += body;
    return;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
    ++malformed_;
    return;
  }
  // A response has a handful of fields: one allocation instead of a
  // growth step at the first, second and fourth.
  if (fields_.capacity() == 0) fields_.reserve(8);
  HttpHeaderField& field = fields_.emplace_back();
  field.name.assign(line.data(), colon);
  field.value.assign(trim(line.substr(colon + 1)));
}

}  // namespace plat
