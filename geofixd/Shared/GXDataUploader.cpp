#include "geofixd/Shared/GXDataUploader.h"

#include <condition_variable>
#include <mutex>

#include "geofixd/Shared/GXLogInterface.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/http/HttpSession.h"
#include "platform/http/HttpTransfer.h"

void GXDataUploader::uploadSynchronously(const char* url, const void* data, size_t length) {
  // The transfer's events run on one queue of the uploader's, never on the
  // waiting thread, so any caller's queue may block here.
  static const std::shared_ptr<plat::SerialQueue>& queue = *new std::shared_ptr<plat::SerialQueue>(
      plat::SerialQueue::create("GXDataUploader"));
  plat::HttpRequestSpec spec;
  spec.method = "POST";
  spec.url = url ? url : "";
  spec.body = std::string(static_cast<const char*>(data), data ? length : 0);
  spec.timeoutSeconds = kDefaultTimeout;

  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool answered = false;
  plat::HttpTransferEvents events;
  events.onComplete = [&](const plat::HttpCompletion& c) {
    std::lock_guard<std::mutex> lock(mutex);
    answered = c.status.ok() && c.head.has_value();
    finished = true;
    done.notify_all();
  };
  auto transfer = plat::HttpTransfer::start(plat::HttpSession::shared(), spec,
                                            [](std::function<void()> f) { queue->async(std::move(f)); }, events);
  if (transfer.ok()) {
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return finished; });
  }
  if (!transfer.ok() || !answered) GXLOG_ERROR("Could not upload data\n");
  // Destroyed from the uploader's queue, where its events ran.
  if (transfer.ok()) queue->sync([&] { transfer->reset(); });
}
