// GXSenderIdentity: who sent a numbered-routine request.
//
// The sender's audit token is the eight words the port server writes into a
// request's trailer (word 5 is the process id) together with the peer
// credentials the port pinned when the connection was accepted. Identity
// always comes from the pinned peer: a process id is never looked up again
// at request time (ids are reused), so the executable of a token is the one
// resolved at accept, and empty when none was.
//
// Free functions, no state, thread-safe.
//
//   GXSenderToken token = ...;             // from the request
//   bool isPath = false;
//   std::string who = client_identifier_for_audit_token(token, isPath);
//   GXLOG("Generic", kGXLogStatus, "%s\n", audit_token_description(token).c_str());
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plat::ipc {
class PeerCredentials;
}  // namespace plat::ipc

struct GXSenderToken {
  uint32_t val[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // The connection's peer, pinned at accept; null when there is none.
  const plat::ipc::PeerCredentials* peer = nullptr;
};

// The eight words in decimal, separated by "|".
std::string audit_token_description(const GXSenderToken& token);
// Word 5.
pid_t audit_token_pid(const GXSenderToken& token);
// The bytes and length of `data` (null and 0 when there is none); answers 0.
int get_data_bytes(const std::vector<uint8_t>* data, const uint8_t*& bytes, uint32_t& length);
// The executable of a running process (the kernel's path of /proc/<pid>/exe,
// at most 4096 bytes); empty when the query fails. Not for tokens.
std::string executable_path_for_pid(pid_t pid);
// The executable pinned with the token's connection; empty when unknown.
std::string executable_path_for_audit_token(const GXSenderToken& token);
// The identifier of the installed application bundle whose executable the
// token's executable is (its ".app" folder's Info.plist, that folder known to
// the application registry under the identifier); empty when any step fails.
std::string bundle_identifier_for_audit_token(const GXSenderToken& token);
// The bundle identifier when not empty, else the executable path with
// `isPath` set.
std::string client_identifier_for_audit_token(const GXSenderToken& token, bool& isPath);
