// GCC 12 with profile feedback reports -Wrestrict inside std::string's
// operator+ (inlined down to char_traits' memcpy): a false positive in the
// standard library, a known GCC 12 fault, not one here.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include "podcasts/Source/Classes/Database/BWDB.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/bundle/Bundle.h"
#include "platform/dispatch/SerialQueue.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/URLRWAdditions.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWLibraryChangeMonitor.h"
#include "podcasts/Source/Classes/Database/BWLibraryMerge.h"
#include "podcasts/Source/Classes/Database/BWLibraryMigrationUtil.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"

using namespace plat::objectgraph;

namespace {

// Reads a compiled model from the BWLibrary.momd folder in the main bundle's resources. A missing
// bundle, a missing file and an unreadable model all come back as a status; it is
// managedObjectModel() that turns a failure into an exception.
plat::StatusOr<std::shared_ptr<const ObjectModel>> modelFile(const char* name) {
  auto bundle = plat::Bundle::main();
  if (!bundle.ok()) return bundle.status();
  std::string path = (*bundle)->resourcePath() + "/BWLibrary.momd/" + name;
  struct stat st {};
  // lstat does not follow links, so a symbolic link is refused just like a folder or a missing
  // file.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return plat::notFoundError("no model at " + path);
  return ObjectModel::readFile(path);
}

struct Row {
  const char* name;
  ObjectContext::ConcurrencyType queue;
  int64_t type;
};

// The position in this table is the number the context accessors pass to context(), so the rows
// must keep their order: 0 main, 1 background, 2 dashlink, 3 import.
constexpr Row kRows[] = {
    {"main queue context", ObjectContext::ConcurrencyType::kMainQueue, 0},
    {"background context", ObjectContext::ConcurrencyType::kPrivateQueue, 1},
    {"dashlink context", ObjectContext::ConcurrencyType::kPrivateQueue, 1},
    {"import context", ObjectContext::ConcurrencyType::kPrivateQueue, 1},
};

}  // namespace

BWDB::BWDB() { startObservingLibraryChanges(); }

plat::StatusOr<std::shared_ptr<const ObjectModel>> BWDB::fetchManagedObjectModelFromDisk() { return modelFile("BWLibrary.mom"); }

plat::StatusOr<std::shared_ptr<const ObjectModel>> BWDB::fetchModelVersion19FromDisk() { return modelFile("BWLibrary 19.mom"); }

// Loads the model on first use and keeps it. A failed load throws before model_ is set, so the
// next call tries again.
std::shared_ptr<const ObjectModel> BWDB::managedObjectModel() {
  std::lock_guard lock(mutex_);
  if (!model_) {
    auto model = fetchManagedObjectModelFromDisk();
    if (!model.ok()) throw BWLibraryException("Error loading the library model", "Error: " + model.status().toString(), nullptr);
    model_ = *model;
  }
  return model_;
}

std::string BWDB::libraryPath() {
  // No shared folder, no path: the bare file name would be taken relative to
  // the working directory, where a store would open and the legacy move land.
  auto dir = BWConstants::sharedDocumentsDirectory();
  // An empty string stands for "no path"; context() and copyLibraryFile() test for it before they
  // use the path.
  return dir ? *dir + BWConstants::kLibraryFileName : std::string();
}

// Makes one of the four contexts on first use and hands out the same one afterwards. Each gets a
// coordinator opened for it here. The field is filled last, so an exception on the way leaves it
// empty and a later call starts afresh.
std::shared_ptr<BWManagedObjectContext> BWDB::context(std::shared_ptr<BWManagedObjectContext>& field, int which) {
  std::lock_guard lock(mutex_);
  if (field) return field;
  StoreOptions options;  // journal_mode WAL, no automatic migration
  const std::string path = libraryPath();
  if (path.empty())
    throw BWLibraryException("Error creating persistent store",
                             "Error: the shared documents folder is not available", nullptr);
  // managedObjectModel() locks mutex_ again on the same thread, so mutex_ has to be a recursive
  // mutex.
  auto coordinator = StoreCoordinator::open(managedObjectModel(), path, options);
  if (!coordinator.ok())
    throw BWLibraryException("Error creating persistent store", "Error: " + coordinator.status().toString(), nullptr);
  const Row& row = kRows[which];
  auto ctx = BWManagedObjectContext::create(row.queue, *coordinator, std::string("com.zarvo.podcasts.") + row.name);
  ctx->setType(row.type);
  // The name lives in the user info, touched on the context's queue.
  if (row.queue == ObjectContext::ConcurrencyType::kMainQueue && !plat::SerialQueue::main()->isCurrent()) {
    // Not waited for: mutex_ is held here, and the main thread may itself be waiting for it. The
    // context can therefore be returned before its name is set, and the block keeps its own
    // reference to the context and its own copy of the name.
    ctx->perform([ctx, name = std::string(row.name)] { ManagedObjectContextBWAdditions::setName(*ctx, name); });
  } else {
    ctx->performAndWait([&] { ManagedObjectContextBWAdditions::setName(*ctx, std::string(row.name)); });
  }
  field = ctx;
  return field;
}

std::shared_ptr<BWManagedObjectContext> BWDB::mainQueueContext() { return context(main_, 0); }
std::shared_ptr<BWManagedObjectContext> BWDB::privateQueueContext() { return context(private_, 1); }
std::shared_ptr<BWManagedObjectContext> BWDB::dashLinkContext() { return context(dashLink_, 2); }
std::shared_ptr<BWManagedObjectContext> BWDB::importContext() { return context(import_, 3); }

std::shared_ptr<BWManagedObjectContext> BWDB::mainOrPrivateContext() {
  // Chosen by the calling thread at each call, so the result should not be kept and used from
  // another thread.
  return plat::SerialQueue::main()->isCurrent() ? mainQueueContext() : privateQueueContext();
}

std::optional<std::string> BWDB::persistentStoreUuid() const {
  {
    // An open store answers from its coordinator: opening the file again
    // outside SQLite and closing it would drop the locks SQLite holds on it
    // (POSIX locks belong to the process), and another process's sqlite3
    // would then take the log away from under the open store.
    std::lock_guard lock(mutex_);
    for (const auto* field : {&main_, &private_, &dashLink_, &import_})
      if (*field) return (*field)->coordinator()->storeUuid();
  }
  // Reached when none of the four contexts exists; the uuid then comes from the file's metadata,
  // and metadata that cannot be read gives nullopt.
  auto metadata = StoreCoordinator::readMetadata(libraryPath());
  if (!metadata.ok()) return std::nullopt;
  return metadata->uuid;
}

void BWDB::resetPersistentStore() {
  std::lock_guard lock(mutex_);
  // The main and background contexts are emptied on their own queues and let go before the files
  // are unlinked. The next call for either one builds a new context and store.
  for (auto* field : {&main_, &private_}) {
    if (*field) (*field)->performAndWait([ctx = *field] { ctx->reset(); });
    field->reset();
  }
  for (const std::string& path : {libraryPath(), libraryWalPath(), libraryShmPath()}) {
    // A file that is already gone counts as deleted, so a library without a log or index file
    // resets without an error.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) continue;
    BWError error;
    error.domain = "NSPOSIXErrorDomain";
    error.code = errno;
    error.localizedDescription = "Could not delete " + path + ": " + std::strerror(errno);
    ErrorBWAdditions::logAndThrow(error, true);
  }
}

plat::Status BWDB::checkpointPersistentStore() {
  std::shared_ptr<StoreCoordinator> coordinator;
  {
    std::lock_guard lock(mutex_);
    for (const auto* field : {&main_, &private_, &dashLink_, &import_})
      if (*field && !coordinator) coordinator = (*field)->coordinator();
  }
  // Outside the lock, and outside the context's queue: the coordinator
  // guards its connection itself, and a block of another context may be
  // waiting for the main thread, which calls this.
  return coordinator ? coordinator->checkpoint() : plat::Status();
}

std::optional<std::string> BWDB::copyLibraryFile(const std::string& suffix) const {
  using File = StoreCoordinator::StoreFile;
  // Maps "" to the store, "-wal" to the log and "-shm" to the index.
  const File file = suffix == "-wal" ? File::kLog : suffix == "-shm" ? File::kIndex : File::kStore;
  // Any other suffix falls through to the store file above, so it is turned away here: "-old"
  // gives nullopt, not the library's content.
  if (!suffix.empty() && file == File::kStore) return std::nullopt;
  std::shared_ptr<StoreCoordinator> coordinator;
  {
    std::lock_guard lock(mutex_);
    for (const auto* field : {&main_, &private_, &dashLink_, &import_})
      if (*field && !coordinator) coordinator = (*field)->coordinator();
    if (!coordinator) {
      // No connection of ours holds the files, and none opens while the lock
      // is held (contexts are made under it): a plain read drops no lock.
      const std::string path = libraryPath();
      if (path.empty()) return std::nullopt;
      std::ifstream in(path + suffix, std::ios::binary);
      if (!in) return std::nullopt;
      return std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  // Read through the open coordinator, whose shared pointer keeps it alive after mutex_ is
  // released.
  auto data = coordinator->readFile(file);
  if (!data.ok()) return std::nullopt;
  return std::move(data).value();
}

void BWDB::startObservingLibraryChanges() {
  std::lock_guard lock(mutex_);
  // The constructor already registers, so a further call must not add a second observer that would
  // merge each save twice.
  if (observer_) return;
  // The callback holds a bare `this`, so it has to be removed before this object goes away.
  observer_ = ObjectContext::addDidSaveObserver([this](const SaveNotification& note) { mergeFromContextDidSave(note); });
}

void BWDB::stopObservingLibraryChanges() {
  std::lock_guard lock(mutex_);
  if (observer_) ObjectContext::removeDidSaveObserver(observer_);
  // Zero means no observer, which lets startObservingLibraryChanges() register again.
  observer_ = 0;
}

// Passes a save in one of the four contexts on to the others, then tells the change monitor. The
// observer is told of saves in other contexts as well, and those are dropped here.
void BWDB::mergeFromContextDidSave(const SaveNotification& note) {
  BWLibraryMerge::Contexts others;
  bool ours = false;
  {
    std::lock_guard lock(mutex_);
    for (const auto* field : {&main_, &private_, &dashLink_, &import_}) {
      if (!*field) continue;
      if (field->get() == note.context.get()) ours = true;
      else others.push_back(*field);
    }
  }
  if (!ours) return;
  // Both calls run with mutex_ released and work from the list gathered under it. The merge comes
  // first, so the other contexts have been handed the changes by the time the monitor is notified.
  BWLibraryMerge::mergeFromNotification(note, others);
  BWLibraryChangeMonitor::sharedInstance().notify(note);
}

bool BWDB::canExtensionOpenDatabase() {
  // All four checks must answer false; the first that answers true ends the evaluation.
  return !BWLibraryMigrationUtil::isNewInstall() && !BWLibraryMigrationUtil::hasCorruptDB() &&
         !BWLibraryMigrationUtil::needsGraphstoreMigration() && !BWLibraryMigrationUtil::needsDataMigration();
}

bool BWDB::isSupportedUrlString(const std::string& text) {
  // The cast to unsigned char matters: tolower is undefined for negative values, which bytes of
  // non-ASCII text can be.
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto startsWith = [&](const char* p) { return lower.rfind(p, 0) == 0; };
  if (URLRWAdditions::isHttpURL(text)) return true;
  if (startsWith("file://") && text.size() > 7) return true;
  if (text.size() < 4) return false;
  // Built once, on the first call that gets this far. If the main bundle cannot be had at that
  // moment, the list stays empty for the life of the process.
  static const std::vector<std::string> schemes = [] {
    std::vector<std::string> out;
    if (auto bundle = plat::Bundle::main(); bundle.ok()) out = (*bundle)->urlSchemes();
    for (auto& s : out) std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
  }();
  size_t colon = lower.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string scheme = lower.substr(0, colon);
  for (char c : scheme)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
  return std::find(schemes.begin(), schemes.end(), scheme) != schemes.end() && text.size() > scheme.size() + 3;
}

void BWDB::resetForTesting(bool keepModel) {
  std::lock_guard lock(mutex_);
  // Only drops the references held here: the files stay on disk, and a context that someone else
  // still holds lives on.
  for (auto* field : {&main_, &private_, &dashLink_, &import_}) field->reset();
  // Keeping the model spares the next context another read from the bundle.
  if (!keepModel) model_.reset();
}
