// GXIntersiloInterfaceSelectorInfo: how one operation is carried across silos.
//
// Built from an operation's declaration (GXIntersiloProtocol::Method), it
// records the facts the proxy acts on and enforces the naming rules when the
// interface is built, before any call: a result only with a name beginning
// "syncget" and such a name only with a result; a name ending "withReply"
// (any case) only with a callback as last argument; at most one
// GXIntersiloReturnAddress argument; at most 29 declared arguments. A broken
// rule stops the process through the assertion path.
//
// Positions count the two implicit arguments of a call (receiver 0, operation
// 1), so declared arguments start at 2; 0 means "none".
#pragma once

#include <string>

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"

class GXIntersiloInterfaceSelectorInfo {
 public:
  explicit GXIntersiloInterfaceSelectorInfo(const GXIntersiloProtocol::Method& method);

  int numArguments() const { return numArguments_; }
  int replyBlockIndex() const { return replyBlockIndex_; }
  int returnAddressIndex() const { return returnAddressIndex_; }
  int returnValueSize() const { return returnValueSize_; }
  const GXIntersiloProtocol::Selector& sel() const { return sel_; }
  const std::string& sig() const { return sig_; }
  const std::string& str() const { return str_; }
  bool isSynchronous() const { return returnValueSize_ != 0; }
  // The operation's name.
  const std::string& description() const { return str_; }

  // The naming rules on their own, for the table checks and their tests.
  static bool nameIsSyncget(const std::string& name);
  static bool nameIsWithReply(const std::string& name);

 private:
  int numArguments_ = 0;
  int replyBlockIndex_ = 0;
  int returnAddressIndex_ = 0;
  int returnValueSize_ = 0;
  GXIntersiloProtocol::Selector sel_;
  std::string sig_;
  std::string str_;
};
