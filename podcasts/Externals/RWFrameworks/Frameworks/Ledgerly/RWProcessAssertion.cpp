/*
 * Holds a process assertion and, where there is an application object, a background task for the
 * lifetime of one object. If either expires, its callback reaches expireBackgroundTask(), which
 * runs the owner's block. The current assertion is read and swapped on queue_; the destructor
 * touches it directly because no owner is left by then.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWProcessAssertion.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "platform/app/Application.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/HBSProcessAssertion_RW.h"

namespace {

// The atomic increment gives concurrent callers different numbers, starting at 1.
uint64_t nextIdentifier() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

}  // namespace

// Setup happens here and not in the constructor because weak_from_this() works only once a
// shared_ptr owns the object.
std::shared_ptr<RWProcessAssertion> RWProcessAssertion::create(std::function<void()> expirationBlock,
                                                               const std::string& debugDescription) {
  std::shared_ptr<RWProcessAssertion> self(new RWProcessAssertion(std::move(expirationBlock), debugDescription));
  self->setBkProcessAssertion(
      std::make_shared<HBSProcessAssertion_RW>(getpid(), kFlags, kReason, self->name_, [](bool) {}));
  if (auto* app = plat::app::Application::shared()) {
    // A strong capture could keep the object alive through its own background task, which is ended
    // only in the destructor.
    std::weak_ptr<RWProcessAssertion> weak = self;
    self->expirationObserver_ = app->beginBackgroundTask(self->name_, [weak] {
      if (auto strong = weak.lock()) strong->expireBackgroundTask();
    });
  }
  return self;
}

// The name joins prefix, program and description: "sync" in a program called "app" gives
// "com.zarvo.ledgerly-app-sync". An empty description adds no trailing dash.
RWProcessAssertion::RWProcessAssertion(std::function<void()> expirationBlock, const std::string& debugDescription)
    : identifier_(nextIdentifier()),
      expirationBlock_(std::move(expirationBlock)),
      name_(std::string("com.zarvo.ledgerly-") + program_invocation_short_name +
            (debugDescription.empty() ? "" : "-" + debugDescription)),
      queue_(plat::SerialQueue::create("com.zarvo.RWProcessAssertion")) {}

RWProcessAssertion::~RWProcessAssertion() {
  if (expirationObserver_)
    if (auto* app = plat::app::Application::shared()) app->endBackgroundTask(expirationObserver_);
  if (bkProcessAssertion_) {
    // Cleared first so that this deliberate release is not reported as an expiration.
    bkProcessAssertion_->setInvalidationHandler(nullptr);
    bkProcessAssertion_->invalidate();
  }
}

std::string RWProcessAssertion::description() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "<RWProcessAssertion:%p>", static_cast<const void*>(this));
  return std::string(buf) + ", assertionID = " + std::to_string(identifier_);
}

std::shared_ptr<HBSProcessAssertion_RW> RWProcessAssertion::bkProcessAssertion() const {
  std::shared_ptr<HBSProcessAssertion_RW> out;
  queue_->sync([&] { out = bkProcessAssertion_; });
  return out;
}

void RWProcessAssertion::setBkProcessAssertion(std::shared_ptr<HBSProcessAssertion_RW> assertion) {
  queue_->sync([&] { onQueueSetBkProcessAssertion(std::move(assertion)); });
}

// Must run on queue_. The old assertion loses its handler before the new one is stored, so its
// later invalidation cannot trigger the expiration block.
void RWProcessAssertion::onQueueSetBkProcessAssertion(std::shared_ptr<HBSProcessAssertion_RW> assertion) {
  // Setting the same object again must stop here, or it would be invalidated below while still in
  // use.
  if (assertion == bkProcessAssertion_) return;
  auto old = std::move(bkProcessAssertion_);
  if (old) old->setInvalidationHandler(nullptr);
  bkProcessAssertion_ = std::move(assertion);
  if (bkProcessAssertion_) {
    std::weak_ptr<RWProcessAssertion> weak = weak_from_this();
    bkProcessAssertion_->setInvalidationHandler([weak] {
      if (auto strong = weak.lock()) strong->expireBackgroundTask();
    });
  }
  // The old assertion stays valid for another 500 ms so that it overlaps with its replacement; the
  // lambda's copy keeps it alive until then.
  if (old)
    plat::SerialQueue::main()->after(std::chrono::milliseconds(500), [old] { old->invalidate(); });
}

void RWProcessAssertion::expireBackgroundTask() {
  bool held = false;
  // Only the check runs on the queue. The block runs after it, so it can call bkProcessAssertion()
  // or the setter, which wait on the same queue. With no assertion held, the expiration is
  // ignored.
  queue_->sync([&] { held = bkProcessAssertion_ != nullptr; });
  if (held && expirationBlock_) expirationBlock_();
}
