// plat::apps::spawnProgram: starts a program as a child of this process that
// inherits neither its descriptors nor its signal handling.
//
// The child keeps only its three standard streams (or has them on /dev/null),
// whatever else this process holds without close-on-exec (the sockets asio
// accepts, a log), and starts with every signal at its default action and
// none blocked: an ignored signal stays ignored across exec, so this
// process's ignored SIGPIPE would leave the child's pipelines writing on with
// EPIPE after their reader has gone. Never through a shell.
//
//   pid_t pid = 0;
//   char* argv[] = {program.data(), url.data(), nullptr};
//   if (plat::apps::spawnProgram(pid, argv, environ, {.searchPath = true}) == 0) ...
#pragma once

#include <sys/types.h>

namespace plat::apps {

struct SpawnSetup {
  bool searchPath = false;      // argv[0] looked up on PATH when it has no slash
  bool quietStreams = false;    // standard streams on /dev/null
  bool newSession = false;      // the child leads a session of its own
};

// 0 with `pid` set, or the errno of the failed start.
int spawnProgram(pid_t& pid, char* const argv[], char* const envp[], const SpawnSetup& setup);

}  // namespace plat::apps
