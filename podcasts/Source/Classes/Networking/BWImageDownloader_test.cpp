#include "podcasts/Source/Classes/Networking/BWImageDownloader.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/image/Codec.h"
#include "platform/operations/OperationQueue.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/urlsession/URLSession.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"

namespace {

// The downloads the requests start go to a port that takes connections and
// never answers, so they stay in flight; the test ends them itself, in the
// order it needs, through the delegate calls with a task of that address.
class BWImageDownloaderTest : public ::testing::Test {
 protected:
  // One root for the suite: the default image store keeps the folder it was made with.
  static void SetUpTestSuite() {
    rw_testing::useBuildTreeMainBundle();
    root_ = new plat::testing::ScopedPlatformRoot();
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  void SetUp() override {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener_, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener_, 16), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    base_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    session_ = plat::URLSession::create(plat::URLSessionConfiguration::defaultSessionConfiguration(), images(),
                                        plat::OperationQueue::create("BWImageDownloaderTest"));
  }
  // The silent downloads fail now; their ends find nothing of the test's left.
  void TearDown() override {
    if (listener_ >= 0) ::close(listener_);
  }

  static BWImageDownloader& images() { return BWImageDownloader::sharedInstance(); }
  // A task of the address that is never started: only its URL is read.
  std::shared_ptr<plat::URLSessionTask> taskFor(const std::string& url) { return session_->downloadTaskWithURL(url); }
  static std::string png() {
    auto bytes = plat::image::encodePng(*plat::image::Bitmap::make(4, 4));
    return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string();
  }

  static plat::testing::ScopedPlatformRoot* root_;
  int listener_ = -1;
  std::string base_;
  std::shared_ptr<plat::URLSession> session_;
};

plat::testing::ScopedPlatformRoot* BWImageDownloaderTest::root_ = nullptr;

TEST_F(BWImageDownloaderTest, AFailedDownloadLeavesTheRecordToTheOneStillInFlight) {
  const std::string url = base_ + "/art/failed-first.png";
  std::atomic<int> first{0}, second{0};
  images().downloadImageUrl(url, "failed-first-1", false, [&](const plat::image::ImageRef&) { ++first; });
  images().downloadImageUrl(url, "failed-first-2", false, [&](const plat::image::ImageRef& image) {
    if (image) ++second;
  });
  images().taskDidFailWithError(*taskFor(url), std::nullopt, 404);
  EXPECT_TRUE(images().infoForUrl(url));
  images().taskDidCompleteWithData(*taskFor(url), png());
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_TRUE(BWImageStore::defaultStore()->hasItemForKey("failed-first-2"));
  EXPECT_FALSE(images().infoForUrl(url));
}

TEST_F(BWImageDownloaderTest, ARequestMadeWhileADownloadIsDeliveredIsNotDropped) {
  const std::string url = base_ + "/art/asked-again.png";
  std::atomic<int> again{0};
  std::atomic<bool> askedAgain{false};
  images().downloadImageUrl(url, "asked-again-1", false, [&](const plat::image::ImageRef&) {
    // Stands in for another thread asking for the address meanwhile.
    if (askedAgain.exchange(true)) return;
    images().downloadImageUrl(url, "asked-again-2", false, [&](const plat::image::ImageRef& image) {
      if (image) ++again;
    });
  });
  images().taskDidCompleteWithData(*taskFor(url), png());
  ASSERT_TRUE(askedAgain);
  ASSERT_TRUE(images().infoForUrl(url));
  images().taskDidCompleteWithData(*taskFor(url), png());
  EXPECT_EQ(again, 1);
  EXPECT_TRUE(BWImageStore::defaultStore()->hasItemForKey("asked-again-2"));
  EXPECT_FALSE(images().infoForUrl(url));
}

// The store takes no empty key, and removing the sizes of "" would remove
// every image it holds: such a request is not made.
TEST_F(BWImageDownloaderTest, AnEmptyCacheKeyRequestsNothingAndLeavesTheStore) {
  const std::string url = base_ + "/art/no-key.png";
  auto store = BWImageStore::defaultStore();
  store->addImage(plat::image::Image::make(*plat::image::Bitmap::make(4, 4)), "kept-artwork");
  ASSERT_TRUE(store->hasItemForKey("kept-artwork"));
  std::atomic<int> delivered{0};
  images().downloadImageUrl(url, "", false, [&](const plat::image::ImageRef&) { ++delivered; });
  images().downloadImageUrl(url, std::string(), false, false);
  EXPECT_FALSE(images().infoForUrl(url));
  EXPECT_TRUE(images().takeRequests().empty());
  images().taskDidCompleteWithData(*taskFor(url), png());
  EXPECT_EQ(delivered, 0);
  EXPECT_TRUE(store->hasItemForKey("kept-artwork"));
}

// A body that is no image is dropped with a record naming the task (its
// address redacted), never the bytes; nothing enters the store.
TEST_F(BWImageDownloaderTest, ABodyThatIsNoImageIsLoggedAndStoresNothing) {
  const std::string url = "http://listener:hunter2@" + base_.substr(7) + "/art/not-an-image.png?key=S3CRET";
  std::atomic<int> delivered{0};
  images().downloadImageUrl(url, "not-an-image", false, [&](const plat::image::ImageRef& image) {
    if (image) ++delivered;
  });
  RWLogger& logger = RWLogger::sharedLogger();
  const std::string saved = logger.auxPath();
  const std::string file =
      (std::filesystem::temp_directory_path() / ("image-downloader-" + std::to_string(::getpid()) + ".log")).string();
  logger.setAuxPath(file);
  images().taskDidCompleteWithData(*taskFor(url), std::string("<html>404 gateway</html>"));
  logger.setAuxPath(saved);
  std::ifstream in(file);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(file);
  EXPECT_EQ(delivered, 0);
  EXPECT_FALSE(BWImageStore::defaultStore()->hasItemForKey("not-an-image"));
  EXPECT_NE(log.find("/art/not-an-image.png"), std::string::npos) << log;
  EXPECT_NE(log.find(" answered no image (24 bytes): "), std::string::npos) << log;
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
  EXPECT_EQ(log.find("S3CRET"), std::string::npos) << log;
  EXPECT_EQ(log.find("gateway"), std::string::npos) << log;
}

}  // namespace
