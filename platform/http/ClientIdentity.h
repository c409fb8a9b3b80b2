// ClientIdentity: a TLS client certificate and its private key, held as PEM
// text in memory and handed to the transport as blobs (never through a file
// the transport would read again).
//
// fromPem() takes the two texts as they are; fromPkcs12() imports a PKCS#12
// archive with its pass phrase through libcrypto, in the forms exporters
// write (OpenSSL 3's, and the RC2 and triple-DES forms of the tools before
// it, read with the legacy provider in a library context of their own). The
// key text and every intermediate buffer are cleansed when they are dropped;
// the pass phrase is never part of an error message.
//
//   auto id = plat::ClientIdentity::fromPkcs12(bytes, passphrase);
//   if (!id.ok()) log(id.status().toString());
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/StatusOr.h"

namespace plat {

class ClientIdentity {
 public:
  static StatusOr<std::shared_ptr<const ClientIdentity>> fromPem(std::string certificatePem, std::string keyPem);
  static StatusOr<std::shared_ptr<const ClientIdentity>> fromPkcs12(const std::vector<uint8_t>& archive,
                                                                    std::string_view passphrase);
  // Reads the PEM certificate and key files; the key file must be a regular
  // file that only its owner can read or write (0600 or stricter).
  static StatusOr<std::shared_ptr<const ClientIdentity>> fromPemFiles(const std::string& certificatePath,
                                                                      const std::string& keyPath);

  ~ClientIdentity();
  ClientIdentity(const ClientIdentity&) = delete;
  ClientIdentity& operator=(const ClientIdentity&) = delete;

  const std::string& certificatePem() const { return certificatePem_; }
  const std::string& keyPem() const { return keyPem_; }
  // The certificate's subject, one line ("CN = device, O = ...").
  const std::string& subject() const { return subject_; }

 private:
  ClientIdentity(std::string certificatePem, std::string keyPem, std::string subject);
  std::string certificatePem_;
  std::string keyPem_;
  std::string subject_;
};

}  // namespace plat
