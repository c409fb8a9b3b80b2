// plat::markup::BootScriptLoader: fetches a boot script, which is code from
// outside, so only from places the application trusts: a file inside the
// bundle's Resources, https (TLS verified, no redirects), or http to
// 127.0.0.1 (tests). At most kMaxBytes; anything else fails. The URL is
// logged without its user or query.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/status/StatusOr.h"

namespace plat {
class HttpTransfer;
}

namespace plat::markup {

class BootScriptLoader {
 public:
  static constexpr size_t kMaxBytes = 1u << 20;
  static constexpr double kTimeoutSeconds = 30;

  struct Allowed {
    bool local = false;     // a file: its path
    std::string location;   // the path, or the URL to fetch
    std::string loggable;   // scheme, host, port and path only
  };
  // Whether the URL may be loaded from, given the bundle's Resources folder.
  static StatusOr<Allowed> check(const std::string& url, const std::string& resourcesPath);

  using Completion = std::function<void(StatusOr<std::string> source)>;
  // Main thread; the completion runs there, once, unless the loader was
  // dropped first.
  static std::shared_ptr<BootScriptLoader> load(const std::string& url, const std::string& resourcesPath,
                                                Completion completion);
  ~BootScriptLoader();

 private:
  BootScriptLoader() = default;
  std::unique_ptr<HttpTransfer> transfer_;
};

}  // namespace plat::markup
