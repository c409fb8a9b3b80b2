// HttpsTestServer: a real HTTPS server on 127.0.0.1 for tests
// (https_test_server.py beside this header), with certificates made by
// openssl when the test runs.
//
// TestCertificates makes a CA and leaf certificates signed by it in a
// temporary folder: server certificates for a list of subject alternative
// names and client certificates with a common name. The server is started
// with one server certificate (and optionally a CA whose client certificates
// it accepts); the constructor waits until it listens and the destructor
// stops the process it started.
//
//   plat::testing::TestCertificates certs;
//   auto leaf = certs.server("IP:127.0.0.1");
//   plat::testing::HttpsTestServer server(leaf);
//   std::string url = server.url("/ok?size=10");
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/http/TrustAnchors.h"
#include "platform/testing/ChildOfTest.h"
#include "platform/testing/ShellQuote.h"

namespace plat::testing {

inline std::string sourceDir() {
  const char* dir = std::getenv("GX_SOURCE_DIR");
  return dir != nullptr ? dir : ".";
}

// The Debian interpreter carries python3-protobuf and python3-cryptography.
inline std::string python3() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

inline void runOrThrow(const std::string& command) {
  std::string quiet = command + " >/dev/null 2>&1";
  if (std::system(quiet.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

struct CertificatePair {
  std::string certificate;
  std::string key;
};

class TestCertificates {
 public:
  TestCertificates() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gx_certs.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    runOrThrow(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=GXTestCA"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
        " -keyout " +
        shellQuoted(dir_ + "/ca.key") + " -out " + shellQuoted(dir_ + "/ca.pem"));
  }
  ~TestCertificates() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  const std::string& dir() const { return dir_; }
  std::string ca() const { return dir_ + "/ca.pem"; }

  // A server certificate for "IP:127.0.0.1", "DNS:name", ... (comma-separated).
  CertificatePair server(const std::string& altNames) {
    return leaf("server", "/CN=server", "subjectAltName=" + altNames + "\nextendedKeyUsage=serverAuth\n");
  }
  CertificatePair client(const std::string& commonName) {
    return leaf("client", "/CN=" + commonName, "extendedKeyUsage=clientAuth\n");
  }

 private:
  CertificatePair leaf(const std::string& kind, const std::string& subject, const std::string& extensions) {
    std::string base = dir_ + "/" + kind + std::to_string(++count_);
    std::ofstream(base + ".ext") << extensions;
    runOrThrow("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj " + subject +
               " -keyout " + shellQuoted(base + ".key") + " -out " + shellQuoted(base + ".csr"));
    runOrThrow("openssl x509 -req -days 2 -in " + shellQuoted(base + ".csr") + " -CA " + shellQuoted(ca()) +
               " -CAkey " + shellQuoted(dir_ + "/ca.key") + " -CAcreateserial -extfile " + shellQuoted(base + ".ext") +
               " -out " + shellQuoted(base + ".pem"));
    std::filesystem::permissions(base + ".key", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return {base + ".pem", base + ".key"};
  }
  std::string dir_;
  int count_ = 0;
};

// Starts args (argv[0] looked up in PATH) with its standard output on a pipe
// and reads its first line (without the newline) into firstLine; the
// process's id, or -1 when it could not start. The process ends with the
// caller (however the test ends: one that crashed left its server holding the
// test runner's output open); a program that cannot start gives an empty line.
inline pid_t spawnReadingFirstLine(std::vector<std::string> args, std::string& firstLine) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = plat::testing::forkChildOfTest();
  if (pid == 0) {
    dup2(fds[1], 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  firstLine.clear();
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') firstLine.push_back(c);
  close(fds[0]);
  return pid;
}

// Makes caPath the transport's trust anchors under the current root (mode 0644).
inline void installTrustAnchors(const std::string& caPath) {
  const std::filesystem::path anchors = TrustAnchors::defaultPath();
  std::filesystem::create_directories(anchors.parent_path());
  std::filesystem::copy_file(caPath, anchors, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(anchors, std::filesystem::perms(0644));
}

// Python modules for the requester tests' messages, made by protoc into dir
// (passed to the server as --pb-dir).
inline void generateRequesterProtos(const std::string& dir) {
  const std::string protoDir = sourceDir() + "/platform/http/testing";
  runOrThrow("protoc -I" + shellQuoted(protoDir) + " --python_out=" + shellQuoted(dir) + " " +
             shellQuoted(protoDir + "/requester_test.proto"));
}

class HttpsTestServer {
 public:
  // script: a server taking --cert/--key[/--client-ca] and printing
  // "PORT <n>" (a Python script, or a program); the default is the
  // transport's test server.
  explicit HttpsTestServer(const CertificatePair& leaf, const std::string& clientCa = "",
                           std::vector<std::string> extra = {}, std::string script = "") {
    if (script.empty()) script = sourceDir() + "/platform/http/testing/https_test_server.py";
    const bool python = script.size() > 3 && script.compare(script.size() - 3, 3, ".py") == 0;
    std::vector<std::string> args;
    if (python) args.push_back(python3());
    for (const std::string& a : {script, std::string("--cert"), leaf.certificate, std::string("--key"), leaf.key}) {
      args.push_back(a);
    }
    if (!clientCa.empty()) {
      args.push_back("--client-ca");
      args.push_back(clientCa);
    }
    for (auto& e : extra) args.push_back(e);
    std::string line;
    pid_ = spawnReadingFirstLine(args, line);
    if (pid_ < 0) throw std::runtime_error("could not start the test server");
    if (std::sscanf(line.c_str(), "PORT %d", &port_) != 1) {
      stop();
      throw std::runtime_error("test server did not start");
    }
  }
  ~HttpsTestServer() { stop(); }
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "https://" + host + ":" + std::to_string(port_) + path;
  }

 private:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  pid_t pid_ = -1;
  int port_ = 0;
};

// A suite's server: its own CA, a server certificate for 127.0.0.1 and the
// test server; with requesterProtos also the requester tests' messages.
struct LocalHttpsServer {
  explicit LocalHttpsServer(bool requesterProtos = false)
      : server(certs.server("IP:127.0.0.1"), "", requesterProtos ? protoArgs(certs) : std::vector<std::string>{}) {}
  static std::vector<std::string> protoArgs(TestCertificates& c) {
    generateRequesterProtos(c.dir());
    return {"--pb-dir", c.dir()};
  }
  TestCertificates certs;
  HttpsTestServer server;
};

}  // namespace plat::testing
