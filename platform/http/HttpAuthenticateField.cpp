/*
 * Reads an authentication field in two steps: the first word picks the method, then a search
 * through the rest finds the realm. The search runs on a lowercased copy while the value is cut
 * from the original text, so its case survives. Lowercasing keeps the length, so a position found
 * in one holds in the other.
 */
#include "platform/http/HttpAuthenticateField.h"

#include <cctype>

#include "platform/http/HttpTransfer.h"

namespace plat {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

HttpAuthenticateField HttpAuthenticateField::parse(std::string_view f) {
  HttpAuthenticateField out;
  size_t at = 0;
  while (at < f.size() && isSpace(f[at])) ++at;
  size_t end = at;
  while (end < f.size() && !isSpace(f[end]) && f[end] != ',') ++end;
  const std::string scheme = lower(f.substr(at, end - at));
  out.method = scheme == "basic"       ? HttpAuthChallenge::kMethodHttpBasic
               : scheme == "digest"    ? HttpAuthChallenge::kMethodHttpDigest
               : scheme == "negotiate" ? HttpAuthChallenge::kMethodNegotiate
               : scheme == "ntlm"      ? HttpAuthChallenge::kMethodNtlm
                                       : HttpAuthChallenge::kMethodDefault;
  // The first realm parameter (the name starts the text or follows a space or
  // a comma; parameter names are case-insensitive).
  const std::string lowered = lower(f);
  // Starting at end keeps the scheme out of the search: when the field is just "realm=", the
  // scheme takes all six characters and no realm is found.
  for (size_t p = lowered.find("realm=", end); p != std::string::npos; p = lowered.find("realm=", p + 1)) {
    if (p == 0 || (!isSpace(f[p - 1]) && f[p - 1] != ',')) continue;
    size_t begin = p + 6;
    std::string_view value;
    if (begin < f.size() && f[begin] == '"') {
      const size_t close = f.find('"', begin + 1);
      // For Basic realm="files", begin is 12 and close 18, so five characters are taken; without a
      // closing quote the value runs to the end.
      value = f.substr(begin + 1, close == std::string_view::npos ? std::string_view::npos : close - begin - 1);
    } else {
      size_t stop = begin;
      while (stop < f.size() && !isSpace(f[stop]) && f[stop] != ',') ++stop;
      value = f.substr(begin, stop - begin);
    }
    out.realm = std::string(value.substr(0, kMaxRealm));
    break;
  }
  return out;
}

}  // namespace plat
