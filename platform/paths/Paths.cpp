#include "platform/paths/Paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace plat::paths {
namespace {

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string stripTrailingSlashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// Reentrant user-database lookups; the buffer grows on ERANGE.
template <typename Lookup>
bool withPasswd(Lookup lookup, std::string* name, UserIds* ids, std::string* home) {
  std::vector<char> buffer(1024);
  for (;;) {
    struct passwd entry {};
    struct passwd* result = nullptr;
    int rc = lookup(&entry, buffer.data(), buffer.size(), &result);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || !result) return false;
    if (name) *name = result->pw_name ? result->pw_name : "";
    if (ids) *ids = UserIds{result->pw_uid, result->pw_gid};
    if (home) *home = result->pw_dir ? result->pw_dir : "";
    return true;
  }
}

bool passwdByName(const std::string& name, UserIds* ids) {
  // Every path under a user's home asks this; reading the user database each
  // time made preference reads cost a file scan. A user found stays known.
  static std::mutex& mutex = *new std::mutex;
  static std::map<std::string, UserIds>& found = *new std::map<std::string, UserIds>;
  {
    std::lock_guard<std::mutex> hold(mutex);
    if (auto it = found.find(name); it != found.end()) {
      if (ids) *ids = it->second;
      return true;
    }
  }
  UserIds looked{};
  if (!withPasswd(
          [&](struct passwd* e, char* b, size_t n, struct passwd** r) { return getpwnam_r(name.c_str(), e, b, n, r); },
          nullptr, &looked, nullptr))
    return false;
  {
    std::lock_guard<std::mutex> hold(mutex);
    found.emplace(name, looked);
  }
  if (ids) *ids = looked;
  return true;
}

bool passwdByUid(uid_t uid, std::string* name, std::string* home) {
  return withPasswd([&](struct passwd* e, char* b, size_t n, struct passwd** r) { return getpwuid_r(uid, e, b, n, r); },
                    name, nullptr, home);
}

// Whether the platform user is known, and its ids when `ids` is given: a path
// below the home (every preference read) needs only the first, and the
// unconfigured mobile user's ids would cost it two system calls.
bool findUser(std::string_view platformUser, UserIds* ids) {
  if (platformUser == "mobile") {
    std::string configured = envValue("PLATFORM_MOBILE_USER");
    if (!configured.empty()) return passwdByName(configured, ids);
    if (ids) *ids = UserIds{static_cast<unsigned>(getuid()), static_cast<unsigned>(getgid())};
    return true;
  }
  if (platformUser == "root") {
    if (ids) *ids = UserIds{0, 0};
    return true;
  }
  if (platformUser.empty()) return false;
  return passwdByName(std::string(platformUser), ids);
}

bool isSinglePathComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::string root() {
  std::string configured = envValue("PLATFORM_ROOT");
  if (!configured.empty()) return stripTrailingSlashes(configured);
  std::string dataHome = envValue("XDG_DATA_HOME");
  // The XDG rules ignore a relative data home.
  if (!dataHome.empty() && dataHome.front() == '/') return stripTrailingSlashes(dataHome) + "/tvplatform";
  std::string home = envValue("HOME");
  if (home.empty()) passwdByUid(getuid(), nullptr, &home);
  return stripTrailingSlashes(home) + "/.local/share/tvplatform";
}

bool staysUnderRoot(std::string_view platformPath) {
  size_t start = 0;
  while (start <= platformPath.size()) {
    size_t end = platformPath.find('/', start);
    if (end == std::string_view::npos) end = platformPath.size();
    if (platformPath.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string map(std::string_view platformPath) {
  std::string result = root();
  if (platformPath.empty() || platformPath.front() != '/') result += '/';
  result += platformPath;
  return result;
}

std::string runDirectory() { return root() + "/run"; }

namespace {

// mkdir with exactly `mode`: the umask would narrow it (a 0700 run folder under
// umask 077 shuts every other user out of the sockets in it).
Status makeFolderWithMode(const std::string& dir, mode_t mode) {
  if (::mkdir(dir.c_str(), mode) != 0) {
    const int e = errno;
    struct stat st {};
    if (e == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Status();
    if (e == EEXIST) return failedPreconditionError(dir + " is not a directory");
    return errnoStatus(e, "cannot create " + dir);
  }
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errnoStatus(errno, "cannot open " + dir);
  const int set = ::fchmod(fd, mode);
  const int e = errno;
  ::close(fd);
  return set == 0 ? Status() : errnoStatus(e, "cannot set the mode of " + dir);
}

}  // namespace

Status makeRunDirectory(std::string_view inside) {
  const std::string run = runDirectory();
  std::error_code ec;
  std::filesystem::create_directories(root(), ec);
  if (ec) return errnoStatus(ec.value(), "cannot create " + root());
  if (Status s = makeFolderWithMode(run, 0755); !s.ok() || inside.empty()) return s;
  return makeFolderWithMode(run + "/" + std::string(inside), 0755);
}

std::optional<UserIds> lookupUser(std::string_view platformUser) {
  UserIds ids{};
  if (!findUser(platformUser, &ids)) return std::nullopt;
  return ids;
}

std::string currentUserName() {
  uid_t uid = getuid();
  if (auto mobile = lookupUser("mobile"); mobile && mobile->uid == uid) return "mobile";
  if (uid == 0) return "root";
  std::string name;
  if (!passwdByUid(uid, &name, nullptr)) return {};
  return name;
}

std::string homeDirectory(std::string_view platformUser) {
  if (!isSinglePathComponent(platformUser) || !findUser(platformUser, nullptr)) return {};
  return map("/var/" + std::string(platformUser));
}

std::string systemRoot() { return root(); }

namespace {

// Makes `dir` and its missing parents (0700); what is made inside `ownedFrom`
// goes to the mobile user when root makes it on that user's behalf.
Status makeDirectories(const std::string& dir, const std::string& ownedFrom, const UserIds& owner) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Status();
    return failedPreconditionError(dir + " is not a directory");
  }
  const size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (Status s = makeDirectories(dir.substr(0, slash), ownedFrom, owner); !s.ok()) return s;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errnoStatus(errno, "cannot create " + dir);
  if (geteuid() == 0 && owner.uid != 0 && dir.compare(0, ownedFrom.size(), ownedFrom) == 0 &&
      ::lchown(dir.c_str(), owner.uid, owner.gid) != 0) {
    // Best effort: the folder is usable by root either way.
  }
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return failedPreconditionError(dir + " is not a directory");
  return Status();
}

// Makes the folders of `relative` below `home` one name at a time from
// descriptors opened without following links: the home's user may put a
// link anywhere in it, and root must not make folders at its target and give
// them to that user.
Status makeBelowHome(const std::string& home, const std::string& relative, const UserIds& owner) {
  int folder = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return errnoStatus(errno, "cannot open " + home);
  std::string made = home;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string name = relative.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    made += "/" + name;
    const bool created = ::mkdirat(folder, name.c_str(), 0700) == 0;
    if (!created && errno != EEXIST) {
      const int e = errno;
      ::close(folder);
      return errnoStatus(e, "cannot create " + made);
    }
    const int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int e = errno;
    ::close(folder);
    if (next < 0) {
      if (e == ENOTDIR || e == ELOOP) return failedPreconditionError(made + " is not a directory");
      return errnoStatus(e, "cannot open " + made);
    }
    folder = next;
    if (created && geteuid() == 0 && owner.uid != 0 && ::fchown(folder, owner.uid, owner.gid) != 0) {
      // Best effort: the folder is usable by root either way.
    }
  }
  ::close(folder);
  return Status();
}

StatusOr<std::string> container(std::string_view kind, std::string_view identifier,
                                std::initializer_list<const char*> inside) {
  if (!isSinglePathComponent(identifier)) return invalidArgumentError("unusable container identifier");
  const std::string relative = "Containers/" + std::string(kind) + "/" + std::string(identifier);
  StatusOr<std::string> dir = makeUserFolder("mobile", relative);
  if (!dir.ok()) return dir;
  for (const char* sub : inside) {
    if (StatusOr<std::string> made = makeUserFolder("mobile", relative + "/" + sub); !made.ok()) return made;
  }
  return dir;
}

}  // namespace

StatusOr<std::string> makeUserFolder(std::string_view platformUser, std::string_view relative) {
  if (!staysUnderRoot(relative)) return invalidArgumentError("a folder below a home climbs out of it");
  auto owner = lookupUser(platformUser);
  std::string home = homeDirectory(platformUser);
  if (!owner || home.empty()) return notFoundError("the " + std::string(platformUser) + " user is unknown");
  const std::string dir = home + "/" + std::string(relative);
  if (Status s = makeDirectories(home, home, *owner); !s.ok()) return s;
  // Only root making folders for another user must not follow the links
  // that user may put in its home; the user itself may link its own folders
  // anywhere it can reach.
  const bool onBehalf = geteuid() == 0 && owner->uid != 0;
  if (Status s = onBehalf ? makeBelowHome(home, std::string(relative), *owner) : makeDirectories(dir, home, *owner);
      !s.ok())
    return s;
  return dir;
}

StatusOr<std::string> groupContainer(std::string_view groupIdentifier) {
  return container("Shared/AppGroup", groupIdentifier, {});
}

StatusOr<std::string> applicationContainer(std::string_view applicationIdentifier) {
  return container("Data/Application", applicationIdentifier, {"Documents", "Library/Caches", "tmp"});
}

std::vector<std::string> userDomainDirectories(SearchDirectory which, std::string_view applicationIdentifier) {
  auto dir = applicationContainer(applicationIdentifier);
  if (!dir.ok()) return {};
  switch (which) {
    case SearchDirectory::kDocuments:
      return {*dir + "/Documents"};
    case SearchDirectory::kCaches:
      return {*dir + "/Library/Caches"};
    case SearchDirectory::kTemporary:
      return {*dir + "/tmp"};
  }
  return {};
}

}  // namespace plat::paths
