/*
 * Reads and writes three booleans through each task's own named flags, so no state is held here
 * and tasks do not affect one another.
 */
#include "podcasts/Source/Classes/Extensions/URLSessionTaskBWAdditions.h"

#include "platform/urlsession/URLSessionTask.h"

namespace {
// A getter and its setter must use the same key, otherwise a value set would not be read back;
// sharing these constants keeps the pairs matched.
const std::string kInteractive = "isInteractive";
const std::string kBackgroundFetch = "useBackgroundFetch";
const std::string kCanceledAuth = "userCanceledAuth";
}  // namespace

bool URLSessionTaskBWAdditions::isInteractive(const plat::URLSessionTask& task) { return task.flag(kInteractive); }
void URLSessionTaskBWAdditions::setIsInteractive(plat::URLSessionTask& task, bool value) { task.setFlag(kInteractive, value); }
bool URLSessionTaskBWAdditions::useBackgroundFetch(const plat::URLSessionTask& task) { return task.flag(kBackgroundFetch); }
void URLSessionTaskBWAdditions::setUseBackgroundFetch(plat::URLSessionTask& task, bool value) {
  task.setFlag(kBackgroundFetch, value);
}
bool URLSessionTaskBWAdditions::userCanceledAuth(const plat::URLSessionTask& task) { return task.flag(kCanceledAuth); }
void URLSessionTaskBWAdditions::setUserCanceledAuth(plat::URLSessionTask& task, bool value) {
  task.setFlag(kCanceledAuth, value);
}
