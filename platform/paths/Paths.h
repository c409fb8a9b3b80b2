// plat::paths: where the simulated device lives on this machine.
//
// Every absolute platform path ("/var/mobile/Library/...", "/private/var/
// Managed Preferences/...", "/System/Library/...") is placed under one root
// folder. This is the only code that knows that mapping and how the platform's
// users map to Linux users; everything else asks here.
//
// The root is read from the environment on every call, so a test may point
// each case at its own temporary folder:
//   PLATFORM_ROOT, else $XDG_DATA_HOME/tvplatform, else ~/.local/share/tvplatform
// It never ends in a slash.
//
// The platform user "mobile" is a configured Linux user resolved at run time
// (PLATFORM_MOBILE_USER, else the user the process runs as), never a built-in
// id. "root" is uid/gid 0. Any other name is looked up in the Linux user
// database. Home folders follow the platform layout: "/var/<user>" under the
// root.
//
// All functions are thread-safe (they read the environment and the user
// database with the reentrant calls) and keep no state.
//
//   std::string prefs = plat::paths::map("/var/mobile/Library/Preferences");
//   if (auto ids = plat::paths::lookupUser("mobile")) chown(path, ids->uid, ids->gid);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/StatusOr.h"

namespace plat::paths {

// The root folder, without a trailing slash.
std::string root();

// root() + the absolute platform path; a path without a leading slash is
// taken as if it had one. map("/var/mobile") == root() + "/var/mobile".
std::string map(std::string_view platformPath);

// Whether a chosen platform path stays under the root: no ".." component may
// climb out of it.
bool staysUnderRoot(std::string_view platformPath);

// root() + "/run": sockets and notification state.
std::string runDirectory();

// Makes the run folder when it is missing, and the folder `inside` names in it
// (a relative path whose parents exist, or none), each with mode 0755 whatever
// the umask: clients of every user connect to the sockets there and read the
// notification state. A missing root is made as `mkdir -p` would; folders that
// exist keep their modes.
Status makeRunDirectory(std::string_view inside = {});

struct UserIds {
  unsigned uid;
  unsigned gid;
};

// The Linux ids of a platform user: "mobile" is the configured user, "root"
// is 0/0, any other name comes from the user database. nullopt when unknown.
std::optional<UserIds> lookupUser(std::string_view platformUser);

// The platform name of the user the process runs as (real uid): "mobile" when
// it is the configured mobile user, "root" for uid 0, else its login name;
// empty when the user database does not know the uid.
std::string currentUserName();

// map("/var/" + user): the platform home folder of a known user; empty for an
// unknown user (or a name that is not a single path component).
std::string homeDirectory(std::string_view platformUser);

// Makes the folders of `relative` below the home of `platformUser` where
// missing (mode 0700; those root makes go to that user) and answers the
// folder. Root never follows a link below the home there: its user may put
// one anywhere in it. An error for a relative path with "..", an unknown
// user, or a folder that cannot be made or is no directory.
StatusOr<std::string> makeUserFolder(std::string_view platformUser, std::string_view relative);

// The platform's system root directory: root().
std::string systemRoot();

// Containers of applications, in the mobile user's home:
//   <home>/Containers/Shared/AppGroup/<group identifier>   shared by an application group
//   <home>/Containers/Data/Application/<application identifier>
//       Documents, Library/Caches, tmp                      one application's own
// Each call makes what is missing (mode 0700, for the mobile user) and answers
// the folder without a trailing slash. An error when the identifier is not a
// single path component, the mobile user is unknown, or a folder cannot be
// made or is not a directory (a file in its place, no permission).
StatusOr<std::string> groupContainer(std::string_view groupIdentifier);
StatusOr<std::string> applicationContainer(std::string_view applicationIdentifier);

enum class SearchDirectory { kDocuments, kCaches, kTemporary };

// The platform's search for a standard folder of an application in the user
// domain: its container's Documents, Library/Caches or tmp. The list holds one
// folder, or none when the container is not usable.
std::vector<std::string> userDomainDirectories(SearchDirectory which, std::string_view applicationIdentifier);

}  // namespace plat::paths
