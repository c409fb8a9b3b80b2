/*
 * Builds the body of one request from a transaction and its processor. payload() picks the key
 * list, asks for each key's version and data, and hands the collected entries to dataWithNodes(),
 * which adds the domain header and encodes the result. Keys and a domain version supplied by the
 * processor win over the transaction's own. Each payload() call refills sentKeys_, so that list
 * describes the latest call only.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreSerializer.h"

#include "platform/plist/Plist.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZDataAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"

RWKeyValueStoreSerializer::RWKeyValueStoreSerializer(std::shared_ptr<RWKeyValueStoreTransaction> transaction)
    : transaction_(std::move(transaction)) {}

std::vector<std::string> RWKeyValueStoreSerializer::keys() {
  std::vector<std::string> supplied;
  // The reference from keysOf() may point into `supplied`; the by-value return copies the keys
  // before that local is destroyed.
  return keysOf(transaction_->processor().get(), supplied);
}

// The result refers either to `supplied` or to the transaction's own list, so the caller must keep
// both alive while using it. When the processor answers false, whatever it put into `supplied` is
// ignored.
const std::vector<std::string>& RWKeyValueStoreSerializer::keysOf(QZKeyValueStoreTransactionProcessing* processor,
                                                                  std::vector<std::string>& supplied) {
  if (processor && processor->keysForTransaction(*transaction_, supplied)) return supplied;
  return transaction_->keys();
}

std::optional<std::string> RWKeyValueStoreSerializer::sinceDomainVersion() {
  if (auto processor = transaction_->processor()) {
    std::optional<std::string> out;
    // The bool decides, not the content: a processor that answers true with `out` still empty
    // hides the version set on the transaction.
    if (processor->sinceDomainVersionForTransaction(*transaction_, out)) return out;
  }
  return transaction_->sinceDomainVersion();
}

// Goes by the domain version, not by an empty key list. A GET of {"a"} with version "5" passes
// too, and its body carries both the version and the one key.
bool RWKeyValueStoreSerializer::isGetAllSinceDomainVersionRequest() {
  return transaction_->type() == RWKeyValueStoreTransaction::kGet && sinceDomainVersion().has_value();
}

bool RWKeyValueStoreSerializer::isRemoveAllSinceDomainVersion() {
  return transaction_->type() == RWKeyValueStoreTransaction::kRemove && sinceDomainVersion().has_value();
}

plat::ValueRef RWKeyValueStoreSerializer::baseDictionary() {
  auto dict = plat::Value::dictionary();
  dict->setEntry("domain", plat::Value::string(transaction_->domain()));
  if (isGetAllSinceDomainVersionRequest() || isRemoveAllSinceDomainVersion())
    dict->setEntry("since-domain-version", plat::Value::string(*sinceDomainVersion()));
  return dict;
}

std::optional<RWKeyValueStoreSerializer::QZKeyValueStoreDataVerionPair> RWKeyValueStoreSerializer::objectVersionPairForKey(
    const std::string& key) {
  return objectVersionPairForKey(transaction_->processor().get(), key);
}

std::optional<RWKeyValueStoreSerializer::QZKeyValueStoreDataVerionPair> RWKeyValueStoreSerializer::objectVersionPairForKey(
    QZKeyValueStoreTransactionProcessing* processor, const std::string& key) {
  const int32_t type = transaction_->type();
  if (type == RWKeyValueStoreTransaction::kGet) {
    // A key without a known version, or a transaction without a processor, is asked for from "0".
    auto version = processor ? processor->versionForGetTransaction(*transaction_, key) : std::nullopt;
    return QZKeyValueStoreDataVerionPair{std::nullopt, version.value_or("0")};
  }
  if (type == RWKeyValueStoreTransaction::kSet || type == RWKeyValueStoreTransaction::kRemove) {
    std::optional<std::string> version;
    std::optional<Bytes> data;
    // REMOVE goes through the same call as SET because the version comes back through its last
    // argument. Without one, the base version is "1".
    if (processor) data = processor->dataForSetTransaction(*transaction_, key, version);
    return QZKeyValueStoreDataVerionPair{std::move(data), version.value_or("1")};
  }
  // With a type such as 9, payload() skips every key and ends up with no entries.
  return std::nullopt;
}

std::optional<RWKeyValueStoreSerializer::Bytes> RWKeyValueStoreSerializer::dataWithNodes(plat::Value::List nodes) {
  // An empty list is worth sending only with a domain version; such a body still carries an empty
  // "keys" array. Otherwise nullopt tells the caller there is nothing to send.
  if (nodes.empty() && !isGetAllSinceDomainVersionRequest() && !isRemoveAllSinceDomainVersion()) return std::nullopt;
  auto dict = baseDictionary();
  dict->setEntry("keys", plat::Value::array(std::move(nodes)));
  Bytes out;
  if (!plat::plist::encode(*dict, plat::plist::Format::Xml, out)) return std::nullopt;
  return out;
}

std::optional<RWKeyValueStoreSerializer::Bytes> RWKeyValueStoreSerializer::payload() {
  const int32_t type = transaction_->type();
  // Fetched once: each fetch takes the transaction's lock.
  const auto processor = transaction_->processor();
  // Must outlive `keys`, which may be a reference to it.
  std::vector<std::string> supplied;
  const auto& keys = keysOf(processor.get(), supplied);
  plat::Value::List nodes;
  nodes.reserve(keys.size());
  sentKeys_.clear();
  for (const auto& key : keys) {
    auto pair = objectVersionPairForKey(processor.get(), key);
    if (!pair) continue;
    auto entry = plat::Value::dictionary();
    entry->setEntry("key", plat::Value::string(key));
    entry->setEntry("base-version", plat::Value::string(pair->version));
    // A SET key without data is left out, while a REMOVE key is sent with its version alone. SET
    // of "a" and "b" with data for "a" only gives one entry.
    if (type == RWKeyValueStoreTransaction::kRemove || (type == RWKeyValueStoreTransaction::kSet && pair->data)) {
      if (pair->data) {
        if (auto packed = QZDataAdditions::QZDataByDeflatingWithGZip(*pair->data))
          entry->setEntry("value", plat::Value::data(std::move(*packed)));
      }
      nodes.push_back(std::move(entry));
      // Recorded for SET and REMOVE; after a GET sentKeys() is empty.
      sentKeys_.push_back(key);
    } else if (type == RWKeyValueStoreTransaction::kGet) {
      nodes.push_back(std::move(entry));
    }
  }
  return dataWithNodes(std::move(nodes));
}
