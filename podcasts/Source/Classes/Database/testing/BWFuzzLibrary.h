// For fuzz targets whose inputs reach the library: every input starts from
// the same library, on the process's own root, with the library stack as a
// new process finds it (LibraryRoot::begin) and stopped again after the input.
//
// Building the library (the store, its schema, the fixtures) took nearly all
// of an input's time, so `fill` builds it once per process; the root is then
// closed (the store's log checkpointed into its file, the fill's defaults
// written to theirs) and its files kept. Each input's root is put back to
// exactly those files, so nothing an earlier input left (files, defaults,
// rows) reaches it.
//
//   bw_testing::FuzzLibrary library(bw_testing::fillSyncFuzzLibrary);
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchDiagnostics.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/ProcessPlatformRoot.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

namespace bw_testing {

class FuzzLibrary {
 public:
  using Fill = void (*)();

  explicit FuzzLibrary(Fill fill) {
    const std::filesystem::path root = plat::testing::useProcessPlatformRoot("bw_fuzz_library.");
    restore(root, built(fill, root));
    LibraryRoot::begin(kKeepModel);
  }
  ~FuzzLibrary() {
    settle();
    LibraryRoot::end(kKeepModel);
    // Blocks that held a context (and with it the store) let go of it.
    settle();
  }
  FuzzLibrary(const FuzzLibrary&) = delete;
  FuzzLibrary& operator=(const FuzzLibrary&) = delete;

 private:
  // A file or folder of the built root, by its path within the root; folders
  // come before what they hold.
  struct Entry {
    std::filesystem::path path;
    bool directory = false;
    std::string bytes;
    std::filesystem::perms perms{};
  };
  using Entries = std::vector<Entry>;

  // The model, read from the build tree's bundle, is the same for every
  // input; reading it again took most of a short input's time.
  static constexpr bool kKeepModel = true;

  [[noreturn]] static void fail(const std::string& why) {
    std::fprintf(stderr, "fuzz library: %s\n", why.c_str());
    std::abort();
  }

  // Runs out the work the input queued. No run loop turns the main queue in
  // a fuzzing process, so what an input queued there would wait for good,
  // holding what it captured (a context, and with it the store): the loop
  // runs here up to a marker queued behind it, then the pools' work is
  // waited for. Twice, for work either queued for the other.
  static void settle() {
    for (int round = 0; round < 2; ++round) {
      plat::SerialQueue::main()->async([] { plat::RunLoop::main().stop(); });
      if (!plat::RunLoop::main().runFor(plat::testing::kEventuallyLimit) ||
          !plat::waitForDispatchIdle(plat::testing::kEventuallyLimit))
        fail("queued work still runs after the input");
    }
  }

  // SQLite removes the store's log and shared index with its last connection.
  static void failIfStoreOpen(const char* why) {
    if (std::filesystem::exists(BWDB::libraryWalPath()) || std::filesystem::exists(BWDB::libraryShmPath())) fail(why);
  }

  static void empty(const std::filesystem::path& root) {
    for (const auto& item : std::filesystem::directory_iterator(root)) std::filesystem::remove_all(item.path());
  }

  // Files are written over in place and only what the built root lacks is
  // removed: on a disk that discards freed blocks, removing and making the
  // files again at every input cost more than the input.
  static void restore(const std::filesystem::path& root, const Entries& entries) {
    // The store's file is written over below: no connection may have it open.
    failIfStoreOpen("the store is still open from the previous input");
    std::map<std::filesystem::path, bool> directories;
    for (const Entry& e : entries) directories.emplace(e.path, e.directory);
    std::vector<std::filesystem::path> extra;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
         ++it) {
      const auto kept = directories.find(std::filesystem::relative(it->path(), root));
      if (kept != directories.end() && !it->is_symlink() && kept->second == it->is_directory()) continue;
      extra.push_back(it->path());
      it.disable_recursion_pending();
    }
    for (const auto& path : extra) std::filesystem::remove_all(path);
    for (const Entry& e : entries) {
      const std::filesystem::path path = root / e.path;
      if (e.directory) {
        std::filesystem::create_directory(path);
        continue;
      }
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      bool written = fd >= 0 && ::pwrite(fd, e.bytes.data(), e.bytes.size(), 0) == static_cast<ssize_t>(e.bytes.size()) &&
                     ::ftruncate(fd, static_cast<off_t>(e.bytes.size())) == 0;
      if (fd >= 0 && ::close(fd) != 0) written = false;
      if (!written) fail("cannot write " + path.string());
    }
    // Last, and folders after what they hold: a folder may not be writable.
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) std::filesystem::permissions(root / e->path, e->perms);
  }

  static const Entries& built(Fill fill, const std::filesystem::path& root) {
    static std::mutex mutex;
    static auto& libraries = *new std::map<Fill, Entries>;
    std::lock_guard lock(mutex);
    auto it = libraries.find(fill);
    if (it == libraries.end()) it = libraries.emplace(fill, build(fill, root)).first;
    return it->second;
  }

  static Entries build(Fill fill, const std::filesystem::path& root) {
    empty(root);
    LibraryRoot::begin(kKeepModel);
    fill();
    settle();
    // The fill's changes to the defaults are only in this process's cache,
    // which every input starts without.
    if (!BWUserDefaults::synchronize()) fail("cannot write the user defaults");
    LibraryRoot::closeStore(kKeepModel);
    settle();
    // The store file alone is the whole library only once no connection has it open.
    failIfStoreOpen("the store is still open after the fill");
    Entries entries;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
      if (item.is_symlink() || !(item.is_directory() || item.is_regular_file()))
        fail("cannot copy " + item.path().string());
      Entry e;
      e.path = std::filesystem::relative(item.path(), root);
      e.directory = item.is_directory();
      e.perms = item.status().permissions();
      if (!e.directory) {
        std::ifstream in(item.path(), std::ios::binary);
        if (!in) fail("cannot open " + item.path().string());
        e.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) fail("cannot read " + item.path().string());
      }
      entries.push_back(std::move(e));
    }
    LibraryRoot::end(kKeepModel);
    return entries;
  }
};

// A library with its store made and nothing in it.
inline void fillEmptyFuzzLibrary() {
  BWLibrary::registerDefaults();
  (void)BWLibrary::sharedInstance().importContext();
}

}  // namespace bw_testing
