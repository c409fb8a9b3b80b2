// GXBundleLocationProviderContext: what the location client library's
// callbacks hold instead of a bundle location provider, so that events
// arriving after the provider is gone are dropped.
//
// Shared between the provider and every callback in flight; it keeps the
// provider's silo alive, never the provider. The provider invalidates it
// (in its silo) before it goes; an event that reaches the silo afterwards
// finds it invalid.
//
//   auto context = std::make_shared<GXBundleLocationProviderContext>(provider, silo);
//   silo->async([context] { if (context->isValid()) context->provider()->handle(...); });
#pragma once

#include <atomic>
#include <memory>

class GXBundleLocationProvider;
class GXSilo;

class GXBundleLocationProviderContext {
 public:
  GXBundleLocationProviderContext(GXBundleLocationProvider* provider, std::shared_ptr<GXSilo> silo)
      : fProvider(provider), fSilo(std::move(silo)) {}
  bool isValid() const { return fProvider.load() != nullptr; }
  GXBundleLocationProvider* provider() const { return fProvider.load(); }
  const std::shared_ptr<GXSilo>& silo() const { return fSilo; }
  void invalidate() { fProvider.store(nullptr); }

 private:
  std::atomic<GXBundleLocationProvider*> fProvider;
  std::shared_ptr<GXSilo> fSilo;
};
