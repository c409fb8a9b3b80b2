#include "podcasts/Externals/DORovavAdiz/RWMetricsController.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/json/Json.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/MainBundle.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

class RWMetricsControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    plat::testing::makeMainBundle("rwmetrics");
  }

  static std::vector<std::string> lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  plat::testing::ScopedPlatformRoot root;
};

plat::ValueRef named(const std::string& name) {
  auto fields = plat::Value::dictionary();
  fields->setEntry("name", plat::Value::string(name));
  return fields;
}

// A line cut short (a full disk) is not left for the next line to run on
// from: every line in the file is a whole record.
TEST_F(RWMetricsControllerTest, ALineCutShortLeavesNoBrokenLineBehind) {
  RWMetricsController metrics("writes");
  const std::string path = metrics.path();
  ASSERT_FALSE(path.empty());
  metrics.record("event", named("first"));
  const auto size = std::filesystem::file_size(path);

  ASSERT_TRUE(plat::testing::withFileSizeLimit(size + 10, [&] { metrics.record("event", named("cut")); }));

  metrics.record("event", named("third"));
  const std::vector<std::string> found = lines(path);
  ASSERT_EQ(found.size(), 2u);
  std::vector<std::string> names;
  for (const std::string& line : found) {
    auto parsed = plat::json::parse(line);
    ASSERT_TRUE(parsed.ok()) << line;
    names.push_back((*parsed)->entry("name")->str());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"first", "third"}));
}

// The file is bounded: the record that takes it to the limit moves it to
// ".1" (replacing the older one), and the next record starts a new file.
TEST_F(RWMetricsControllerTest, TheFileMovesAsideAtItsLimit) {
  RWMetricsController metrics("bounded");
  const std::string path = metrics.path();
  ASSERT_FALSE(path.empty());
  metrics.record("event", named("first"));
  std::ofstream(path + ".1") << "an older file\n";
  // Ten bytes short of the limit: still kept where it is.
  std::filesystem::resize_file(path, RWMetricsController::kRotateBytes - 10);
  ASSERT_TRUE(std::filesystem::exists(path));

  metrics.record("event", named("at the limit"));
  EXPECT_FALSE(std::filesystem::exists(path));
  const std::vector<std::string> rotated = lines(path + ".1");
  ASSERT_EQ(rotated.size(), 2u);
  EXPECT_NE(rotated[1].find("\"at the limit\""), std::string::npos);

  metrics.record("event", named("next"));
  const std::vector<std::string> fresh = lines(path);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_NE(fresh[0].find("\"next\""), std::string::npos);
}


// JSON has no dates: a record carrying one (a synced podcast's dates, at any
// depth) is written with each date as its seconds since 2001, not dropped.
TEST_F(RWMetricsControllerTest, ADateIsWrittenAsItsSecondsSince2001) {
  RWMetricsController metrics("dates");
  auto item = plat::Value::dictionary();
  item->setEntry("updatedDate", plat::Value::date(1000.5));
  item->setEntry("history", plat::Value::array({plat::Value::date(-20), plat::Value::string("kept")}));
  auto fields = named("dated");
  fields->setEntry("data", item);
  metrics.record("user-action", fields);
  const std::vector<std::string> found = lines(metrics.path());
  ASSERT_EQ(found.size(), 1u);
  auto parsed = plat::json::parse(found[0]);
  ASSERT_TRUE(parsed.ok()) << found[0];
  plat::ValueRef data = (*parsed)->entry("data");
  double seconds = 0;
  ASSERT_TRUE(data->entry("updatedDate")->numberAs(seconds));
  EXPECT_EQ(seconds, 1000.5);
  ASSERT_EQ(data->entry("history")->size(), 2u);
  ASSERT_TRUE(data->entry("history")->elements()[0]->numberAs(seconds));
  EXPECT_EQ(seconds, -20);
  EXPECT_EQ(data->entry("history")->elements()[1]->str(), "kept");
  // The caller's record is left as it was.
  EXPECT_TRUE(item->entry("updatedDate")->is(plat::Kind::Date));
}

}  // namespace
