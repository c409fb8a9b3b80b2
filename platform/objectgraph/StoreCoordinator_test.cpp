/*
 * Runs the coordinator against real SQLite files: opening, migration, refusal of unfit files and
 * values, locks between connections and processes, checkpoints and the row cache. The fixture
 * supplies two versions of one model and a store path with no file behind it yet. Tests write
 * through an ObjectContext or a bare ChangeSet, then look at the file from outside with queryOne,
 * raw SQLite handles or the sqlite3 shell. Scopes and reset() calls matter, because they decide
 * when a connection closes and so whether content sits in the write-ahead log or in the store
 * file.
 */
#include "platform/objectgraph/StoreCoordinator.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <cmath>
#include <cstdint>

#include "platform/objectgraph/ObjectContext.h"
#include "platform/objectgraph/internal/TestModel.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace plat::objectgraph {
namespace {

using namespace plat::objectgraph::testing;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string. Closing the stream drops the POSIX locks
// this process holds on the file, so tests call this only while they have no connection to the
// store open.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the sqlite3 shell on `path` in a process of its own; true when it ran cleanly.
bool sqliteShell(const std::string& path, const std::string& sql) {
  // POSIX locks do not conflict within one process, so a real second process is needed to see
  // whether the locks held here keep others out.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Query results go to /dev/null to stay out of the test log; stderr is left alone, so the
  // shell's errors still show.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>("sqlite3"), const_cast<char*>(path.c_str()), const_cast<char*>(sql.c_str()), nullptr};
  pid_t pid = -1;
  // Looks the shell up in PATH; where it is not installed the result is false, as for failing SQL.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // The order of the checks counts: pid means something only after a successful spawn, and the
  // exit status only after waitpid has filled it in and the child ended by itself rather than by a
  // signal.
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class StoreCoordinatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Version 2 has BWCategory and the podcast's author, which version 1 lacks; version 1 has
    // legacyRank, which version 2 drops. The migration tests rely on these differences.
    current = writeAndReadModel(root.path("/current.mom"), 2);
    older = writeAndReadModel(root.path("/older.mom"), 1);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use both models
    // without checking them.
    ASSERT_TRUE(current && older);
    // Only the path is set; the first writable open in a test creates the store.
    store = root.path("/Library.sqlite");
  }
  plat::testing::ScopedPlatformRoot root;
  std::shared_ptr<const ObjectModel> current, older;
  std::string store;
};

TEST_F(StoreCoordinatorTest, ANewStoreHasATablePerEntityWalAndMetadata) {
  auto c = StoreCoordinator::open(current, store);
  ASSERT_TRUE(c.ok()) << c.status().toString();
  // SQLite records WAL mode in the file itself, so it can be read back without asking the
  // coordinator.
  EXPECT_EQ(queryOne(store, "PRAGMA journal_mode"), "wal");
  // The escaped underscore is a literal one. Unescaped, it would match any character, and the
  // filter would hide every table whose name starts with Z and has a second letter.
  // sqlite_sequence is SQLite's own bookkeeping table.
  EXPECT_EQ(queryOne(store, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'Z\\_%' ESCAPE '\\' "
                            "AND name != 'sqlite_sequence' ORDER BY name"),
            "BWCategory,BWEpisode,BWPlaylist,BWPlaylistSettings,BWPodcast,BWTheme");
  // Ordering by cid gives the columns as the table declares them: the key first, then the
  // attributes, then the to-one relationship.
  EXPECT_EQ(queryOne(store, "SELECT name FROM pragma_table_info('BWEpisode') ORDER BY cid"),
            "Z_PK,uuid,title,podcastUuid,playState,duration,pubDate,artwork,podcast");
  auto meta = StoreCoordinator::readMetadata(store);
  ASSERT_TRUE(meta.ok());
  EXPECT_EQ(meta->uuid, (*c)->storeUuid());
  // The text form of a UUID: 32 hex digits and 4 hyphens.
  EXPECT_EQ(meta->uuid.size(), 36u);
  EXPECT_EQ(meta->entityHashes, current->versionHashes());
  // Opening again keeps the identity.
  c->reset();
  auto again = StoreCoordinator::open(current, store);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)->storeUuid(), meta->uuid);
}

TEST_F(StoreCoordinatorTest, ADifferentModelOpensOnlyWithMigrationWhichKeepsRows) {
  {
    // The scope closes the context and the connection before the file is opened with another
    // model. Closing the last connection also moves the log into the store file.
    auto c = StoreCoordinator::open(older, store);
    ASSERT_TRUE(c.ok());
    auto ctx = ObjectContext::create(ObjectContext::ConcurrencyType::kPrivateQueue, *c);
    ctx->performAndWait([&] {
      auto p = ctx->insertObject("BWPodcast");
      (*p)->setValue("uuid", Value::string("p1"));
      (*p)->setValue("title", Value::string("Kept"));
      (*p)->setValue("legacyRank", Value::int32(3));
      ASSERT_TRUE(ctx->save().ok());
    });
  }
  std::string before = readBytes(store);
  // The default options leave migrate off, so differing hashes are refused.
  auto refused = StoreCoordinator::open(current, store);
  EXPECT_EQ(refused.status().code(), StatusCode::kFailedPrecondition);
  // The compatibility test writes nothing: no journal mode, no log file.
  StoreOptions readOnly;
  readOnly.readOnly = true;
  readOnly.journalMode.clear();
  // Earlier connections have closed and their log is already in the file, so removing the side
  // files loses nothing. It makes the later check for a log meaningful: one found then could only
  // come from the read-only openings.
  fs::remove(store + "-wal");
  fs::remove(store + "-shm");
  std::string quiet = readBytes(store);
  EXPECT_EQ(StoreCoordinator::open(current, store, readOnly).status().code(), StatusCode::kFailedPrecondition);
  // The same options succeed with the model that wrote the store, so the refusal above comes from
  // the entity hashes and not from opening read-only.
  EXPECT_TRUE(StoreCoordinator::open(older, store, readOnly).ok());
  EXPECT_EQ(readBytes(store), quiet);
  EXPECT_FALSE(fs::exists(store + "-wal"));

  StoreOptions migrate;
  migrate.migrate = true;
  auto c = StoreCoordinator::open(current, store, migrate);
  ASSERT_TRUE(c.ok()) << c.status().toString();
  // The row survives while its table loses legacyRank and gains author.
  EXPECT_EQ(queryOne(store, "SELECT title FROM BWPodcast"), "Kept");
  EXPECT_EQ(queryOne(store, "SELECT count(*) FROM pragma_table_info('BWPodcast') WHERE name='legacyRank'"), "0");
  EXPECT_EQ(queryOne(store, "SELECT count(*) FROM pragma_table_info('BWPodcast') WHERE name='author'"), "1");
  EXPECT_EQ(queryOne(store, "SELECT count(*) FROM sqlite_master WHERE name='BWCategory'"), "1");
  EXPECT_EQ(StoreCoordinator::readMetadata(store)->entityHashes, current->versionHashes());
  (void)before;
}

// Indexes are no part of an entity's hash: a store written when the model had
// fewer matches a model with more, and without them every query of the new
// index's column would read each row of its table, however the store grew.
TEST_F(StoreCoordinatorTest, AStoreGetsTheIndexesItsModelAddedWhenOpenedForWriting) {
  // The current model with one more index, on the episodes' play state.
  ValueRef plist = libraryModel();
  // The elements are shared with the plist, so appending here changes the model description
  // itself.
  for (const auto& e : plist->entry("entities")->elements())
    if (e->entry("name")->str() == "BWEpisode") e->entry("indexes")->append(Value::array({Value::string("playState")}));
  std::vector<uint8_t> bytes;
  plist::encode(*plist, plist::Format::Xml, bytes);
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before readFile opens it.
  std::ofstream(root.path("/indexed.mom"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  auto read = ObjectModel::readFile(root.path("/indexed.mom"));
  ASSERT_TRUE(read.ok()) << read.status().toString();
  std::shared_ptr<const ObjectModel> indexed = *read;
  // The test depends on this: with differing hashes the plain open further down would be refused
  // instead of adding the index.
  ASSERT_EQ(indexed->versionHashes(), current->versionHashes());
  const std::string newIndex = "SELECT count(*) FROM sqlite_master WHERE name = 'Z_BWEpisode_I2'";
  // The coordinator is a temporary and closes at once, which leaves the whole store in the file
  // for the byte comparison below.
  ASSERT_TRUE(StoreCoordinator::open(current, store).ok());
  // The index must be absent first, or finding it later would prove nothing.
  EXPECT_EQ(queryOne(store, newIndex), "0");
  // A read-only opening (the compatibility test) writes nothing.
  StoreOptions readOnly;
  readOnly.readOnly = true;
  readOnly.journalMode.clear();
  fs::remove(store + "-wal");
  fs::remove(store + "-shm");
  const std::string quiet = readBytes(store);
  // A lacking index does not stop a read-only opening: the store still matches and is used as it
  // is.
  EXPECT_TRUE(StoreCoordinator::open(indexed, store, readOnly).ok());
  EXPECT_EQ(readBytes(store), quiet);
  {
    auto c = StoreCoordinator::open(indexed, store);
    ASSERT_TRUE(c.ok()) << c.status().toString();
    EXPECT_EQ(queryOne(store, newIndex), "1");
  }
  // A migration gets them too, on an entity it leaves alone.
  const std::string older2 = root.path("/Older.sqlite");
  // Written by version 1, so opening it with the indexed model takes the migration path, unlike
  // the plain open above.
  ASSERT_TRUE(StoreCoordinator::open(older, older2).ok());
  StoreOptions migrate;
  migrate.migrate = true;
  ASSERT_TRUE(StoreCoordinator::open(indexed, older2, migrate).ok());
  EXPECT_EQ(queryOne(older2, newIndex), "1");
}

// An attribute a later model drops goes with the indexes on it (the store
// cannot drop an indexed column); the rows and the other indexes stay.
TEST_F(StoreCoordinatorTest, AMigrationDropsAnIndexedAttributeTheModelNoLongerHas) {
  {
    auto c = StoreCoordinator::open(current, store);
    ASSERT_TRUE(c.ok()) << c.status().toString();
    auto ctx = ObjectContext::create(ObjectContext::ConcurrencyType::kPrivateQueue, *c);
    ctx->performAndWait([&] {
      auto e = ctx->insertObject("BWEpisode");
      (*e)->setValue("uuid", Value::string("e1"));
      (*e)->setValue("podcastUuid", Value::string("p1"));
      ASSERT_TRUE(ctx->save().ok());
    });
  }
  // Joins each index of the table with the columns it covers, so the count is the number of index
  // entries for the column whose quoted name is appended.
  const std::string indexesOn = "SELECT count(*) FROM pragma_index_list('BWEpisode') il, pragma_index_info(il.name) ii "
                                "WHERE ii.name = ";
  ASSERT_EQ(queryOne(store, indexesOn + "'podcastUuid'"), "1");
  ValueRef plist = libraryModel();
  // The version has to be above the store's 2; a lower one would make the store the newer side,
  // which is refused even with migrate.
  plist->setEntry("version", Value::int64(3));
  for (const auto& e : plist->entry("entities")->elements()) {
    if (e->entry("name")->str() != "BWEpisode") continue;
    // Builds the attribute list anew without podcastUuid. The index list is replaced too, so that
    // no index of the later model names the dropped attribute.
    std::vector<ValueRef> kept;
    for (const auto& a : e->entry("attributes")->elements())
      if (a->entry("name")->str() != "podcastUuid") kept.push_back(a);
    e->setEntry("attributes", Value::array(std::move(kept)));
    e->setEntry("indexes", Value::array({Value::array({Value::string("uuid")})}));
  }
  auto later = ObjectModel::fromValue(*plist);
  ASSERT_TRUE(later.ok()) << later.status().toString();
  StoreOptions migrate;
  migrate.migrate = true;
  auto c = StoreCoordinator::open(*later, store, migrate);
  ASSERT_TRUE(c.ok()) << c.status().toString();
  EXPECT_EQ(queryOne(store, "SELECT count(*) FROM pragma_table_info('BWEpisode') WHERE name='podcastUuid'"), "0");
  EXPECT_EQ(queryOne(store, indexesOn + "'podcastUuid'"), "0");
  // The uuid index shows that dropping the column did not take the table's other indexes with it.
  EXPECT_EQ(queryOne(store, indexesOn + "'uuid'"), "1");
  EXPECT_EQ(queryOne(store, "SELECT uuid FROM BWEpisode"), "e1");
}

TEST_F(StoreCoordinatorTest, ATypeChangeCannotBeInferredAndLeavesTheStoreAlone) {
  ASSERT_TRUE(StoreCoordinator::open(older, store).ok());
  ValueRef changed = libraryModel(2);
  // The attribute is picked by position, so reordering the test model changes which one is
  // retyped. It must not be an integer64 already, or there would be no type change to refuse.
  changed->entry("entities")->elements()[0]->entry("attributes")->elements()[1]->setEntry("type", Value::string("integer64"));
  auto model = ObjectModel::fromValue(*changed);
  ASSERT_TRUE(model.ok());
  StoreOptions migrate;
  migrate.migrate = true;
  EXPECT_EQ(StoreCoordinator::open(*model, store, migrate).status().code(), StatusCode::kFailedPrecondition);
  // Version 2 also drops legacyRank, so finding the old hashes and that column together shows that
  // no part of the migration was kept.
  EXPECT_EQ(StoreCoordinator::readMetadata(store)->entityHashes, older->versionHashes());
  EXPECT_EQ(queryOne(store, "SELECT count(*) FROM pragma_table_info('BWPodcast') WHERE name='legacyRank'"), "1");
}

// A store written by a newer model is not "migrated" back: that would drop the
// columns and tables the newer release added, with what they hold.
TEST_F(StoreCoordinatorTest, AStoreOfANewerModelIsNotMigratedBack) {
  {
    auto c = StoreCoordinator::open(current, store);
    ASSERT_TRUE(c.ok()) << c.status().toString();
    auto ctx = ObjectContext::create(ObjectContext::ConcurrencyType::kPrivateQueue, *c);
    ctx->performAndWait([&] {
      auto p = ctx->insertObject("BWPodcast");
      (*p)->setValue("uuid", Value::string("p1"));
      (*p)->setValue("author", Value::string("Newer"));
      ASSERT_TRUE(ctx->save().ok());
    });
  }
  StoreOptions migrate;
  migrate.migrate = true;
  // migrate is set, so the refusal comes from the order of the versions and not from a lack of
  // permission to migrate.
  EXPECT_EQ(StoreCoordinator::open(older, store, migrate).status().code(), StatusCode::kFailedPrecondition);
  // Both the author column and BWCategory are unknown to version 1; a migration back would have
  // removed them along with this value.
  EXPECT_EQ(queryOne(store, "SELECT author FROM BWPodcast"), "Newer");
  EXPECT_EQ(queryOne(store, "SELECT count(*) FROM sqlite_master WHERE name='BWCategory'"), "1");
  EXPECT_EQ(StoreCoordinator::readMetadata(store)->entityHashes, current->versionHashes());
}

// Names a migration reads back from the file go into its statements quoted
// whole: a quote in one neither breaks the statement nor ends the name.
TEST_F(StoreCoordinatorTest, AMigrationQuotesTheNamesItReadsFromTheFile) {
  // Inside a quoted SQL identifier a doubled quote stands for one, so "Z_odd""name" creates the
  // table Z_odd"name. The setup holds the escaped form and gone the real name. In the second case
  // the metadata key is a string in single quotes, where double quotes are literal, so it holds
  // the table's real name after "hash:".
  struct Case {
    const char* setup;  // run on the older store before the migration
    const char* gone;   // the table the migration drops
  } cases[] = {
      {R"(CREATE TABLE "Z_odd""name"(x))", R"(Z_odd"name)"},
      // Listed as an entity of the older model, so the migration drops it.
      {R"(CREATE TABLE "Q""b"(x); CREATE TABLE "Q""""b""; DELETE FROM ""BWPodcast""; SELECT ""1"(x);
          INSERT INTO Z_METADATA VALUES('hash:Q""b"; DELETE FROM "BWPodcast"; SELECT "1', 'x'))",
       R"(Q""b"; DELETE FROM "BWPodcast"; SELECT "1)"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh store; a log left from the case before must not be found
    // beside the new file.
    fs::remove(store);
    fs::remove(store + "-wal");
    fs::remove(store + "-shm");
    {
      auto o = StoreCoordinator::open(older, store);
      ASSERT_TRUE(o.ok());
      auto ctx = ObjectContext::create(ObjectContext::ConcurrencyType::kPrivateQueue, *o);
      ctx->performAndWait([&] {
        auto p = ctx->insertObject("BWPodcast");
        (*p)->setValue("uuid", Value::string("p1"));
        (*p)->setValue("title", Value::string("Kept"));
        ASSERT_TRUE(ctx->save().ok());
      });
    }
    // A raw handle, because the coordinator offers no way to create such tables. It is closed
    // again before the migration needs the file.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, c.setup, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    StoreOptions migrate;
    migrate.migrate = true;
    {
      auto m = StoreCoordinator::open(current, store, migrate);
      EXPECT_TRUE(m.ok()) << m.status().toString();
    }
    // If the second name ended at its inner quote, the DELETE it carries could run and this row
    // would be gone.
    EXPECT_EQ(queryOne(store, "SELECT title FROM BWPodcast"), "Kept") << c.gone;
    // Neither name has a single quote in it, so both can be put into the SQL string as they are.
    EXPECT_EQ(queryOne(store, std::string("SELECT count(*) FROM sqlite_master WHERE name = '") + c.gone + "'"), "0");
  }
}

TEST_F(StoreCoordinatorTest, DamagedAndForeignFilesAreCleanErrors) {
  // The fixed seed gives the same junk on each run. It has to be non-empty, since an empty file
  // would become a new store instead of an error.
  std::mt19937 rng(7);
  std::string junk(8192, '\0');
  for (auto& ch : junk) ch = static_cast<char>(rng());
  std::ofstream(store, std::ios::binary) << junk;
  auto c = StoreCoordinator::open(current, store);
  ASSERT_FALSE(c.ok());
  EXPECT_TRUE(isStoreDamaged(c.status())) << c.status().toString();
  EXPECT_FALSE(StoreCoordinator::readMetadata(store).ok());

  // A database that is not one of ours.
  std::string other = root.path("/other.sqlite");
  sqlite3* db = nullptr;
  sqlite3_open(other.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE t (x)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  auto o = StoreCoordinator::open(current, other);
  // A sound database without the store's metadata is kNotFound, which keeps it apart from the
  // damaged file above.
  EXPECT_EQ(o.status().code(), StatusCode::kNotFound);
  EXPECT_EQ(StoreCoordinator::readMetadata(root.path("/missing.sqlite")).status().code(), StatusCode::kNotFound);
}

TEST_F(StoreCoordinatorTest, AMetadataReadWaitsForAnotherConnectionsLock) {
  // Creates the store and closes it at once, so the shell can have it to itself to change the
  // journal mode.
  ASSERT_TRUE(StoreCoordinator::open(current, store).ok());
  // A rollback journal, where a writer's exclusive lock keeps readers out.
  ASSERT_TRUE(sqliteShell(store, "PRAGMA journal_mode=DELETE"));
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // std::launch::async is needed: a deferred task would first run inside get(), after the commit,
  // and would not meet the lock.
  auto read = std::async(std::launch::async, [&] { return StoreCoordinator::readMetadata(store); });
  // Time for the read to meet the lock; it keeps waiting and reads once the
  // writer is done.
  read.wait_for(std::chrono::milliseconds(200));
  // The 200 ms are far below the ten seconds a connection waits, so a read that met the lock has
  // not given up when this releases it.
  EXPECT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  auto metadata = read.get();
  EXPECT_TRUE(metadata.ok()) << metadata.status().toString();
}

TEST_F(StoreCoordinatorTest, LaterOpeningsKeepTheLocksThatGuardTheLog) {
  auto writer = StoreCoordinator::open(current, store);
  ASSERT_TRUE(writer.ok());
  // Each call uses a new context on the one writer, whose connection stays open throughout the
  // test.
  auto save = [&](const char* uuid) {
    auto ctx = ObjectContext::create(ObjectContext::ConcurrencyType::kPrivateQueue, *writer);
    ctx->performAndWait([&] {
      auto p = ctx->insertObject("BWPodcast");
      (*p)->setValue("uuid", Value::string(uuid));
      ASSERT_TRUE(ctx->save().ok());
    });
  };
  save("before");
  StoreOptions readOnly;
  readOnly.readOnly = true;
  readOnly.journalMode.clear();
  // A read-only opening sees only what is checkpointed, here no store yet;
  // what matters is that it leaves the writer's locks alone.
  auto reader = StoreCoordinator::open(current, store, readOnly);
  // The new store is still in the log, which an immutable opening does not look at.
  EXPECT_EQ(reader.status().code(), StatusCode::kNotFound);
  // Closing any descriptor of a file drops the locks its process holds on that file. These
  // openings and the reset below would therefore cost the writer its locks if one of them closed a
  // descriptor of its own; the shell runs further down find out.
  auto second = StoreCoordinator::open(current, store);
  EXPECT_TRUE(second.ok()) << second.status().toString();
  auto metadata = StoreCoordinator::readMetadata(store);
  EXPECT_TRUE(metadata.ok()) << metadata.status().toString();
  second->reset();
  // Another process's last connection checkpoints and removes the log only
  // when it can lock the whole file, which it must not while we hold it open.
  ASSERT_TRUE(sqliteShell(store, "SELECT count(*) FROM BWPodcast"));
  EXPECT_TRUE(fs::exists(store + "-wal"));
  // Leaving WAL mode needs the file exclusively, so the shell must fail while the writer's locks
  // stand.
  EXPECT_FALSE(sqliteShell(store, "PRAGMA journal_mode=DELETE"));
  save("after");
  writer->reset();
  // Both rows are there, so the log was not taken away between the two saves.
  EXPECT_EQ(queryOne(store, "SELECT uuid FROM BWPodcast ORDER BY uuid"), "after,before");
}

TEST_F(StoreCoordinatorTest, ACheckpointLeavesTheFileAloneTheStoreWhileConnectionsStayOpen) {
  auto writer = StoreCoordinator::open(current, store);
  // Opened before the save and writing nothing itself, so the checkpoint below has to carry over
  // another connection's work.
  auto other = StoreCoordinator::open(current, store);
  ASSERT_TRUE(writer.ok() && other.ok());
  auto ctx = ObjectContext::create(ObjectContext::ConcurrencyType::kPrivateQueue, *writer);
  ctx->performAndWait([&] {
    auto p = ctx->insertObject("BWPodcast");
    (*p)->setValue("uuid", Value::string("kept"));
    ASSERT_TRUE(ctx->save().ok());
  });
  StoreOptions readOnly;
  readOnly.readOnly = true;
  readOnly.journalMode.clear();
  // The new store and its row are in the log only.
  EXPECT_EQ(StoreCoordinator::open(current, store, readOnly).status().code(), StatusCode::kNotFound);
  // Any connection writes the log of all of them.
  ASSERT_TRUE((*other)->checkpoint().ok());
  // The log file still exists, as connections are open, but is cut to zero length; copying its
  // pages into the store without that would leave its size as it was.
  EXPECT_EQ(fs::file_size(store + "-wal"), 0u);
  // The same opening that gave kNotFound before the checkpoint now finds the store and its one
  // row.
  auto reader = StoreCoordinator::open(current, store, readOnly);
  ASSERT_TRUE(reader.ok()) << reader.status().toString();
  EXPECT_EQ((*reader)->storeUuid(), (*writer)->storeUuid());
  auto rows = (*reader)->fetchRows(FetchRequest("BWPodcast"));
  ASSERT_TRUE(rows.ok()) << rows.status().toString();
  EXPECT_EQ(rows->size(), 1u);
  // The connections go on as before.
  ctx->performAndWait([&] {
    auto p = ctx->insertObject("BWPodcast");
    (*p)->setValue("uuid", Value::string("later"));
    ASSERT_TRUE(ctx->save().ok());
  });
  EXPECT_EQ(queryOne(store, "SELECT uuid FROM BWPodcast ORDER BY uuid"), "kept,later");
}

// The read-only opening names the file by URI: whatever the folder holds, it
// opens the same file the writer made. A path that starts with two slashes
// would otherwise read as a URI authority.
TEST_F(StoreCoordinatorTest, AReadOnlyOpeningFindsTheStoreWhateverItsPathHolds) {
  StoreOptions readOnly;
  readOnly.readOnly = true;
  readOnly.journalMode.clear();
  // The folders cover a leading double slash, characters with a meaning in URIs, control
  // characters, and a byte that is not UTF-8. The %41 catches a missing escape: put into a URI as
  // it stands it would decode to A and name another folder, so its percent sign has to be written
  // as %25.
  for (const std::string& folder : {"/" + root.path("/double"), root.path("/a b?c=1#d%41&;'\"\xc3\xa9"),
                                   root.path("/line\nbreak\t\x01"), root.path("/not\xffutf8")}) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(fs::create_directories(folder));
    const std::string path = folder + "/Library.sqlite";
    auto writer = StoreCoordinator::open(current, path);
    ASSERT_TRUE(writer.ok()) << writer.status().toString();
    const std::string uuid = (*writer)->storeUuid();
    // Needed for the reader, which sees the file without its log; the writer stays open meanwhile.
    ASSERT_TRUE((*writer)->checkpoint().ok());
    auto reader = StoreCoordinator::open(current, path, readOnly);
    ASSERT_TRUE(reader.ok()) << reader.status().toString();
    EXPECT_EQ((*reader)->storeUuid(), uuid);
    auto metadata = StoreCoordinator::readMetadata(path);
    ASSERT_TRUE(metadata.ok()) << metadata.status().toString();
    EXPECT_EQ(metadata->uuid, uuid);
  }
}

TEST_F(StoreCoordinatorTest, ACheckpointWaitsForAnotherConnectionsReadThenReportsTheStoreBusy) {
  StoreCoordinator::setBusyTimeoutForTesting(std::chrono::milliseconds(50));
  auto c = StoreCoordinator::open(current, store);
  // The timeout is taken up when a connection opens, so c keeps its 50 ms. Restoring the default
  // before the assertion means that a failure here cannot leave later tests with the short wait.
  StoreCoordinator::setBusyTimeoutForTesting(std::nullopt);
  ASSERT_TRUE(c.ok());
  // In SQLite a plain BEGIN takes no lock yet; the SELECT after it starts the read, and the open
  // transaction then holds that snapshot until COMMIT.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &holder), SQLITE_OK);
  // A read of an older snapshot, kept open, while a write adds to the log.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN; SELECT count(*) FROM BWPodcast", nullptr, nullptr, nullptr), SQLITE_OK);
  auto ctx = ObjectContext::create(ObjectContext::ConcurrencyType::kPrivateQueue, *c);
  ctx->performAndWait([&] {
    auto p = ctx->insertObject("BWPodcast");
    (*p)->setValue("uuid", Value::string("p1"));
    ASSERT_TRUE(ctx->save().ok());
  });
  // The holder still reads from before the save, so the log cannot be emptied, and the checkpoint
  // gives up after its short wait.
  EXPECT_EQ((*c)->checkpoint().code(), StatusCode::kUnavailable);
  ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  // The earlier failure left nothing to repair: once the reader is gone, the same call succeeds.
  EXPECT_TRUE((*c)->checkpoint().ok());
  EXPECT_EQ(fs::file_size(store + "-wal"), 0u);
}

// A value the attribute's column would not give back as itself is refused;
// the conversions between numbers, booleans and dates that callers use stay.
TEST_F(StoreCoordinatorTest, ASaveRefusesAValueThatDoesNotFitItsAttribute) {
  struct Case {
    const char* entity;
    const char* key;
    ValueRef value;
    bool fits;
  };
  // The numbers sit on the edges of each type: 32767 fits integer16 and 70000 does not; 2147483647
  // fits integer32 and one more does not. 0x1p63 is 2^63, exact as a double but one above the
  // largest int64, and NaN has no integer value at all. A fraction such as 3.5 is accepted for an
  // integer attribute, while text is refused even when it spells a number, like "2".
  const std::vector<Case> cases = {
      {"BWEpisode", "playState", Value::int16(-32768), true},    // integer16
      {"BWEpisode", "playState", Value::int64(32767), true},
      {"BWEpisode", "playState", Value::int64(70000), false},
      {"BWEpisode", "playState", Value::int32(-32769), false},
      {"BWEpisode", "playState", Value::float64(3.5), true},
      {"BWEpisode", "playState", Value::float64(40000.0), false},
      {"BWEpisode", "playState", Value::boolean(true), true},
      {"BWEpisode", "playState", Value::string("2"), false},
      {"BWPodcast", "sortOrder", Value::int64(2147483647), true},  // integer32
      {"BWPodcast", "sortOrder", Value::int64(2147483648), false},
      {"BWPodcast", "flags", Value::int64(INT64_MIN), true},      // integer64
      {"BWPodcast", "flags", Value::float64(0x1p63), false},
      {"BWPodcast", "flags", Value::float64(std::nan("")), false},
      {"BWPodcast", "flags", Value::data(Value::Bytes{1}), false},
      {"BWEpisode", "duration", Value::int64(90), true},          // double
      {"BWEpisode", "duration", Value::date(90), true},
      {"BWEpisode", "duration", Value::string("ninety"), false},
      {"BWEpisode", "pubDate", Value::float64(1e9), true},        // date
      {"BWEpisode", "pubDate", Value::string("2026-01-01"), false},
      {"BWPodcast", "subscribed", Value::int64(0), true},         // boolean
      {"BWPodcast", "subscribed", Value::string("yes"), false},
      {"BWEpisode", "title", Value::string("t"), true},           // string
      {"BWEpisode", "title", Value::int64(5), false},
      {"BWEpisode", "title", Value::data(Value::Bytes{'t'}), false},
      {"BWEpisode", "artwork", Value::data(Value::Bytes{1, 2}), true},  // binary
      {"BWEpisode", "artwork", Value::string("png"), false},
      {"BWEpisode", "artwork", Value::dictionary(), false},
  };
  auto c = StoreCoordinator::open(current, store);
  ASSERT_TRUE(c.ok());
  auto ctx = ObjectContext::create(ObjectContext::ConcurrencyType::kPrivateQueue, *c);
  ctx->performAndWait([&] {
    for (const Case& k : cases) {
      // The index comes from the element's address, so k has to be a reference into cases and not
      // a copy.
      SCOPED_TRACE(std::string(k.entity) + "." + k.key + ", case " + std::to_string(&k - cases.data()));
      auto o = ctx->insertObject(k.entity);
      ASSERT_TRUE(o.ok());
      (*o)->setValue(k.key, k.value);
      Status s = ctx->save();
      if (k.fits) {
        EXPECT_TRUE(s.ok()) << s.toString();
      } else {
        EXPECT_EQ(s.code(), StatusCode::kInvalidArgument) << s.toString();
        // The refused object is still pending in the context; without deleting it, the next case's
        // save would fail because of this one.
        ctx->deleteObject(*o);
        ASSERT_TRUE(ctx->save().ok());
      }
    }
    // An update is checked as an insert is; the saved value stays.
    auto e = *ctx->insertObject("BWEpisode");
    e->setValue("playState", Value::int16(3));
    ASSERT_TRUE(ctx->save().ok());
    e->setValue("playState", Value::int64(70000));
    EXPECT_EQ(ctx->save().code(), StatusCode::kInvalidArgument);
  });
  // The refused update left 3 in place. The count also depends on the 3.5 case not being stored as
  // 3, which would make it 2.
  EXPECT_EQ(queryOne(store, "SELECT count(*) FROM BWEpisode WHERE playState = 3"), "1");
  // SQLite would keep 'ninety' as text even in a numeric column, so the query would find it had it
  // been written.
  EXPECT_EQ(queryOne(store, "SELECT count(*) FROM BWEpisode WHERE duration = 'ninety' OR playState = 70000"), "0");
}

TEST_F(StoreCoordinatorTest, ARowReadAfterADeletionNoLongerNamesTheDeletedRow) {
  auto c = StoreCoordinator::open(current, store);
  ASSERT_TRUE(c.ok()) << c.status().toString();
  const EntityDescription& episode = *current->entity("BWEpisode");
  // This is the number among all relationships, which is what RowChange uses. StoreRow::toOnes
  // counts to-one relationships alone, hence the toOneSlot conversions below.
  const size_t podcast = episode.relationshipIndex("podcast");
  // Temporary ids let the episode point at the podcast before either has a key; the save answers
  // with the permanent ids.
  ObjectID p = ObjectID::temporary("BWPodcast"), e = ObjectID::temporary("BWEpisode");
  ChangeSet insert;
  // The null entity leaves it to the coordinator to find the entity from the id.
  insert.inserted.push_back({p, nullptr, {}, {}, {}});
  insert.inserted.push_back({e, nullptr, {}, {{podcast, p}}, {}});
  auto saved = (*c)->save(insert);
  ASSERT_TRUE(saved.ok()) << saved.status().toString();
  const int64_t episodeKey = saved->at(e).primaryKey();
  // Both ways of filling the row cache: a fetch of faults and a single row.
  ASSERT_TRUE((*c)->fetchRows(FetchRequest("BWEpisode")).ok());
  auto before = (*c)->row(episode, episodeKey);
  ASSERT_TRUE(before.ok() && *before);
  // Confirms that the row names the podcast before the deletion, so the 0 at the end is a real
  // change.
  ASSERT_EQ((*before)->toOnes.at(episode.toOneSlot(podcast)), saved->at(p).primaryKey());

  // Only the podcast is listed. The episode changes in the table without being part of the change
  // set, so its cached row has to be dealt with as a side effect of the deletion.
  ChangeSet remove;
  remove.deleted.push_back(saved->at(p));
  ASSERT_TRUE((*c)->save(remove).ok());
  EXPECT_EQ(queryOne(store, "SELECT podcast FROM BWEpisode"), "NULL");
  auto after = (*c)->row(episode, episodeKey);
  ASSERT_TRUE(after.ok() && *after);
  // In a StoreRow 0 means no related row; a stale cached row would still give the podcast's old
  // key.
  EXPECT_EQ((*after)->toOnes.at(episode.toOneSlot(podcast)), 0);
}

}  // namespace
}  // namespace plat::objectgraph
