#include "platform/signing/RecordSignature.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/ScopedPlatformRoot.h"

namespace {

namespace fs = std::filesystem;

TEST(RecordSignatureTest, FirstUsesAtOnceAllReadOneWholeKey) {
  std::string tmpl = (fs::temp_directory_path() / "record_signature.XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::vector<uint8_t> device{1, 2, 3};
  const std::vector<uint8_t> digest(32, 7);
  // Several processes may make the key at once: none may read a part of the
  // winner's key, and all sign alike.
  constexpr int kRounds = 20;
  constexpr int kThreads = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string keyPath = tmpl + "/toffle" + std::to_string(round) + ".key";
    std::vector<std::optional<std::vector<uint8_t>>> signatures(kThreads);
    std::vector<std::string> failures(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) {
        }
        plat::StatusOr<plat::RecordSignature> signer = plat::RecordSignature::open(keyPath);
        plat::StatusOr<std::vector<uint8_t>> signature =
            signer.ok() ? signer->compute(device, digest) : plat::StatusOr<std::vector<uint8_t>>(signer.status());
        if (signature.ok()) signatures[t] = *signature;
        else failures[t] = signature.status().toString();
      });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
      ASSERT_TRUE(signatures[t].has_value()) << failures[t];
      EXPECT_EQ(*signatures[t], *signatures[0]);
    }
    EXPECT_EQ(fs::file_size(keyPath), plat::RecordSignature::kKeyBytes);
    EXPECT_EQ(fs::status(keyPath).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmpl)) ++entries;
  EXPECT_EQ(entries, static_cast<size_t>(kRounds)) << "no temporaries left";
  fs::remove_all(tmpl);
}

TEST(RecordSignatureTest, NoSignatureComesOfAFailedHmac) {
  plat::testing::ScopedPlatformRoot root;
  auto signer = plat::RecordSignature::open(root.path("/toffle.key"));
  ASSERT_TRUE(signer.ok()) << signer.status().toString();
  const std::vector<uint8_t> device{1, 2, 3};
  const std::vector<uint8_t> digest(20, 7);
  ASSERT_TRUE(signer->compute(device, digest).ok());
  // No provider answers the properties asked for: every fetch of libcrypto fails.
  ASSERT_EQ(EVP_set_default_properties(nullptr, "provider=gx-none"), 1);
  auto failed = signer->compute(device, digest);
  const bool zerosPass = signer->verify(device, digest, std::vector<uint8_t>(plat::RecordSignature::kSignatureBytes, 0));
  ASSERT_EQ(EVP_set_default_properties(nullptr, ""), 1);
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(zerosPass);
}

}  // namespace
