// QLSTestServer: the loopback network location server of the tests
// (qls_server.py beside this header) with its data, script and record files
// in a temporary folder, over plain HTTP or, with TLS, a certificate made by
// openssl at test time.
//
//   QLSTestServer server;                       // plain HTTP
//   server.setData(R"({"aps": {...}})");
//   GXDaemonSettings::instance()->set("ZarvoLocationServer", server.url());
//   ... auto requests = server.requests();      // what arrived, in order
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/testing/HttpsTestServer.h"
#include "platform/json/Json.h"
#include "platform/testing/ShellQuote.h"

class QLSTestServer {
 public:
  struct Request {
    double arrival = 0;
    std::string type;
    std::string body;
    plat::ValueRef headers;
  };

  explicit QLSTestServer(bool tls = false) {
    plat::testing::runOrThrow(
        "protoc --proto_path=" + plat::testing::shellQuoted(plat::testing::sourceDir()) +
        " --python_out=" + plat::testing::shellQuoted(certs_.dir()) + " " +
        plat::testing::shellQuoted(plat::testing::sourceDir() + "/geofixd/External/QLS/qls.proto"));
    std::vector<std::string> extra = {"--pb-dir", certs_.dir() + "/geofixd/External/QLS", "--data", path("data.json"),
                                      "--script", path("script.json"), "--record", path("record.jsonl")};
    plat::testing::CertificatePair leaf{"-", "-"};
    if (tls) {
      leaf = certs_.server("IP:127.0.0.1");
    } else {
      extra.push_back("--plain");
    }
    server_ = std::make_unique<plat::testing::HttpsTestServer>(
        leaf, "", extra,
        plat::testing::sourceDir() + "/geofixd/Daemon/Providers/Location/Network/testing/qls_server.py");
    tls_ = tls;
  }

  std::string url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(server_->port()) + "/loc";
  }
  const plat::testing::TestCertificates& certificates() const { return certs_; }
  std::string path(const std::string& name) const { return certs_.dir() + "/" + name; }

  // What the server answers from, and how it behaves per request (a JSON list).
  void setData(const std::string& json) { write("data.json", json); }
  void setScript(const std::string& json) { write("script.json", json); }

  // Every request that arrived so far, in order.
  std::vector<Request> requests() const {
    std::vector<Request> out;
    std::ifstream in(path("record.jsonl"));
    std::string line;
    while (std::getline(in, line)) {
      plat::StatusOr<plat::ValueRef> parsed = plat::json::parse(line);
      if (!parsed.ok() || !*parsed) continue;
      const plat::ValueRef& v = *parsed;
      Request r;
      v->entry("t")->numberAs(r.arrival);
      r.type = v->entry("type")->str();
      const std::string& hex = v->entry("body")->str();
      for (size_t i = 0; i + 1 < hex.size(); i += 2) r.body.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      r.headers = v->entry("headers");
      out.push_back(std::move(r));
    }
    return out;
  }

 private:
  void write(const std::string& name, const std::string& text) {
    const std::string tmp = path(name + ".tmp");
    std::ofstream(tmp) << text;
    std::filesystem::rename(tmp, path(name));
  }

  plat::testing::TestCertificates certs_;
  std::unique_ptr<plat::testing::HttpsTestServer> server_;
  bool tls_ = false;
};
