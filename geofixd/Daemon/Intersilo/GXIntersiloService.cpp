/*
 * Holds what concrete services share: their printed form, the one-time set-up of two interfaces
 * and a silo, and the stops met when an operation was not overridden. The factory in the header
 * makes the object, calls initInSilo, whose override hands its protocols to
 * initWithInboundProtocol, and then returns the service only if all three members are set.
 */
#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"

#include <cstdio>

#include "geofixd/Daemon/Intersilo/GXIntersiloAssert.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"

GXIntersiloService::~GXIntersiloService() = default;

std::string GXIntersiloService::description() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(this));
  return "<" + (class_ ? class_->name : std::string("GXIntersiloService")) + ": " + buf + ">";
}

std::string GXIntersiloService::debugDescription() const {
  std::string text = description();
  text += "\nSilo: " + (silo_ ? silo_->debugDescription() : std::string("(null)"));
  text += "\nInbound: " + (inboundInterface_ ? inboundInterface_->debugDescription() : std::string("(null)"));
  text += "\nOutbound: " + (outboundInterface_ ? outboundInterface_->debugDescription() : std::string("(null)"));
  return text;
}

// The number is what the stop message prints last, and the tests match it: 44 here, 19 for
// getSilo.
void GXIntersiloService::initInSilo(const std::shared_ptr<GXSilo>&) { GXABSTRACT_AT(44); }

std::shared_ptr<GXSilo> GXIntersiloService::getSilo() { GXABSTRACT_AT(19); }

void GXIntersiloService::beginService() { GXABSTRACT(); }
void GXIntersiloService::endService() { GXABSTRACT(); }

void GXIntersiloService::initWithInboundProtocol(const GXIntersiloProtocol* inbound,
                                                 const GXIntersiloProtocol* outbound, std::shared_ptr<GXSilo> silo) {
  GXASSERT_AT(inboundInterface_ == nullptr, 56);
  GXASSERT_AT(outboundInterface_ == nullptr, 57);
  GXASSERT_AT(silo_ == nullptr, 58);
  // Nothing is stored on this path, so the service stays unhydrated and may still be initialised
  // by a later, complete call.
  if (!inbound || !outbound || !silo) return;
  inboundInterface_ = GXIntersiloInterface::interfaceWithProtocol(*inbound, GXIntersiloServiceProtocol::protocol());
  GXASSERT_AT(inboundInterface_ != nullptr, 64);
  outboundInterface_ = GXIntersiloInterface::interfaceWithProtocol(*outbound, GXIntersiloClientProtocol::protocol());
  GXASSERT_AT(outboundInterface_ != nullptr, 70);
  silo_ = std::move(silo);
}
