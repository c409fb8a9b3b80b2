// QZKeyValueStoreTransactionProcessing: what the owner of a domain's data
// supplies to a transaction and how replies are merged back through it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class RWKeyValueStoreTransaction;

class QZKeyValueStoreTransactionProcessing {
 public:
  using Bytes = std::vector<uint8_t>;
  // Called exactly once per merged value: true when the local copy changed so
  // that it must be sent again.
  using FinishedBlock = std::function<void(bool needsResend)>;

  virtual ~QZKeyValueStoreTransactionProcessing() = default;

  // The base version of the client's copy, nullopt for none ("0" is sent).
  virtual std::optional<std::string> versionForGetTransaction(RWKeyValueStoreTransaction& transaction,
                                                              const std::string& key) = 0;
  // The uncompressed value, or nullopt; the base version through `version`
  // (left nullopt: "1" is sent).
  virtual std::optional<Bytes> dataForSetTransaction(RWKeyValueStoreTransaction& transaction, const std::string& key,
                                                     std::optional<std::string>& version) = 0;
  virtual void mergeData(RWKeyValueStoreTransaction& transaction, const std::optional<Bytes>& data,
                         const std::string& key, const std::optional<std::string>& domainVersion,
                         const std::optional<std::string>& version, bool mismatch, FinishedBlock finished) = 0;
  virtual void willProcessResponse(RWKeyValueStoreTransaction& transaction,
                                   const std::optional<std::string>& domainVersion) = 0;
  virtual void didProcessResponse(RWKeyValueStoreTransaction& transaction,
                                  const std::optional<std::string>& domainVersion) = 0;

  // Optional overrides: answer true (and fill `out`) to replace the
  // transaction's own keys or since-domain-version.
  virtual bool keysForTransaction(RWKeyValueStoreTransaction&, std::vector<std::string>& /*out*/) { return false; }
  virtual bool sinceDomainVersionForTransaction(RWKeyValueStoreTransaction&, std::optional<std::string>& /*out*/) {
    return false;
  }
};
