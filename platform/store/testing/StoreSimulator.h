// StoreSimulator: tools/bw-storesim started on a free port of 127.0.0.1 for
// one test; the constructor waits for the port (its first line), the
// destructor stops the process it started. control() posts to /control and
// requests() reads the request log (JSON lines).
//
//   plat::testing::StoreSimulator sim;
//   plat::prefs::setValue("com.zarvo.store", "BagURL", plat::Value::string(sim.url("/bag.plist")), "mobile");
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/http/testing/HttpsTestServer.h"
#include "platform/testing/ShellQuote.h"

namespace plat::testing {

class StoreSimulator {
 public:
  StoreSimulator() {
    std::string line;
    pid_ = spawnReadingFirstLine({python3(), sourceDir() + "/tools/bw-storesim/bw-storesim", "--port", "0"}, line);
    if (pid_ < 0) throw std::runtime_error("could not start bw-storesim");
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
      stop();
      throw std::runtime_error("bw-storesim gave no port: " + line);
    }
  }
  ~StoreSimulator() { stop(); }
  StoreSimulator(const StoreSimulator&) = delete;
  StoreSimulator& operator=(const StoreSimulator&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Posts the JSON text to /control (curl, so no client code of ours is involved).
  void control(const std::string& json) const {
    run("curl -sf -o /dev/null -X POST --data-binary @- " + url("/control"), json);
  }
  // The request log, one JSON object per line.
  std::string requests() const { return run("curl -sf " + url("/requests"), ""); }
  // How many key-value exchanges were answered (to `path` only, when given).
  size_t kvsReplies(const std::string& path = "") const {
    const std::string log = requests();
    const std::string mark = path.empty() ? "\"reply\"" : "\"path\": \"" + path + "\", \"reply\"";
    size_t n = 0;
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++n;
    return n;
  }

 private:
  static std::string run(const std::string& command, const std::string& input) {
    const std::string file = (std::filesystem::temp_directory_path() / ("storesim." + std::to_string(getpid()) + "." +
                                                                       std::to_string(counter()++))).string();
    if (FILE* f = std::fopen(file.c_str(), "w")) {
      std::fwrite(input.data(), 1, input.size(), f);
      std::fclose(f);
    }
    std::string out;
    if (FILE* p = popen((command + " < " + plat::testing::shellQuoted(file)).c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
      int status = pclose(p);
      std::filesystem::remove(file);
      if (status != 0) throw std::runtime_error("failed: " + command);
    }
    return out;
  }
  static int& counter() {
    static int n = 0;
    return n;
  }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace plat::testing
