// BWSubscriptionSyncProcessor: the user's subscriptions as the value of
// "podcastSubscriptions-2012-09-04" (an array of podcast dictionaries in the
// library's podcast order, under the twelve synced property names), and the
// merge of a received value: podcasts matched by store id, collection id,
// feed URL, then uuid are updated; unmatched subscribed entries are added
// (http and https feeds only: a cloud record must not make the program read
// a local file or another scheme); subscribed local podcasts the account
// lacks are removed, except those this processor's own set carried for the
// first time and, when the library changed after the request was built, those
// never synced; the subscribed order follows the account's.
//
// One processor serves one transaction. The dirty flag is left set when the
// reply asks for a resend or when the library marked a change between the
// building of the request and the end of the merge; a get's reply after such
// a change is not merged.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/objectgraph/ObjectContext.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZKeyValueStoreTransactionProcessing.h"

class BWPodcast;

class BWSubscriptionSyncProcessor : public QZKeyValueStoreTransactionProcessing {
 public:
  BWSubscriptionSyncProcessor();
  // The synced properties, in order.
  static const std::vector<std::string>& syncedProperties();
  static plat::objectgraph::PredicateRef predicateForSyncablePodcasts();
  static bool isAcceptableFeedURL(const std::string& url);

  std::optional<std::string> versionForGetTransaction(RWKeyValueStoreTransaction& transaction,
                                                      const std::string& key) override;
  std::optional<Bytes> dataForSetTransaction(RWKeyValueStoreTransaction& transaction, const std::string& key,
                                             std::optional<std::string>& version) override;
  void mergeData(RWKeyValueStoreTransaction& transaction, const std::optional<Bytes>& data, const std::string& key,
                 const std::optional<std::string>& domainVersion, const std::optional<std::string>& version,
                 bool mismatch, FinishedBlock finished) override;
  void willProcessResponse(RWKeyValueStoreTransaction&, const std::optional<std::string>&) override {}
  void didProcessResponse(RWKeyValueStoreTransaction&, const std::optional<std::string>&) override {}

  // Nothing when the library failed to read the podcasts.
  plat::ValueRef _podcastSubscriptions();
  // False when the library failed to take them. `taken`, when given, gets the uuid of each podcast they came to.
  bool subscribeFromCloudToPodcasts(const std::vector<plat::ValueRef>& podcasts,
                                    std::set<std::string>* taken = nullptr);
  void updateSettingsForPodcast(const BWPodcast& podcast, const plat::ValueRef& podcastDict,
                                plat::objectgraph::ObjectContext& ctx);
  // The twelve properties, dates as numbers, the feed URL without its credentials.
  static plat::ValueRef syncDictionaryToMetricsDictionary(const plat::ValueRef& dict);
  std::set<std::string> addedSubscriptions();

 private:
  void orderSubscribedPodcasts(const plat::ValueRef& received, plat::objectgraph::ObjectContext& ctx);

  std::mutex mutex_;
  std::set<std::string> addedSubscriptions_;
  // The library's change count when a set's payload was built; for a get, when the processor was made.
  std::atomic<uint64_t> changesAtBuild_;
};
