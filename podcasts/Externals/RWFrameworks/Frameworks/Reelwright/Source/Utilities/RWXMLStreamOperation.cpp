/*
 * Feeds a download into an XML reader chunk by chunk, with the work done on one serial queue, so
 * the parse state needs no lock. start() queues the transfer and an idle timer; the end of the
 * transfer, a failed start and the timer lead to finish(), which closes the document and runs the
 * completion block. The block must be set before start().
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWXMLStreamOperation.h"

#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/http/HttpSession.h"
#include "platform/http/HttpTransfer.h"
#include "platform/xml/SaxReader.h"

namespace {
constexpr auto kIdleLimit = std::chrono::duration_cast<std::chrono::nanoseconds>(
    std::chrono::duration<double>(RWXMLStreamOperation::kRequestTimeout));
}  // namespace

std::shared_ptr<RWXMLStreamOperation> RWXMLStreamOperation::operationWithURL(std::string url,
                                                                           plat::xml::SaxDelegate& delegate) {
  return std::shared_ptr<RWXMLStreamOperation>(new RWXMLStreamOperation(std::move(url), delegate));
}

RWXMLStreamOperation::RWXMLStreamOperation(std::string url, plat::xml::SaxDelegate& delegate)
    : url_(std::move(url)),
      queue_(plat::SerialQueue::create("com.zarvo.podcasts.xmlstream")),
      reader_(std::make_unique<plat::xml::SaxReader>(delegate)) {}

RWXMLStreamOperation::~RWXMLStreamOperation() = default;

void RWXMLStreamOperation::start() {
  executing_ = true;
  // The queued work and the handlers hold the operation, so the caller may drop its own reference
  // after start().
  auto self = shared_from_this();
  queue_->async([self] {
    plat::HttpRequestSpec spec;
    spec.url = self->url_;
    spec.followRedirects = true;
    plat::HttpTransferEvents events;
    events.onData = [self](std::string_view chunk) {
      // Chunks already queued when the idle timer ended the parse must not reach a finished
      // reader.
      if (self->finishedDownloadingData_) return;
      self->lastActivity_ = plat::Clock::now().time_since_epoch();
      (void)self->reader_->push(chunk);
    };
    events.onComplete = [self](const plat::HttpCompletion&) { self->finish(); };
    // Held weakly, so the transfer does not keep the queue alive; work that arrives after the
    // queue is gone is dropped.
    std::weak_ptr<plat::SerialQueue> weakQueue = self->queue_;
    auto transfer = plat::HttpTransfer::start(plat::HttpSession::shared(), std::move(spec),
                                              [weakQueue](std::function<void()> f) {
                                                if (auto q = weakQueue.lock()) q->async(std::move(f));
                                              },
                                              std::move(events));
    if (!transfer.ok()) {
      self->finish();  // nothing was read: the reader reports an empty document
      return;
    }
    self->urlConnection_ = std::move(*transfer);
    self->lastActivity_ = plat::Clock::now().time_since_epoch();
    self->armIdleTimer(kIdleLimit);
  });
}

// A server that stops sending would otherwise hold the parse open for good,
// and the completion would never run.
void RWXMLStreamOperation::armIdleTimer(std::chrono::nanoseconds after) {
  queue_->after(after, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->finishedDownloadingData_) return;
    const auto idle = plat::Clock::now().time_since_epoch() - self->lastActivity_;
    // A chunk only records its time, and the timer makes up the difference: last byte at 40 s,
    // timer at 60 s, idle 20 s, so it is armed again for 40 s and fires at 100 s.
    if (idle < kIdleLimit) return self->armIdleTimer(kIdleLimit - idle);
    self->urlConnection_.reset();
    self->finish();
  });
}

void RWXMLStreamOperation::finish() {
  // The timer and the transfer's own completion can both get here; the first one wins, so the
  // completion block runs once.
  if (finishedDownloadingData_) return;
  finishedDownloadingData_ = true;
  (void)reader_->finish();
  executing_ = false;
  finished_ = true;
  auto self = shared_from_this();
  if (completion_) completion_();
  // The transfer is let go after its own completion event has returned.
  queue_->async([self] { self->urlConnection_.reset(); });
}
