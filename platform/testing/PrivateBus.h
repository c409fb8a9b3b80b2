// plat::testing::PrivateBus: a session bus daemon of the test's own,
// listening in a temporary folder, stopped when the object goes or the test
// process ends (a crashed test's daemon would hold the test runner's output
// open until its time-out).
//
//   PrivateBus bus(root.path("/"));
//   setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/testing/ChildOfTest.h"

namespace plat::testing {

class PrivateBus {
 public:
  explicit PrivateBus(const std::string& folder) {
    const std::string config = folder + "/bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:path="
                          << folder << "/bus</listen><auth>EXTERNAL</auth>"
                          << "<policy context=\"default\"><allow send_destination=\"*\"/><allow own=\"*\"/>"
                             "<allow receive_sender=\"*\"/></policy></busconfig>\n";
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = forkChildOfTest();
    if (pid_ == 0) {
      close(fds[0]);
      int devNull = open("/dev/null", O_WRONLY);
      if (devNull >= 0) dup2(devNull, 2);  // its warnings (e.g. fd limits) are not ours
      const std::string configArg = "--config-file=" + config;
      const std::string printArg = "--print-address=" + std::to_string(fds[1]);
      execlp("dbus-daemon", "dbus-daemon", configArg.c_str(), "--nofork", printArg.c_str(), nullptr);
      _exit(127);
    }
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(fds[0]);
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace plat::testing
