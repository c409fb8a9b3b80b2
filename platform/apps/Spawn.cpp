/*
 * Turns a SpawnSetup into posix_spawn file actions and attributes, starts the program with them
 * and destroys both whether or not the start succeeded.
 */
#include "platform/apps/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <initializer_list>

namespace plat::apps {

int spawnProgram(pid_t& pid, char* const argv[], char* const envp[], const SpawnSetup& setup) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  if (setup.quietStreams) {
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_init(&attributes);
  // The signal mask and the default set assigned below take effect only because their flags are
  // given here.
  posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                           (setup.newSession ? POSIX_SPAWN_SETSID : 0)));
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // Both calls return the error number instead of setting errno, so a program that does not exist
  // gives ENOENT.
  const int error = setup.searchPath ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv, envp)
                                     : posix_spawn(&pid, argv[0], &actions, &attributes, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error;
}

}  // namespace plat::apps
