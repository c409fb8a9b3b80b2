// URLSessionTaskBWAdditions: the application's flags kept with a URL session
// task, each false until set: isInteractive (started by the person),
// useBackgroundFetch (started for a background fetch, in the background
// session) and userCanceledAuth (the person cancelled a login for the task,
// or the manager gave up on it).
#pragma once

namespace plat {
class URLSessionTask;
}

class URLSessionTaskBWAdditions {
 public:
  static bool isInteractive(const plat::URLSessionTask& task);
  static void setIsInteractive(plat::URLSessionTask& task, bool value);
  static bool useBackgroundFetch(const plat::URLSessionTask& task);
  static void setUseBackgroundFetch(plat::URLSessionTask& task, bool value);
  static bool userCanceledAuth(const plat::URLSessionTask& task);
  static void setUserCanceledAuth(plat::URLSessionTask& task, bool value);
};
