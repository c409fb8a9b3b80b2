// Test environments of one test file. The tests of a folder run in one
// program, so what a file sets up for its tests (a root folder, a table of
// vended services, a locale, a time zone) must not reach the tests of the
// other files: the environments a file adds are set up before the first test
// suite of that file runs and torn down, last added first, before a suite of
// another file runs and at the end of the run. CTest runs one test a process,
// so each test sees exactly its own file's environments, set up once before
// its suite's SetUpTestSuite, as a program of that file alone would.
//
//   [[maybe_unused]] ::testing::Environment* const kRoot =
//       PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));
//
// The macro keys the environment by the file being compiled, so a support
// header that adds one adds it for each test file that includes it. The
// test main installs what switches them (`FileEnvironments::install`).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#define PLAT_TEST_FILE_ENVIRONMENT(env) ::plat::testing::FileEnvironments::add(__BASE_FILE__, (env))

namespace plat::testing {

// An environment whose SetUp runs a function, for process state a file's
// tests need (the process locale, TZ) that nothing else restores.
class FunctionEnvironment : public ::testing::Environment {
 public:
  explicit FunctionEnvironment(std::function<void()> setUp) : setUp_(std::move(setUp)) {}
  void SetUp() override { setUp_(); }

 private:
  std::function<void()> setUp_;
};

class FileEnvironments {
 public:
  // Takes ownership of `env`, which applies to the tests defined in `file`.
  // Returns `env`, as ::testing::AddGlobalTestEnvironment does.
  static ::testing::Environment* add(const char* file, ::testing::Environment* env) {
    registry()[file].emplace_back(env);
    return env;
  }

  // Installs what sets up and tears down the environments of the file whose
  // tests run; before RUN_ALL_TESTS. When the tests that run are all of one
  // file, its environments are set up with the global ones: a death test's
  // child process hears no test events, and runs one test.
  static void install() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Listener);
    ::testing::AddGlobalTestEnvironment(new Global);
  }

 private:
  using Registry = std::map<std::string, std::vector<std::unique_ptr<::testing::Environment>>>;

  static Registry& registry() {
    static Registry r;
    return r;
  }
  static std::string& current() {
    static std::string file;
    return file;
  }

  static void switchTo(const std::string& file) {
    if (file == current()) return;
    tearDownCurrent();
    current() = file;
    auto it = registry().find(file);
    if (it == registry().end()) return;
    for (auto& env : it->second) env->SetUp();
  }
  static void tearDownCurrent() {
    auto it = registry().find(current());
    current().clear();
    if (it == registry().end()) return;
    for (auto env = it->second.rbegin(); env != it->second.rend(); ++env) (*env)->TearDown();
  }

  class Global : public ::testing::Environment {
   public:
    void SetUp() override {
      std::string only;
      const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
      for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
          const ::testing::TestInfo& test = *suite.GetTestInfo(j);
          if (!test.should_run()) continue;
          if (!only.empty() && only != test.file()) return;
          only = test.file();
        }
      }
      if (!only.empty()) switchTo(only);
    }
    void TearDown() override { tearDownCurrent(); }
  };

  class Listener : public ::testing::EmptyTestEventListener {
   public:
    void OnTestSuiteStart(const ::testing::TestSuite& suite) override {
      if (suite.total_test_count() > 0) switchTo(suite.GetTestInfo(0)->file());
    }
    void OnEnvironmentsTearDownStart(const ::testing::UnitTest&) override { tearDownCurrent(); }
  };
};

}  // namespace plat::testing
