/*
 * Builds query text in layers: appending() places what encode() joins, and encode() escapes each
 * value through percentEncode().
 */
#include "platform/store/StoreQuery.h"

namespace plat {

std::string StoreQuery::percentEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that bytes from 0x80 up index the table correctly: 0xE9 gives 14 and 9, written
  // "%E9".
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string StoreQuery::encode(const Pairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += key;
    out.push_back('=');
    out += percentEncode(value);
  }
  return out;
}

std::string StoreQuery::appending(std::string_view url, const Pairs& pairs) {
  if (pairs.empty()) return std::string(url);
  const size_t hash = url.find('#');
  std::string_view head = url.substr(0, hash);
  std::string_view fragment = hash == std::string_view::npos ? std::string_view() : url.substr(hash);
  std::string out(head);
  // "x" gains "?", "x?a=1" gains "&", and a head already ending in either gains nothing.
  if (head.find('?') == std::string_view::npos) out.push_back('?');
  else if (out.back() != '?' && out.back() != '&') out.push_back('&');
  out += encode(pairs);
  out += fragment;
  return out;
}

}  // namespace plat
