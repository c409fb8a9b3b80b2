/*
 * Runs the collecting, the serving of pieces and the client's writing in one process, with a fetch
 * that calls piece() directly instead of using the socket. Each test registers the same five
 * providers, of which two are collected: big.bin at index 0 and empty.json at index 1. Collection
 * numbers go on counting across tests, so they are taken from the replies and never written as
 * constants.
 */
#include "podcasts/Source/Control/BWDebugDataCommands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "podcasts/Externals/RWDebug/RWDebugDataManager.h"

namespace {

using plat::ValueRef;

int64_t number(const ValueRef& v) {
  int64_t n = 0;
  v->numberAs(n);
  return n;
}

// A provider with fixed answers: no value stands for a provider without data, an empty string for
// an empty file.
struct Provider : RWDebugDataProvider {
  Provider(std::string n, std::optional<std::string> d) : name(std::move(n)), data(std::move(d)) {}
  std::optional<std::string> debugData() const override { return data; }
  std::string debugDataFileName() const override { return name; }
  std::string name;
  std::optional<std::string> data;
};

class BWDebugDataCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry is shared by the process, so providers registered elsewhere would shift the
    // indexes the tests use.
    RWDebugDataManager::removeAllDataProvidersForTesting();
    // The fixed seed gives the same bytes on every run. 2500 of them do not divide evenly into
    // pieces of 1000, so the last piece is a short one.
    std::mt19937 random(7);
    for (int i = 0; i < 2500; ++i) big.push_back(char(random()));
    for (const auto& [name, data] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"big.bin", big}, {"gone.bin", std::nullopt}, {"../escape", std::string("x")},
             {"empty.json", std::string()}, {"sub/dir", std::string("y")}})
      RWDebugDataManager::registerDataProvider(std::make_shared<Provider>(name, data));
    // writeCollection() makes only the last level of its path, so the parent has to be there.
    std::filesystem::create_directories(root);
  }
  void TearDown() override {
    RWDebugDataManager::removeAllDataProvidersForTesting();
    std::filesystem::remove_all(root);
  }
  // The client's requests, answered in-process with small pieces.
  BWDebugDataCommands::PieceFetch fetch(size_t pieceBytes) {
    // Takes the arguments in the order writeCollection() sends them: collection, index, offset.
    // The count shows how many requests a whole transfer needs.
    return [this, pieceBytes](const std::vector<std::string>& args) -> plat::StatusOr<ValueRef> {
      ++requests;
      return BWDebugDataCommands::piece(std::stoull(args.at(0)), std::stoull(args.at(1)), std::stoull(args.at(2)),
                                        pieceBytes);
    };
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // The process id keeps test processes that run at the same time out of each other's folders.
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("bwdebugdata." + std::to_string(::getpid()));
  std::string big;
  int requests = 0;
};

TEST_F(BWDebugDataCommandsTest, TheClientMakesItsFolderAndWritesEachFileInPieces) {
  // Base64 turns 3 bytes into 4; the 4096 bytes are room for the rest of the reply.
  EXPECT_LT(BWDebugDataCommands::kPieceBytes * 4 / 3 + 4096, plat::app::ControlClient::kMaxReplyBytes);
  auto collection = BWDebugDataCommands::collect();
  // Without data, or without a plain file name: left out.
  ASSERT_EQ(collection->entry("files")->size(), 2u);
  EXPECT_EQ(collection->entry("files")->elements()[0]->entry("name")->str(), "big.bin");

  const auto dir = root / "out";
  auto written = BWDebugDataCommands::writeCollection(collection, dir.string(), fetch(1000));
  ASSERT_TRUE(written.ok()) << written.status().toString();
  EXPECT_EQ((*written)->size(), 2u);
  EXPECT_EQ(requests, 3 + 1);  // 1000 + 1000 + 500 bytes, then the empty file
  EXPECT_EQ(read(dir / "big.bin"), big);
  EXPECT_TRUE(std::filesystem::exists(dir / "empty.json"));
  EXPECT_EQ(std::filesystem::file_size(dir / "empty.json"), 0u);
  // "../escape" written relative to root/out would have landed here.
  EXPECT_FALSE(std::filesystem::exists(root / "escape"));
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // Handed over whole, the collection is gone; an existing folder is refused.
  EXPECT_FALSE(BWDebugDataCommands::piece(number(collection->entry("collection")), 0, 0).ok());
  // A fresh collection is made so that the refusal comes from the folder, not from a number
  // already dropped.
  auto again = BWDebugDataCommands::writeCollection(BWDebugDataCommands::collect(), dir.string(), fetch(1000));
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(read(dir / "big.bin"), big);
}

TEST_F(BWDebugDataCommandsTest, PiecesOfAnotherCollectionOrPastTheEndAreRefused) {
  auto first = BWDebugDataCommands::collect();
  auto second = BWDebugDataCommands::collect();
  const uint64_t n1 = uint64_t(number(first->entry("collection")));
  const uint64_t n2 = uint64_t(number(second->entry("collection")));
  EXPECT_NE(n1, n2);
  struct Case {
    uint64_t collection, index, offset;
    bool ok;
  };
  // No case here reaches the end of the last file, so the second collection outlives the whole
  // table. Offset 2500 does end file 0, but index 1 is still to come.
  for (const Case& c : std::vector<Case>{{n1, 0, 0, false},  // replaced by the next
                                         {0, 0, 0, false},
                                         {n2, 2, 0, false},
                                         {n2, 0, 2501, false},
                                         {n2, 0, 2500, true},  // the end itself: nothing, and the end
                                         {n2, 0, 100, true}}) {
    auto got = BWDebugDataCommands::piece(c.collection, c.index, c.offset, 1000);
    EXPECT_EQ(got.ok(), c.ok) << c.collection << " " << c.index << " " << c.offset;
  }
  // 500 bytes remain from offset 2000, fewer than the limit, so this piece ends the file.
  auto tail = BWDebugDataCommands::piece(n2, 0, 2000, 1000);
  ASSERT_TRUE(tail.ok());
  EXPECT_TRUE((*tail)->entry("end")->boolValue());
  // A reply the client cannot read writes nothing past what it made.
  const auto dir = root / "bad";
  // An empty piece that does not end its file would leave the offset at 0 and repeat the same
  // request without end; writeCollection() gives up at the first one.
  auto bad = BWDebugDataCommands::writeCollection(
      second, dir.string(), [](const std::vector<std::string>&) -> plat::StatusOr<ValueRef> {
        auto piece = plat::Value::dictionary();
        piece->setEntry("data", plat::Value::string(""));
        piece->setEntry("end", plat::Value::boolean(false));
        return ValueRef(piece);
      });
  EXPECT_FALSE(bad.ok());
  // A reply that is not a dictionary is refused before the folder is made, so no piece is
  // requested.
  EXPECT_FALSE(BWDebugDataCommands::writeCollection(plat::Value::string("x"), (root / "x").string(), fetch(1)).ok());
}

}  // namespace
