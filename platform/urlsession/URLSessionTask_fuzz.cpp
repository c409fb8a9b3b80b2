// Feeds arbitrary bytes as a server's challenge and redirect fields: the
// first line as a "WWW-Authenticate" value, the second as a "Location" value
// resolved against a URL; the rest as a URL to redact.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/urlsession/URLSessionTask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto line = [&] {
    size_t end = text.find('\n');
    std::string_view out = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return std::string(out);
  };
  const std::string authenticate = line();
  for (auto* read : {&plat::URLSessionTask::basicRealm, &plat::URLSessionTask::digestRealm})
    if (auto realm = read(authenticate); realm && realm->size() > authenticate.size()) std::abort();
  const std::string location = line();
  (void)plat::URLSessionTask::resolvedLocation("https://example.org/a/b?c=d", location);
  const std::string redacted = plat::URLSessionTask::redactedURL(text);
  if (redacted.size() > text.size() + 1) std::abort();
  return 0;
}
