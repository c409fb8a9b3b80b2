/*
 * Derives from one declaration how a call is carried: whether it is synchronous, and at which
 * positions the reply callback and the return address stand. The name and the declared types must
 * agree, and the constructor checks this as it fills the fields.
 */
#include "geofixd/Daemon/Intersilo/GXIntersiloInterfaceSelectorInfo.h"

#include <cctype>

#include "geofixd/Daemon/Intersilo/GXIntersiloAssert.h"

bool GXIntersiloInterfaceSelectorInfo::nameIsSyncget(const std::string& name) {
  // A name shorter than seven characters is compared with what it has, so "sync" is simply
  // unequal.
  return name.compare(0, 7, "syncget") == 0;
}

bool GXIntersiloInterfaceSelectorInfo::nameIsWithReply(const std::string& name) {
  static const std::string suffix = "withreply";
  std::string n = name;
  // One trailing colon is ignored, so "fetchWithReply:" and "fetchWITHREPLY" both match.
  if (!n.empty() && n.back() == ':') n.pop_back();
  if (n.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(n[n.size() - suffix.size() + i])) != suffix[i]) return false;
  }
  return true;
}

GXIntersiloInterfaceSelectorInfo::GXIntersiloInterfaceSelectorInfo(const GXIntersiloProtocol::Method& method)
    : numArguments_(method.numArguments), sel_(method.sel), sig_(method.signature), str_(method.name) {
  // At most 29 declared arguments.
  GXASSERT_AT(numArguments_ < 32, 59);
  returnValueSize_ = method.returnValueSize;
  // Results and synchronous calls go together.
  if (returnValueSize_ == 0 && nameIsSyncget(str_)) {
    GXLOG_ERROR("GXIntersiloInterface: %s is named syncget but returns nothing\n", str_.c_str());
    GXASSERT_AT(false, 80);
  }
  if (returnValueSize_ != 0 && !nameIsSyncget(str_)) {
    GXLOG_ERROR("GXIntersiloInterface: %s returns a value but is not named syncget\n", str_.c_str());
    GXASSERT_AT(false, 85);
  }
  if (nameIsWithReply(str_)) {
    if (!method.lastIsCallback) {
      GXLOG_ERROR("GXIntersiloInterface: %s is named withReply but its last argument is no callback\n",
                  str_.c_str());
      GXASSERT(false);
    }
    // The callback is the last position: an operation taking an int and a callback has 4 arguments
    // in all, so the index is 3.
    replyBlockIndex_ = numArguments_ - 1;
  }
  for (int position : method.returnAddressPositions) {
    // Positions start at 2, so a nonzero index means an earlier return address was already
    // recorded.
    GXASSERT_AT(returnAddressIndex_ == 0, 107);
    returnAddressIndex_ = position;
  }
}
