/*
 * Registers the control socket's commands for the library and feeds, adds the application's status
 * fields, and installs the other command groups. A library command first checks that migration is
 * over, then its arguments, then reads or changes the library on a context's queue and replies
 * with a value or an error. Reads go mostly through readLibrary, which turns a failed fetch into a
 * failed command, and changes go through replyStored, which confirms them once nothing is left
 * unsaved. Subscribe and refresh answer later, from the main queue, when the feed work has ended.
 */
#include "podcasts/Source/Control/BWControlCommands.h"
#include "podcasts/Source/Control/BWDebugDataCommands.h"
#include "podcasts/Source/Control/BWPlaybackCommands.h"
#include "podcasts/Source/Control/BWRemoteCommands.h"
#include "podcasts/Source/Control/BWUpNextCommands.h"

#include <exception>
#include <functional>

#include "platform/app/Application.h"
#include "platform/app/ControlServer.h"
#include "platform/clock/Clock.h"
#include "platform/ui/AlertCommands.h"
#include "platform/ui/ToolkitCommands.h"
#include "podcasts/Source/Control/BWScreenCommands.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodeDescriptionCache.h"
#include "podcasts/Source/Classes/Database/BWEpisodeLibrary.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Database/BWTextQuery.h"
#include "podcasts/Source/Classes/Database/BWUnplayedSectionsMaker.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Database/BWLibraryMigrationUtil.h"
#include "podcasts/Source/Classes/Support/BWMigrationAppDelegate_Shared.h"
#include "podcasts/Source/Classes/Store/BWStoreBag.h"
#include "platform/store/StoreAccount.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreAuthenticationController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreClampsController.h"
#include "podcasts/Source/Classes/Utility/BWPodcastUtil.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWFeedUpdateManager.h"
#include "podcasts/Source/Classes/Database/Feed/BWSubscriptionManager.h"

namespace {

using plat::Value;
using plat::ValueRef;
using Ops = ManagedObjectContextBWAdditions;
using Reply = plat::app::ControlServer::Reply;

// Library commands wait for the migration delegate to hand over: until then
// the store may be an old one, or a damaged one kept for the person to set
// aside (opening it would let SQLite drop its log, and fails anyway).
bool libraryReadyFor(const Reply& reply) {
  // The migration delegate being in place is the sign that migration still runs. With no
  // application object the library counts as ready. On false the reply has been sent, so the
  // caller just returns.
  auto* app = plat::app::Application::shared();
  if (app && std::dynamic_pointer_cast<BWMigrationAppDelegate_Shared>(app->delegate())) {
    reply(plat::failedPreconditionError("the library is being migrated"));
    return false;
  }
  return true;
}

// Runs `read` on the context's queue and raises again there what it raised:
// a context's block only logs a failed fetch, and a read that failed must not
// pass for "nothing there" (the server answers the raise as the failure).
void readLibrary(plat::objectgraph::ObjectContext& ctx, const std::function<void()>& read) {
  // The exception is carried out of the block by hand, because the context would swallow it there
  // and the caller would go on with an empty result.
  std::exception_ptr failed;
  ctx.performAndWait([&] {
    try {
      read();
    } catch (...) {
      failed = std::current_exception();
    }
  });
  // Raised after the block has ended, on the thread that called, so it travels up through the
  // command handler.
  if (failed) std::rethrow_exception(failed);
}

// The one text argument of a command, or an error reply.
bool uuidArgument(const ValueRef& args, const char* usage, std::string& out, const Reply& reply) {
  // The order matters: the element is touched after the count is known to be one, and its text is
  // read after its kind is known. An empty text is refused like a missing one.
  if (!args || args->size() != 1 || !args->elements()[0]->is(plat::Kind::String) || args->elements()[0]->str().empty()) {
    reply(plat::invalidArgumentError(usage));
    return false;
  }
  // Written on success alone; after a refusal the caller's string is as it was.
  out = args->elements()[0]->str();
  return true;
}

// The podcasts a person sees, in the library's order.
ValueRef podcastList(plat::objectgraph::ObjectContext& ctx) {
  // Runs inside a block on the context's queue, as the "library" command calls it, since it reads
  // managed objects throughout. Both episode counts are separate fetches for each podcast, so the
  // cost grows with the number of podcasts.
  auto list = Value::array();
  for (const auto& o : Ops::objectsInEntity(ctx, BWPodcast::kEntityName, BWPodcastPredicate::predicateForAllPodcasts(),
                                            BWLibrary::sortDescriptorsForAllPodcasts())) {
    BWPodcast p(o);
    // "Unplayed" is all of the podcast's episodes with the played flag off. It is counted apart
    // from "new", which has a predicate of its own, so the two numbers can differ.
    auto unplayed = PredicateBWAdditions::AND(BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(p.uuid()),
                                              BWEpisodePredicate::predicateForPlayed(false));
    auto entry = Value::dictionary();
    entry->setEntry("title", Value::string(p.title()));
    entry->setEntry("uuid", Value::string(p.uuid()));
    entry->setEntry("subscribed", Value::boolean(p.subscribed()));
    // What the store knows of it: its id and page (none until the library link answered).
    if (p.storeCollectionId() != 0) entry->setEntry("storeCollectionId", Value::int64(p.storeCollectionId()));
    // A value that does not exist is left out of the entry rather than sent empty; "updated" below
    // follows the same rule.
    if (auto page = p.bestAvailableStoreCleanURL()) entry->setEntry("storePage", Value::string(*page));
    entry->setEntry("newEpisodes", Value::int64(static_cast<int64_t>(Ops::countOfObjectsInEntity(
                                        ctx, BWEpisode::kEntityName, BWEpisodePredicate::predicateForNewEpisodesOnPodcastUuid(p.uuid())))));
    entry->setEntry("unplayedEpisodes",
                    Value::int64(static_cast<int64_t>(Ops::countOfObjectsInEntity(ctx, BWEpisode::kEntityName, unplayed))));
    // The header's and the cell's lines, from the derived counts (the TV's size class is the regular one).
    entry->setEntry("unplayedAndSaved",
                    Value::string(BWPodcastUtil::stringForUnplayedAndSavedEpisodeCountsForPodcastUuid(p.uuid())));
    if (auto updated = BWPodcastUtil::stringForFeedLastChangedForPodcastUuid(p.uuid(), BWPodcastUtil::kSizeClassRegular))
      entry->setEntry("updated", Value::string(*updated));
    list->append(entry);
  }
  return list;
}

// Lists the episodes in the order the podcast itself is set to. It does not look at whether the
// podcast is hidden; the caller decides that. Like podcastList, it must run on the context's
// queue.
ValueRef episodeList(plat::objectgraph::ObjectContext& ctx, const BWPodcast& podcast) {
  auto list = Value::array();
  for (const auto& o : Ops::objectsInEntity(ctx, BWEpisode::kEntityName,
                                            BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(podcast.uuid()),
                                            podcast.sortDescriptorsForSortOrder())) {
    BWEpisode e(o);
    auto entry = Value::dictionary();
    entry->setEntry("title", Value::string(e.title()));
    entry->setEntry("uuid", Value::string(e.uuid()));
    entry->setEntry("pubDate", Value::float64(e.pubDate()));
    entry->setEntry("playState", Value::int64(e.playState()));
    entry->setEntry("playhead", Value::float64(e.playhead()));
    entry->setEntry("saved", Value::boolean(e.saved()));
    entry->setEntry("new", Value::boolean(e.isNew()));
    // The episode lockup's texts: the status line and the collapsed description.
    entry->setEntry("status", Value::string(BWEpisodeLibrary::dateLabelDescriptionForEpisode(
                                  BWEpisodeLibrary::Facts::of(e), nullptr)));
    // There may be no description; the entry then carries an empty text, so the key is present for
    // every episode.
    auto description = BWEpisodeDescriptionCache::sharedInstance().descriptionForEpisode(e, false,
                                                                                      e.reasonForNotPlayable());
    entry->setEntry("description", Value::string(description ? description->utf8() : std::string()));
    list->append(entry);
  }
  return list;
}

// The short form shared by "unplayed" and "search". It names the podcast, because these lists mix
// episodes of several podcasts, which episodeList does not.
ValueRef episodeEntry(const BWEpisode& e) {
  auto entry = Value::dictionary();
  entry->setEntry("title", Value::string(e.title()));
  entry->setEntry("uuid", Value::string(e.uuid()));
  entry->setEntry("pubDate", Value::float64(e.pubDate()));
  entry->setEntry("podcastUuid", Value::string(e.string("podcastUuid")));
  return entry;
}

// The Unplayed tab's dated sections that have episodes, as the section
// controllers give them (main thread: they live on the main-queue context).
ValueRef unplayedSections() {
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  double now = plat::Clock::referenceNow();
  // Starts at now, so a tab with no dated episode gives the maker an empty span, from now to now.
  // The minimum further down keeps an episode dated in the future from moving the start past the
  // end.
  double oldest = now;
  // Ascending by date with a limit of one fetches just the oldest episode. Those without a date
  // are excluded, as one of them could otherwise take that single place and give no usable start.
  auto first = Ops::objectsInEntity(*ctx, BWEpisode::kEntityName,
                                    PredicateBWAdditions::AND(BWEpisodePredicate::predicateForEpisodesOnUnplayedTab(),
                                                              PredicateBWAdditions::format("pubDate != nil")),
                                    {{"pubDate", true}}, true, 1);
  if (!first.empty()) oldest = std::min(oldest, BWEpisode(first[0]).pubDate());
  BWUnplayedSectionsMaker maker(1);
  auto sections = Value::array();
  auto controllers = maker.fetchedResultsControllerForOldestEpisodeDate(oldest, now);
  // Starts at 1: the controller at index 0 is not one of the dated sections listed here. Sections
  // without episodes are passed over too, so a position in the reply is not a section index.
  for (size_t i = 1; i < controllers.size(); ++i) {
    const auto& c = controllers[i];
    if (!c->hasObjects()) continue;
    auto episodes = Value::array();
    for (uint64_t row = 0; row < c->numberOfObjects(); ++row) episodes->append(episodeEntry(BWEpisode(c->objectAtIndex(row).managedObject())));
    auto section = Value::dictionary();
    // A section without a title gets an empty one, so the key is there for every section.
    section->setEntry("title", Value::string(c->title().value_or("")));
    section->setEntry("episodes", episodes);
    sections->append(section);
  }
  return sections;
}

// Nothing when the library could not run the search (the query keeps no
// results then).
ValueRef searchResults(const std::string& text) {
  // Null means that the search failed, while a search that matched nothing gives two empty arrays.
  // The "search" command relies on this difference to choose between an error and an answer.
  BWTextQuery query;
  query.runQueryWithText(text);
  if (!query.podcastResults() || !query.episodeResults()) return nullptr;
  auto podcasts = Value::array();
  auto episodes = Value::array();
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  // The query has finished by now, but its results are managed objects, so their titles and uuids
  // are still read on the context's queue.
  readLibrary(*ctx, [&] {
    for (const auto& p : *query.podcastResults()) {
      auto entry = Value::dictionary();
      entry->setEntry("title", Value::string(p.title()));
      entry->setEntry("uuid", Value::string(p.uuid()));
      podcasts->append(entry);
    }
    for (const auto& e : *query.episodeResults()) episodes->append(episodeEntry(e));
  });
  auto out = Value::dictionary();
  out->setEntry("podcasts", podcasts);
  out->setEntry("episodes", episodes);
  return out;
}

// Runs `work`, a library change through the facade, and answers true only
// when it was stored. A save the library could not make (it logs it and the
// context swallows the raise) leaves the change pending: it goes, so what the
// app shows is what the store holds.
void replyStored(const std::function<void()>& work, const Reply& reply) {
  // The check and the reset have to reach the context that the facade's change was made on, so
  // this is called on the thread that runs the work.
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  // A block that raised before it changed anything (a read the store failed)
  // leaves nothing unsaved, yet stored nothing either.
  const uint64_t failed = ctx->failedBlockCount();
  // Two signs of failure are compared around this call: changes still pending afterwards, and a
  // higher count of failed blocks. If the count goes from 4 to 5 with nothing pending, a block
  // raised before it changed anything, and the answer is still an error.
  work();
  bool unsaved = false;
  ctx->performAndWait([&] {
    unsaved = ctx->hasChanges();
    // This drops whatever is pending in the context, not just what the work changed.
    if (unsaved) ctx->reset();
  });
  if (unsaved || ctx->failedBlockCount() != failed)
    return reply(plat::unavailableError("the library did not store the change"));
  reply(Value::boolean(true));
}

// Runs `work` as replyStored does when the episode exists.
void withEpisode(const std::string& uuid, const Reply& reply, const std::function<void()>& work) {
  // The episode is looked up first because a change that touches nothing leaves nothing unsaved
  // and no failed block, which replyStored would answer with true. A mistyped uuid has to be
  // caught before that.
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  bool found = false;
  // Through readLibrary, so a lookup that failed is reported as a failure and not as "no episode".
  readLibrary(*ctx, [&] { found = static_cast<bool>(BWEpisode::episodeForUuid(*ctx, uuid)); });
  if (!found) {
    reply(plat::notFoundError("no episode " + uuid));
    return;
  }
  replyStored(work, reply);
}

// Whether the library holds the podcast (a hidden one counts only when asked);
// otherwise answers "no podcast".
bool podcastFound(const std::string& uuid, bool hiddenCounts, const Reply& reply) {
  // Replies in the negative case alone; on true the caller still owes the answer.
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  bool found = false;
  readLibrary(*ctx, [&] {
    BWPodcast p = BWPodcast::podcastForUuid(*ctx, uuid);
    // The podcast is tested before its hidden flag is read, since an unknown uuid gives an empty
    // one.
    found = p && (hiddenCounts || !p.hidden());
  });
  if (!found) reply(plat::notFoundError("no podcast " + uuid));
  return found;
}

// Every handler here starts with the migration check and returns as soon as a helper has answered
// for it, so a request gets one reply. A read that raises leaves the handler before its reply, and
// the server then answers with the failure.
void registerLibraryCommands() {
  using plat::app::ControlServer;
  ControlServer::registerCommand("library", [](const ValueRef& args, Reply reply) {
    if (!libraryReadyFor(reply)) return;
    auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
    // No arguments may arrive as null or as an empty list; both ask for the podcasts.
    if (!args || args->size() == 0) {
      ValueRef list;
      readLibrary(*ctx, [&] { list = podcastList(*ctx); });
      reply(list);
      return;
    }
    std::string uuid;
    if (!uuidArgument(args, "usage: library [PODCAST-UUID]", uuid, reply)) return;
    ValueRef list;
    readLibrary(*ctx, [&] {
      BWPodcast p = BWPodcast::podcastForUuid(*ctx, uuid);
      // An unknown or hidden podcast leaves the list null, which becomes "no podcast". A podcast
      // without episodes gives an empty array, which is a valid answer.
      if (p && !p.hidden()) list = episodeList(*ctx, p);
    });
    if (!list) reply(plat::notFoundError("no podcast " + uuid));
    else reply(list);
  });
  ControlServer::registerCommand("unplayed", [](const ValueRef& args, Reply reply) {
    if (!libraryReadyFor(reply)) return;
    if (!ControlServer::noArguments(args, "usage: unplayed", reply)) return;
    reply(unplayedSections());
  });
  ControlServer::registerCommand("search", [](const ValueRef& args, Reply reply) {
    if (!libraryReadyFor(reply)) return;
    // Spelled out instead of calling uuidArgument because an empty search text is let through
    // here.
    if (!args || args->size() != 1 || !args->elements()[0]->is(plat::Kind::String))
      return reply(plat::invalidArgumentError("usage: search TEXT"));
    ValueRef found = searchResults(args->elements()[0]->str());
    if (!found) return reply(plat::unavailableError("the library could not search for the text"));
    reply(found);
  });
  ControlServer::registerCommand("mark-played", [](const ValueRef& args, Reply reply) {
    if (!libraryReadyFor(reply)) return;
    std::string uuid;
    if (!uuidArgument(args, "usage: mark-played EPISODE-UUID", uuid, reply)) return;
    // Capturing the uuid by reference holds because withEpisode runs the work before it returns;
    // work kept for later would need a copy.
    withEpisode(uuid, reply, [&] { BWLibrary::sharedInstance().setPlayedForUserActionOnEpisodeUuid(true, true, uuid); });
  });
  ControlServer::registerCommand("mark-saved", [](const ValueRef& args, Reply reply) {
    if (!libraryReadyFor(reply)) return;
    std::string uuid;
    if (!uuidArgument(args, "usage: mark-saved EPISODE-UUID", uuid, reply)) return;
    withEpisode(uuid, reply, [&] { BWLibrary::sharedInstance().markAsSaved(true, {uuid}); });
  });
  ControlServer::registerCommand("delete-podcast", [](const ValueRef& args, Reply reply) {
    if (!libraryReadyFor(reply)) return;
    std::string uuid;
    if (!uuidArgument(args, "usage: delete-podcast PODCAST-UUID", uuid, reply)) return;
    // Hidden podcasts count here, unlike in "library" and "refresh", so one that no longer shows
    // in the lists can still be named for deletion.
    if (!podcastFound(uuid, true, reply)) return;
    replyStored([&] { BWLibrary::sharedInstance().deletePodcastWithUuid(uuid); }, reply);
  });
}

// The podcast as `subscribe` shows it.
ValueRef subscribedPodcast(const std::string& uuid) {
  // Null when the library holds no podcast with this uuid. It runs from a block queued after the
  // "subscribe" handler has returned, so it waits on the context directly instead of using
  // readLibrary, whose raise would no longer reach the server.
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  ValueRef entry;
  ctx->performAndWait([&] {
    BWPodcast p = BWPodcast::podcastForUuid(*ctx, uuid);
    if (!p) return;
    entry = Value::dictionary();
    entry->setEntry("uuid", Value::string(p.uuid()));
    entry->setEntry("title", Value::string(p.title()));
    entry->setEntry("episodes", Value::int64(static_cast<int64_t>(Ops::countOfObjectsInEntity(
                                    *ctx, BWEpisode::kEntityName,
                                    BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(p.uuid())))));
  });
  return entry;
}

// Answers once the batch that `started` downloads joined has ended.
class RefreshWaiter : public std::enable_shared_from_this<RefreshWaiter> {
 public:
  // Use it in this order: begin, then start the update, then started with the outcome. The reply
  // goes out when both the outcome is known and no feed is updating, whichever comes last.
  explicit RefreshWaiter(Reply reply) : reply_(std::move(reply)) {}
  // Main queue.
  void begin() {
    // The observer holds a reference to the waiter, which keeps it alive after the command handler
    // has returned; removing the observer in finish releases it.
    auto self = shared_from_this();
    // The notification is passed on to the main queue, so the update count is looked at there,
    // after the poster has moved on.
    token_ = plat::LocalNotificationCenter::shared().addObserver(
        BWBaseFeedManager::kDidEndUpdatingAllFeedsNotification,
        [self](const std::string&, const ValueRef&) { plat::SerialQueue::main()->async([self] { self->ended(); }); });
  }
  void started(ValueRef result, bool any) {
    // Stored before the test below, since finish sends it and ended ignores notifications until it
    // is set.
    result_ = std::move(result);
    // Nothing started means no end to wait for. A count of zero covers downloads that ended before
    // this call, whose notification ended had to ignore.
    if (!any || BWBaseFeedManager::updatingCount() == 0) return finish();
  }

 private:
  void ended() {
    // The end of an earlier batch can arrive before the outcome of this request is known; without
    // the first test it would send a null result.
    if (result_ && BWBaseFeedManager::updatingCount() == 0) finish();
  }
  void finish() {
    // Both started and an already queued ended can get here, and a second notification can be on
    // its way when the first one finishes. The flag keeps the reply to one.
    if (done_) return;
    done_ = true;
    plat::LocalNotificationCenter::shared().removeObserver(token_);
    reply_(result_);
  }
  Reply reply_;
  ValueRef result_;
  uint64_t token_ = 0;
  bool done_ = false;
};

// Both commands return before the feed work is done and answer from a callback, so the callbacks
// hold their own copy of the reply, or of the waiter that owns it.
void installFeedCommands() {
  using plat::app::ControlServer;
  ControlServer::registerCommand("subscribe", [](const ValueRef& args, Reply reply) {
    if (!libraryReadyFor(reply)) return;
    std::string url;
    // The helper checks for one non-empty text and no more, so it serves for the URL as well; what
    // the text contains is left to the subscription manager.
    if (!uuidArgument(args, "usage: subscribe URL", url, reply)) return;
    BWAddPodcastParams params;
    params.setUrl(url);
    params.setUserInitiated(true);
    params.setCompletion([reply](const std::optional<std::string>& uuid) {
      // The answer is built on the main queue, whichever queue the completion comes on.
      plat::SerialQueue::main()->async([reply, uuid] {
        // Two outcomes end in the same error: the subscription gave no uuid, or the library has no
        // podcast under the one it gave.
        ValueRef podcast = uuid ? subscribedPodcast(*uuid) : nullptr;
        if (podcast) reply(podcast);
        else reply(plat::Status(plat::StatusCode::kFailedPrecondition, RWLocalization::string("SUBSCRIBE_FAIL_TITLE")));
      });
    });
    BWSubscriptionManager::sharedInstance().subscribeToPodcastWithParams(std::move(params));
  });
  ControlServer::registerCommand("refresh", [](const ValueRef& args, Reply reply) {
    if (!libraryReadyFor(reply)) return;
    // Checked before the waiter observes: a refused request leaves no observer behind.
    std::string uuid;
    // Decided once and used for the checks and for the choice of update below; with no argument
    // the uuid stays empty and is not looked at.
    const bool all = !args || args->size() == 0;
    if (!all && !uuidArgument(args, "usage: refresh [PODCAST-UUID]", uuid, reply)) return;
    // A mistyped uuid is no podcast, not "nothing started".
    if (!all && !podcastFound(uuid, false, reply)) return;
    auto waiter = std::make_shared<RefreshWaiter>(reply);
    // Observing begins before the update is asked for, so a batch that ends very quickly is not
    // missed.
    waiter->begin();
    auto& manager = BWFeedUpdateManager::sharedInstance();
    if (all) {
      // With three downloads started the reply is {"started": 3}, sent once no feed is updating;
      // with none it is {"started": 0}, sent at once.
      manager.updateAllPodcasts([waiter](size_t started) {
        auto result = Value::dictionary();
        result->setEntry("started", Value::int64(static_cast<int64_t>(started)));
        waiter->started(result, started > 0);
      });
      return;
    }
    manager.updatePodcastWithUUID(uuid, true, [waiter](bool started) {
      auto result = Value::dictionary();
      // A count of 1 or 0 rather than a boolean, so both forms of the command answer in the same
      // shape.
      result->setEntry("started", Value::int64(started ? 1 : 0));
      waiter->started(result, started);
    });
  });
}

// The key-value store as this account sees it: who is signed in, which account
// the last exchange accepted, and what refuses transactions now (the token never shows).
ValueRef keyValueStoreStatus() {
  // The controller's status value is the base, and the account entries are added to that
  // dictionary.
  auto out = RWKeyValueStoreClampsController::sharedClampsController().statusValue();
  // Id and name are independent: whichever is missing is left out, so an account may show with one
  // of them or with neither.
  auto accountValue = [](const std::optional<std::string>& dsid, const std::optional<std::string>& name) {
    auto a = Value::dictionary();
    if (dsid) a->setEntry("dsid", Value::string(*dsid));
    if (name) a->setEntry("name", Value::string(*name));
    return a;
  };
  if (auto account = plat::StoreAccountStore::defaultStore().activeAccount())
    out->setEntry("account", accountValue(account->dsidString(), account->accountName));
  RWKeyValueStoreAuthenticationController auth;
  // Read apart from the active account, so it can show when nobody is signed in and can differ
  // from the account above.
  if (auto last = auth.acceptedDSID()) out->setEntry("lastAccount", accountValue(last, auth.acceptedDSIDText()));
  return out;
}

}  // namespace

// The members from here on give other command files the helpers of the unnamed namespace, so the
// migration check and argument errors stay the same everywhere they are used.
bool BWControlCommands::libraryReady(const Reply& reply) { return libraryReadyFor(reply); }

// The leading :: in the body is needed: inside the class the bare name finds this member first,
// and the call would recurse without end. The same goes for uuidArgument below.
void BWControlCommands::readLibrary(plat::objectgraph::ObjectContext& ctx, const std::function<void()>& read) {
  ::readLibrary(ctx, read);
}

bool BWControlCommands::uuidArgument(const ValueRef& args, const char* usage, std::string& out, const Reply& reply) {
  return ::uuidArgument(args, usage, out, reply);
}

// Kept apart from install so the library commands can be registered without an application object.
void BWControlCommands::installLibraryCommands() { registerLibraryCommands(); }

// Commands are registered by static calls, whereas status fields and the playback commands need
// the application passed in. The fields are given as functions, so a value is worked out when the
// function runs, not at this point.
void BWControlCommands::install(plat::app::Application& app) {
  plat::ui::AlertCommands::install();
  plat::ui::ToolkitCommands::install();
  BWScreenCommands::install();
  installLibraryCommands();
  installFeedCommands();
  app.addStatusField("library", [] {
    auto library = plat::Value::dictionary();
    library->setEntry("dataVersion", plat::Value::int64(BWLibraryMigrationUtil::dataVersion()));
    library->setEntry("hasCorruptDB", plat::Value::boolean(BWLibraryMigrationUtil::hasCorruptDB()));
    // The key is missing when the database reports no store uuid; the data version and the damage
    // flag are there either way.
    if (auto uuid = BWDB::sharedInstance().persistentStoreUuid()) library->setEntry("storeUuid", plat::Value::string(*uuid));
    return library;
  });
  app.addStatusField("sharedFolders", [] {
    auto folders = plat::Value::dictionary();
    // A folder the system does not provide is left out, so an empty dictionary is a possible
    // answer.
    if (auto documents = BWConstants::sharedDocumentsDirectory())
      folders->setEntry("documents", plat::Value::string(*documents));
    if (auto cache = BWConstants::sharedCacheDirectory()) folders->setEntry("cache", plat::Value::string(*cache));
    return folders;
  });
  // The network as the application sees it; watching starts with the application.
  BWReachability::sharedInstance();
  app.addStatusField("network", [] { return BWReachability::sharedInstance().statusValue(); });
  // The store bag loads from the start.
  BWStoreBag::sharedInstance();
  app.addStatusField("storeBag", [] { return BWStoreBag::sharedInstance().statusValue(); });
  app.addStatusField("keyValueStore", [] { return keyValueStoreStatus(); });
  BWPlaybackCommands::install(app);
  BWRemoteCommands::install();
  BWUpNextCommands::install();
  BWDebugDataCommands::install();
}
