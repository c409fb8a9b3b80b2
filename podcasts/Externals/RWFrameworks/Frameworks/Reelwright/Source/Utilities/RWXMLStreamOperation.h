// RWXMLStreamOperation: downloads a URL and pushes the bytes into an XML event
// reader as they arrive, so a document is parsed while it downloads and is
// never held whole.
//
// The download runs on the process's HTTP session (the reactor's I/O
// thread); every chunk, and so every delegate event, is handled on the
// operation's own serial queue. A failed download ends the document early:
// the reader reports the truncated document's error through the delegate,
// which is how the caller learns of the failure; a download that goes
// kRequestTimeout seconds without a byte fails so. The completion block runs
// on the same queue after the parse has ended. Cancellation is not offered.
//
//   auto op = RWXMLStreamOperation::operationWithURL(url, delegate);
//   op->setCompletionBlock([] { ... });
//   op->start();
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace plat {
class HttpTransfer;
class SerialQueue;
namespace xml {
class SaxDelegate;
class SaxReader;
}  // namespace xml
}  // namespace plat

class RWXMLStreamOperation : public std::enable_shared_from_this<RWXMLStreamOperation> {
 public:
  // The URL loading's default request time-out, in seconds without a byte.
  static constexpr double kRequestTimeout = 60;

  // The delegate must outlive the operation's run.
  static std::shared_ptr<RWXMLStreamOperation> operationWithURL(std::string url, plat::xml::SaxDelegate& delegate);
  ~RWXMLStreamOperation();

  void setCompletionBlock(std::function<void()> block) { completion_ = std::move(block); }
  void start();

  bool isConcurrent() const { return true; }
  bool isExecuting() const { return executing_; }
  bool isFinished() const { return finished_; }
  bool isCancelled() const { return false; }
  const std::string& url() const { return url_; }

 private:
  RWXMLStreamOperation(std::string url, plat::xml::SaxDelegate& delegate);
  void finish();
  void armIdleTimer(std::chrono::nanoseconds after);

  std::string url_;
  std::shared_ptr<plat::SerialQueue> queue_;
  std::unique_ptr<plat::xml::SaxReader> reader_;
  std::unique_ptr<plat::HttpTransfer> urlConnection_;
  std::function<void()> completion_;
  std::atomic<bool> executing_{false};
  std::atomic<bool> finished_{false};
  bool finishedDownloadingData_ = false;
  // When the last byte (or the start) was seen, on plat::Clock.
  std::chrono::nanoseconds lastActivity_{0};
};
