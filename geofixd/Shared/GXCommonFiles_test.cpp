#include "geofixd/Shared/GXCommonFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace {

class GXCommonFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/gx_files_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("PLATFORM_ROOT", root_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  static bool isDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  static mode_t modeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
  }

  std::string root_;
};

TEST_F(GXCommonFilesTest, CreatesOnlyComponentsFollowedBySlashWithMode0700) {
  const std::string a = root_ + "/a";
  ASSERT_TRUE(GXCommonCreateDirectoryPath((a + "/b/c").c_str(), getuid(), getgid()));
  EXPECT_TRUE(isDirectory(a + "/b"));
  EXPECT_FALSE(std::filesystem::exists(a + "/b/c"));
  EXPECT_EQ(modeOf(a), 0700u);
  EXPECT_EQ(modeOf(a + "/b"), 0700u);
  struct stat info;
  ASSERT_EQ(stat((a + "/b").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, getuid());
  EXPECT_EQ(info.st_gid, getgid());

  ASSERT_TRUE(GXCommonCreateDirectoryPath((a + "/b/c/").c_str(), getuid(), getgid()));
  EXPECT_TRUE(isDirectory(a + "/b/c"));
}

TEST_F(GXCommonFilesTest, ExistingDirectoriesKeepTheirMode) {
  const std::string kept = root_ + "/kept";
  ASSERT_EQ(mkdir(kept.c_str(), 0755), 0);
  chmod(kept.c_str(), 0755);
  ASSERT_TRUE(GXCommonCreateDirectoryPath((kept + "/new/").c_str(), getuid(), getgid()));
  EXPECT_EQ(modeOf(kept), 0755u);
  EXPECT_EQ(modeOf(kept + "/new"), 0700u);
}

TEST_F(GXCommonFilesTest, FailsWhenAComponentCannotBeCreated) {
  const std::string file = root_ + "/plain";
  std::ofstream(file) << "x";
  EXPECT_FALSE(GXCommonCreateDirectoryPath((file + "/sub/").c_str(), getuid(), getgid()));
}

// Builds root_ + "/" + segments of "dddd/" up to exactly `length` characters.
std::string pathOfLength(const std::string& root, size_t length) {
  std::string path = root + "/";
  while (path.size() < length) {
    const size_t left = length - path.size();
    path += left > 100 ? std::string(99, 'd') + "/" : std::string(left - 1, 'e') + "/";
  }
  return path;
}

TEST_F(GXCommonFilesTest, APathThatDoesNotFitTheWalkIsAFailureAndCreatesNothing) {
  const std::string fits = pathOfLength(root_, 1023);
  ASSERT_EQ(fits.size(), 1023u);
  EXPECT_TRUE(GXCommonCreateDirectoryPath(fits.c_str(), getuid(), getgid()));
  EXPECT_TRUE(isDirectory(fits));

  std::filesystem::remove_all(root_ + "/" + std::string(99, 'd'));
  const std::string tooLong = pathOfLength(root_, 1024);
  ASSERT_EQ(tooLong.size(), 1024u);
  EXPECT_FALSE(GXCommonCreateDirectoryPath(tooLong.c_str(), getuid(), getgid()));
  EXPECT_FALSE(std::filesystem::exists(root_ + "/" + std::string(99, 'd')));
}

std::vector<std::string> imageLines() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  GXCommonWriteBinaryImages(out);
  fclose(out);
  std::istringstream in(std::string(text, size));
  free(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct ImageLine {
  unsigned long long address = 0;
  long long size = 0;
  char marker = 0;
  std::string shortName, processor, buildId, path;
};

// "%16p - %lld %c%s %s <" + 32 hex digits + "> %s"
bool parseImageLine(const std::string& line, ImageLine& out) {
  if (line.size() < 16 || line.compare(16, 3, " - ") != 0) return false;
  const size_t hex = line.find("0x");
  if (hex == std::string::npos || hex >= 16) return false;
  out.address = std::stoull(line.substr(hex + 2, 16 - hex - 2), nullptr, 16);
  size_t at = 19;
  const size_t sizeEnd = line.find(' ', at);
  if (sizeEnd == std::string::npos) return false;
  out.size = std::stoll(line.substr(at, sizeEnd - at));
  at = sizeEnd + 1;
  if (at >= line.size()) return false;
  out.marker = line[at++];
  const size_t nameEnd = line.find(' ', at);
  if (nameEnd == std::string::npos) return false;
  out.shortName = line.substr(at, nameEnd - at);
  at = nameEnd + 1;
  const size_t open = line.find(" <", at);
  if (open == std::string::npos || line.size() < open + 2 + 32 + 2) return false;
  out.processor = line.substr(at, open - at);
  out.buildId = line.substr(open + 2, 32);
  if (line.compare(open + 34, 2, "> ") != 0) return false;
  for (char c : out.buildId)
    if (!std::isxdigit(static_cast<unsigned char>(c)) || std::islower(static_cast<unsigned char>(c))) return false;
  out.path = line.substr(open + 36);
  return true;
}

TEST(GXCommonWriteBinaryImagesTest, ListsImagesSortedWithThePlusOnTheFirstLineOnly) {
  const std::vector<std::string> lines = imageLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Binary Images:");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  unsigned long long previous = 0;
  bool sawSelf = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    ImageLine image;
    ASSERT_TRUE(parseImageLine(lines[i], image)) << lines[i];
    EXPECT_EQ(image.marker, i == 1 ? '+' : ' ') << lines[i];
    EXPECT_EQ(image.processor, "other");
    EXPECT_GE(image.address, previous);
    previous = image.address;
    EXPECT_EQ(image.shortName, image.path.substr(image.path.rfind('/') + 1));
    if (image.path == self) {
      sawSelf = true;
      EXPECT_GT(image.size, 0);
      EXPECT_NE(image.buildId, std::string(32, '0'));  // the linker's build id
    }
  }
  EXPECT_TRUE(sawSelf);
}

TEST(GXCommonWriteBinaryImagesTest, AddressIsRightAlignedIn16Characters) {
  const std::vector<std::string> lines = imageLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1].find(" - "), 16u) << lines[1];
}

}  // namespace
