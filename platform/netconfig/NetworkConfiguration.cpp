/*
 * Loads the network-configuration property list once and answers lookups from the decoded tree.
 * Opening checks the folder, then reads the file under its own checks, then decodes; the first
 * failure ends it, with the client's name in front of the message. An opened object therefore has
 * a dictionary as its root, and the lookups test only the levels below.
 */
#include "platform/netconfig/NetworkConfiguration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/Files.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"

namespace plat::netconfig {

namespace {

constexpr const char* kFolder = "/Library/Preferences/SystemConfiguration";

// The folder must be as safe as the file: one that others may write lets them
// swap the file between our check and our read.
Status checkFolder(const std::string& folder) {
  struct stat st {};
  // lstat does not follow a symbolic link in the folder's place, so such a link fails the S_ISDIR
  // test below.
  if (::lstat(folder.c_str(), &st) != 0) return errnoStatus(errno, folder);
  if (!S_ISDIR(st.st_mode)) return Status(StatusCode::kInvalidArgument, folder + ": not a folder");
  if ((st.st_uid != 0 && st.st_uid != ::geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return Status(StatusCode::kPermissionDenied, folder + ": foreign owner or writable by others");
  return Status::okStatus();
}

}  // namespace

std::string path() { return paths::map(std::string(kFolder) + "/preferences.plist"); }

StatusOr<Preferences> Preferences::open(std::string_view client) {
  const std::string label = std::string(client) + ": ";
  if (Status folder = checkFolder(paths::map(kFolder)); !folder.ok())
    return Status(folder.code(), label + folder.message());
  const std::string file = path();
  auto bytes = files::readChecked(file, files::Trust::kNotWritableByOthers, kMaxBytes);
  if (!bytes.ok()) return Status(bytes.status().code(), label + bytes.status().message());
  plist::Error err;
  ValueRef root = plist::decode(bytes->data(), bytes->size(), &err);
  if (!root || !root->is(Kind::Dictionary))
    return Status(StatusCode::kDataLoss, label + file + ": not a dictionary " + err.description);
  return Preferences(std::move(root));
}

// The null result can go straight into services(), which answers nullopt for it.
ValueRef Preferences::currentSet() const {
  ValueRef set = root_->entry("CurrentSet");
  return set && set->is(Kind::Dictionary) ? set : nullptr;
}

// An empty array gives an empty vector, which is distinct from nullopt.
std::optional<std::vector<ValueRef>> Preferences::services(const ValueRef& set) const {
  if (!set) return std::nullopt;
  ValueRef list = set->entry("Services");
  if (!list || !list->is(Kind::Array)) return std::nullopt;
  return list->elements();
}

}  // namespace plat::netconfig
