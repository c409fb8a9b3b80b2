// ScopedNetns: a network namespace made for one test and removed with it, for
// code that reads routes through rtnetlink (PLATFORM_NETNS names it). The
// host's own routes are never touched. ok() is false where namespaces cannot
// be made (no root or no iproute2): the test then skips.
//
//   plat::testing::ScopedNetns netns("gxnlp");
//   if (!netns.ok()) GTEST_SKIP();
//   setenv("PLATFORM_NETNS", netns.name().c_str(), 1);
//   netns.run("ip route add default dev v0");
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace plat::testing {

class ScopedNetns {
 public:
  explicit ScopedNetns(const std::string& prefix) : name_(prefix + std::to_string(getpid())) {
    sh("ip netns del " + name_);
    ok_ = sh("ip netns add " + name_);
  }
  ~ScopedNetns() {
    if (ok_) sh("ip netns del " + name_);
  }
  ScopedNetns(const ScopedNetns&) = delete;
  ScopedNetns& operator=(const ScopedNetns&) = delete;

  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }
  bool run(const std::string& command) const { return sh("ip netns exec " + name_ + " " + command); }

 private:
  static bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
  std::string name_;
  bool ok_ = false;
};

}  // namespace plat::testing
