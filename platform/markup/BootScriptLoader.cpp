/*
 * Decides whether a boot URL may be used, then delivers the script's text or an error through one
 * completion. load() runs check() first and branches on its answer: a bundle file is read at once,
 * while another allowed URL goes through an HTTP transfer whose callbacks share one Fetch record.
 * Both branches hold the size to kMaxBytes and end in the finish closure, which queues the
 * completion on the main thread.
 */
#include "platform/markup/BootScriptLoader.h"

#include <curl/curl.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/dispatch/SerialQueue.h"
#include "platform/http/HttpSession.h"
#include "platform/http/HttpTransfer.h"
#include "platform/syslog/Syslog.h"

namespace plat::markup {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* s = nullptr;
  if (curl_url_get(u, which, &s, flags) != CURLUE_OK || !s) return {};
  std::string out(s);
  curl_free(s);
  return out;
}

// Compares whole path components: for the folder /app/Res, /app/Res/a.js is inside,
// /app/Resold/a.js differs at "Resold", and /app/Res itself has nothing left over and is refused.
bool insideFolder(const std::filesystem::path& file, const std::filesystem::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f)
    if (f == file.end() || *f != *d) return false;
  return f != file.end();
}

}  // namespace

StatusOr<BootScriptLoader::Allowed> BootScriptLoader::check(const std::string& url, const std::string& resourcesPath) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  // The flag lets an unknown scheme parse, so it reaches the refusal at the end of this method
  // instead of counting as malformed.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return invalidArgumentError("a boot URL that does not parse");
  const std::string scheme = part(u.get(), CURLUPART_SCHEME);
  const std::string host = part(u.get(), CURLUPART_HOST);
  const std::string port = part(u.get(), CURLUPART_PORT);
  const std::string path = part(u.get(), CURLUPART_PATH);
  Allowed a;
  a.loggable = scheme + "://" + host + (port.empty() ? "" : ":" + port) + path;
  if (scheme == "file") {
    if (!host.empty() && host != "localhost") return permissionDeniedError("a boot file on another host: " + a.loggable);
    std::error_code ec;
    // The path is decoded, then links and dots are resolved, so the folder test sees the real
    // location; the folder is resolved the same way, or paths to one place could differ.
    const std::filesystem::path file =
        std::filesystem::canonical(part(u.get(), CURLUPART_PATH, CURLU_URLDECODE), ec);
    if (ec) return notFoundError("no boot file " + a.loggable);
    const std::filesystem::path folder = std::filesystem::canonical(resourcesPath, ec);
    if (ec || !insideFolder(file, folder)) return permissionDeniedError("a boot file outside the bundle: " + a.loggable);
    if (!std::filesystem::is_regular_file(file, ec)) return permissionDeniedError("not a file: " + a.loggable);
    a.local = true;
    a.location = file.string();
    return a;
  }
  if (scheme == "https" || (scheme == "http" && host == "127.0.0.1")) {
    // The fetched URL comes from the same parse that was judged; unlike loggable, it keeps any
    // user and query.
    a.location = part(u.get(), CURLUPART_URL);
    return a;
  }
  return permissionDeniedError("a boot URL from an untrusted place: " + a.loggable);
}

std::shared_ptr<BootScriptLoader> BootScriptLoader::load(const std::string& url, const std::string& resourcesPath,
                                                         Completion completion) {
  std::shared_ptr<BootScriptLoader> loader(new BootScriptLoader());
  // Copies share one completion, which is moved out and nulled at the first call, so a second
  // result is dropped. Queuing it lets load() return the loader before the completion runs.
  auto finish = [completion = std::make_shared<Completion>(std::move(completion))](StatusOr<std::string> r) {
    if (!*completion) return;
    Completion c = std::move(*completion);
    *completion = nullptr;
    SerialQueue::main()->async([c = std::move(c), r = std::move(r)]() mutable { c(std::move(r)); });
  };
  StatusOr<Allowed> allowed = check(url, resourcesPath);
  if (!allowed.ok()) {
    syslog::write(syslog::kError, "markup: " + allowed.status().message());
    finish(allowed.status());
    return loader;
  }
  syslog::write(syslog::kNotice, "markup: boot script from " + allowed->loggable);
  if (allowed->local) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(allowed->location, ec);
    if (ec || size > kMaxBytes) {
      finish(resourceExhaustedError("a boot script of more than 1 MiB, or unreadable"));
      return loader;
    }
    std::ifstream in(allowed->location, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) {
      finish(dataLossError("the boot script could not be read"));
      return loader;
    }
    std::string source = text.str();
    // The file may have grown since its size was taken. Exactly 1048576 bytes still pass.
    if (source.size() > kMaxBytes) {
      finish(resourceExhaustedError("a boot script of more than 1 MiB"));
      return loader;
    }
    finish(std::move(source));
    return loader;
  }
  HttpRequestSpec spec;
  spec.url = allowed->location;
  spec.timeoutSeconds = kTimeoutSeconds;
  spec.keepResponseFields = false;
  struct Fetch {
    long status = 0;
    std::string body;
    bool tooLarge = false;
  };
  auto fetch = std::make_shared<Fetch>();
  // A strong reference would let the callbacks keep alive the loader that owns their transfer.
  std::weak_ptr<BootScriptLoader> weak = loader;
  HttpTransferEvents events;
  events.onHead = [fetch](const HttpResponseHead& head) { fetch->status = head.status; };
  events.onData = [fetch, weak, finish](std::string_view chunk) {
    if (fetch->tooLarge) return;
    // With 1000000 bytes held, a chunk of 50000 makes 1050000, over 1048576, and is not appended.
    // The flag goes up before the cancel, so a completion that follows from it cannot report a
    // different error.
    if (fetch->body.size() + chunk.size() > kMaxBytes) {
      fetch->tooLarge = true;
      if (auto l = weak.lock(); l && l->transfer_) l->transfer_->cancel();
      finish(resourceExhaustedError("a boot script of more than 1 MiB"));
      return;
    }
    fetch->body.append(chunk);
  };
  events.onComplete = [fetch, finish](HttpCompletion& c) {
    if (fetch->tooLarge) return;
    // Checked before the HTTP status, which is still 0 if no head came.
    if (!c.status.ok()) return finish(unavailableError("the boot script did not load: " + c.status.message()));
    if (fetch->status != 200)
      return finish(notFoundError("the boot script's server answered " + std::to_string(fetch->status)));
    finish(std::move(fetch->body));
  };
  // The callbacks are queued on the main thread, where load() runs, so Fetch needs no lock and
  // transfer_ is assigned before the first of them.
  auto started = HttpTransfer::start(HttpSession::shared(), std::move(spec),
                                     [](std::function<void()> f) { SerialQueue::main()->async(std::move(f)); },
                                     std::move(events));
  if (!started.ok()) {
    finish(started.status());
    return loader;
  }
  loader->transfer_ = std::move(*started);
  return loader;
}

// Defined here because the header only forward-declares HttpTransfer, which unique_ptr needs
// complete to delete.
BootScriptLoader::~BootScriptLoader() = default;

}  // namespace plat::markup
