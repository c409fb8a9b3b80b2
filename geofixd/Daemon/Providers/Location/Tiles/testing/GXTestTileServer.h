// GXTestTileServer: a tile server for tests, the transport's loopback HTTPS
// server (platform/http/testing) over a folder of files, with certificates
// of its own; trust() makes its CA the process's trust anchor. Files put
// under files() are served under url("/files").
//
//   static GXTestTileServer* tiles = new GXTestTileServer();  // SetUpTestSuite
//   tiles->trust();                                          // SetUp
//   writeTile(tiles->files() + "/3/v1" + name + ".gz", tile, true);
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/testing/HttpsTestServer.h"

class GXTestTileServer {
 public:
  GXTestTileServer() : files_(certs_.dir() + "/files") {
    std::filesystem::create_directories(files_);
    server_ = std::make_unique<plat::testing::HttpsTestServer>(certs_.server("IP:127.0.0.1"), "",
                                                               std::vector<std::string>{"--files", files_});
  }
  void trust() { plat::testing::installTrustAnchors(certs_.ca()); }
  const std::string& files() const { return files_; }
  std::string url(const std::string& path) const { return server_->url(path); }

 private:
  plat::testing::TestCertificates certs_;
  std::string files_;
  std::unique_ptr<plat::testing::HttpsTestServer> server_;
};
