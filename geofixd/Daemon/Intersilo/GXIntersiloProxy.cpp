/*
 * Links the two ends of a pair and supplies the checks behind async() and syncget(). Such a call
 * first passes infoFor(), which checks the operation against what this end presents; then its
 * arguments are prepared, using this end's own delegate; then target() reads the destination from
 * the peer. Each end therefore stores where calls made on the other end arrive. A caller must be
 * registered before it makes a call that carries a reply.
 */
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"

#include <cstdio>

#include "geofixd/Daemon/Intersilo/GXIntersiloAssert.h"

std::shared_ptr<GXIntersiloProxy> GXIntersiloProxy::proxyForRecipientObject(const DelegatePtr& recipient,
                                                                           const std::shared_ptr<GXSilo>& silo,
                                                                           InterfacePtr inboundInterface,
                                                                           InterfacePtr outboundInterface) {
  GXASSERT_AT(inboundInterface != nullptr, 50);
  GXASSERT_AT(outboundInterface != nullptr, 54);
  // Recipient's end: delegate R in S, receives IN, presents OUT.
  std::shared_ptr<GXIntersiloProxy> recipientEnd(new GXIntersiloProxy(inboundInterface, outboundInterface));
  recipientEnd->delegate_ = recipient;
  recipientEnd->delegateSilo_ = silo;
  // Marks this end as taken, so registerDelegate() can succeed only on the caller's end.
  recipientEnd->delegateRegistered_ = true;
  // Caller's end: receives OUT (once a delegate is registered), presents IN,
  // and owns the recipient's end.
  std::shared_ptr<GXIntersiloProxy> callerEnd(new GXIntersiloProxy(outboundInterface, inboundInterface));
  // Only the caller's end holds a strong reference to its peer. A strong one in both directions
  // would be a cycle, and neither end would be freed.
  callerEnd->peer_ = recipientEnd;
  callerEnd->asymStrongPeer_ = recipientEnd;
  recipientEnd->peer_ = callerEnd;
  return callerEnd;
}

GXIntersiloProxy::GXIntersiloProxy(InterfacePtr delegateInterface, InterfacePtr proxiedInterface)
    : delegateInterface_(std::move(delegateInterface)), proxiedInterface_(std::move(proxiedInterface)) {}

GXIntersiloProxy::~GXIntersiloProxy() = default;

void GXIntersiloProxy::registerDelegate(const DelegatePtr& delegate, const std::shared_ptr<GXSilo>& silo) {
  // The flag is tested rather than the pointer, so an end whose delegate has since died still
  // cannot take a new one.
  GXASSERT_AT(!delegateRegistered_, 237);
  delegate_ = delegate;
  delegateSilo_ = silo;
  delegateRegistered_ = true;
}

void GXIntersiloProxy::setOpaqueTag(uint64_t tag) {
  // Zero means unset, so setting 0 leaves the tag open for a later call.
  GXASSERT_AT(opaqueTag_ == 0, 255);
  opaqueTag_ = tag;
}

bool GXIntersiloProxy::conformsToProtocol(const GXIntersiloProtocol& protocol) const {
  return proxiedInterface_->conformsToProtocol(protocol);
}

const GXIntersiloInterfaceSelectorInfo* GXIntersiloProxy::methodSignatureForSelector(
    const GXIntersiloProtocol::Selector& sel) const {
  return proxiedInterface_->getInfoForSelector(sel);
}

std::string GXIntersiloProxy::description() const {
  // Describes where calls on this end go, hence the peer's silo and tag. With the peer gone it
  // reads "(null)" and 0.
  std::shared_ptr<GXIntersiloProxy> p = peer_.lock();
  std::string silo = "(null)";
  unsigned long tag = 0;
  if (p) {
    if (std::shared_ptr<GXSilo> s = p->delegateSilo()) silo = s->identifier();
    tag = static_cast<unsigned long>(p->opaqueTag_);
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lu", tag);
  return "<GXIntersiloProxy: peer silo:" + silo + ", peer tag:" + buf + ">";
}

const GXIntersiloInterfaceSelectorInfo& GXIntersiloProxy::infoFor(const GXIntersiloProtocol::Selector& sel,
                                                                  bool synchronous) const {
  // Threads may overwrite each other's cached entry. That costs only a map lookup, because the
  // selector is compared again before use and proxiedInterface_ keeps every info alive.
  const GXIntersiloInterfaceSelectorInfo* info = last_.load(std::memory_order_acquire);
  if (!info || !(info->sel() == sel)) {
    info = proxiedInterface_->getInfoForSelector(sel);
    if (info) last_.store(info, std::memory_order_release);
  }
  if (!info) {
    // An operation the proxy does not understand: a programming error.
    GXLOG_ERROR("%s: %s does not hold this operation\n", description().c_str(),
                proxiedInterface_->protocol().name().c_str());
    GXASSERT(false);
  }
  if (info->isSynchronous() != synchronous) {
    GXLOG_ERROR("%s: %s is %s; call it with %s\n", description().c_str(), info->str().c_str(),
                info->isSynchronous() ? "synchronous" : "asynchronous", info->isSynchronous() ? "syncget" : "async");
    GXASSERT(false);
  }
  return *info;
}

// The silo is held strongly so that it lasts until the call is handed over, but the object stays
// weak because its life is checked inside the silo. With the peer gone both are empty and the call
// is dropped.
GXIntersiloProxy::Target GXIntersiloProxy::target() const {
  Target t;
  std::shared_ptr<GXIntersiloProxy> p = peer_.lock();
  if (!p) return t;
  t.silo = p->delegateSilo_.lock();
  t.object = p->delegate_;
  return t;
}

void GXIntersiloProxy::refuseTarget(const char* protocolType) {
  GXLOG_ERROR("GXIntersiloProxy: the target does not implement %s\n", protocolType);
  GXASSERT(false);
  // Control must not return from the assertion above, since reaching this line is undefined
  // behaviour.
  __builtin_unreachable();
}

// Runs while the call is being made, and even for an empty callback. A caller that dies later only
// loses its reply.
void GXIntersiloProxy::requireReplyCaller() const {
  // The caller of a withReply operation is always a registered object in a
  // silo: that is where its replies go.
  GXASSERT_AT(delegateRegistered_ && !delegate_.expired(), 132);
  GXASSERT_AT(!delegateSilo_.expired(), 133);
}

// Swaps the caller's raw pointer for the proxy end that leads back to it. A named caller must be
// this end's living delegate, or replies would reach another object; an address naming nobody
// skips that check.
void GXIntersiloProxy::substituteReturnAddress(GXIntersiloReturnAddress& address) const {
  if (address.caller_ != nullptr) {
    DelegatePtr mine = delegate_.lock();
    GXASSERT_AT(mine && address.caller_ == mine.get(), 181);
  }
  // The raw pointer is cleared so that it does not travel into the other silo, where nothing would
  // keep its object alive.
  address.caller_ = nullptr;
  address.proxy_ = peer_.lock();
}
