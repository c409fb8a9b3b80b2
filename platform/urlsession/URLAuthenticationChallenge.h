// plat::URLAuthenticationChallenge and its parts: what a server asks before
// it answers, and what the owner of a task answers with.
//
// A login challenge (HTTP Basic or Digest, a 401 answer with its realm) is per task:
// previousFailureCount counts the credentials this task has already sent to
// the same protection space and had refused, failureStatus is the refusing
// answer's status and proposedCredential the refused credential. A server
// trust challenge comes when a server's certificate fails the check: it
// carries the server's public key (ServerTrust); answering with a credential
// made from that trust lets the task go on with exactly that key.
#pragma once

#include <optional>
#include <string>
#include <tuple>

namespace plat {

struct URLProtectionSpace {
  static constexpr const char* kHTTPBasic = "HTTPBasic";
  static constexpr const char* kHTTPDigest = "HTTPDigest";
  static constexpr const char* kServerTrust = "ServerTrust";

  std::string host;
  int port = 0;
  std::string protocol;  // "http" or "https"
  std::string realm;
  std::string authenticationMethod;

  bool operator==(const URLProtectionSpace&) const = default;
  bool operator<(const URLProtectionSpace& o) const {
    return std::tie(host, port, protocol, realm, authenticationMethod) <
           std::tie(o.host, o.port, o.protocol, o.realm, o.authenticationMethod);
  }
};

// A server's identity as the failed check saw it.
struct ServerTrust {
  std::string host;
  int port = 0;
  // "sha256//<base64>" of the server's public key (HttpRequestSpec's pin).
  std::string publicKey;
};

struct URLCredential {
  enum class Persistence { kNone, kForSession, kPermanent, kSynchronizable };

  static URLCredential withUser(std::string user, std::string password, Persistence persistence) {
    URLCredential c;
    c.user = std::move(user);
    c.password = std::move(password);
    c.persistence = persistence;
    return c;
  }
  static URLCredential forTrust(const ServerTrust& trust) {
    URLCredential c;
    c.trustedPublicKey = trust.publicKey;
    return c;
  }

  std::string user;
  std::string password;
  Persistence persistence = Persistence::kForSession;
  // Set for a credential made from a server's trust.
  std::string trustedPublicKey;

  bool operator==(const URLCredential&) const = default;
};

struct URLAuthenticationChallenge {
  URLProtectionSpace protectionSpace;
  std::optional<URLCredential> proposedCredential;
  int previousFailureCount = 0;
  // The status of the answer that refused the proposed credential.
  std::optional<long> failureStatus;
  // For a server trust challenge.
  std::optional<ServerTrust> serverTrust;
};

enum class URLSessionAuthChallengeDisposition {
  kUseCredential,
  kPerformDefaultHandling,
  kCancelAuthenticationChallenge,
  kRejectProtectionSpace,
};

}  // namespace plat
