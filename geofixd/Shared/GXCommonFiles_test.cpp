/*
 * Runs the GXCommon file functions against real files and checks the outcome from outside, with
 * stat, streams and the bzip2 and gzip tools. The two fixtures each hold a platform root and build
 * their paths below it, so a test lays out its own sources, targets, links and FIFOs there. The
 * binary image tests need no files: they capture the listing in memory and parse it back into
 * fields. Many cases sit on both sides of a buffer or path limit, so a changed buffer size in the
 * implementation calls for new numbers here. Failure cases look at what was left on disk as well
 * as at the result.
 */
#include "geofixd/Shared/GXCommonFiles.h"
#include "platform/testing/RefusedSync.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/testing/ShellQuote.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cctype>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class GXCommonFilesTest : public ::testing::Test {
 protected:
  
  // stat follows links, so a link to a directory counts as a directory here.
  static bool isDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  // A path that cannot be examined gives 0, which no expected mode equals, so a missing directory
  // fails the comparison. The mask 07777 keeps the set-id and sticky bits too, and a stray one
  // would show.
  static mode_t modeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
  }

  // Must stay declared before root_: members are initialized in declaration order, and root_ is
  // read from this object.
  plat::testing::ScopedPlatformRoot platformRoot_;
  const std::string root_ = platformRoot_.root();
};

TEST_F(GXCommonFilesTest, CreatesOnlyComponentsFollowedBySlashWithMode0700) {
  const std::string a = root_ + "/a";
  // The walk acts only where it meets a "/". It creates a and a/b, while c has no slash after it
  // and is left out; the prefixes down to the root already exist and are skipped.
  ASSERT_TRUE(GXCommonCreateDirectoryPath((a + "/b/c").c_str(), getuid(), getgid()));
  EXPECT_TRUE(isDirectory(a + "/b"));
  EXPECT_FALSE(std::filesystem::exists(a + "/b/c"));
  EXPECT_EQ(modeOf(a), 0700u);
  EXPECT_EQ(modeOf(a + "/b"), 0700u);
  struct stat info;
  ASSERT_EQ(stat((a + "/b").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, getuid());
  EXPECT_EQ(info.st_gid, getgid());

  // The same path with a closing slash: a and a/b now pass the stat check, and c alone is made.
  ASSERT_TRUE(GXCommonCreateDirectoryPath((a + "/b/c/").c_str(), getuid(), getgid()));
  EXPECT_TRUE(isDirectory(a + "/b/c"));
}

TEST_F(GXCommonFilesTest, ExistingDirectoriesKeepTheirMode) {
  const std::string kept = root_ + "/kept";
  ASSERT_EQ(mkdir(kept.c_str(), 0755), 0);
  // mkdir reduces the mode by the umask. Without this chmod a umask of 077 would leave 0700, the
  // mode the function itself gives, and the test could not tell a kept directory from a changed
  // one.
  chmod(kept.c_str(), 0755);
  ASSERT_TRUE(GXCommonCreateDirectoryPath((kept + "/new/").c_str(), getuid(), getgid()));
  EXPECT_EQ(modeOf(kept), 0755u);
  EXPECT_EQ(modeOf(kept + "/new"), 0700u);
}

TEST_F(GXCommonFilesTest, FailsWhenAComponentCannotBeCreated) {
  const std::string file = root_ + "/plain";
  std::ofstream(file) << "x";
  // The parent of "sub/" is a regular file, so its mkdir fails with ENOTDIR. Only EEXIST is
  // tolerated by the walk, hence false.
  EXPECT_FALSE(GXCommonCreateDirectoryPath((file + "/sub/").c_str(), getuid(), getgid()));
}

// Builds root_ + "/" + segments of "dddd/" up to exactly `length` characters.
std::string pathOfLength(const std::string& root, size_t length) {
  // A full segment is 99 letters and a slash, 100 characters, well within the usual 255-character
  // limit for one name. With a root of 20 characters and a length of 1023, 1002 are left after the
  // first slash: ten full segments, then "e/" for the last 2. The result ends in a slash, so the
  // walk creates its last directory too. A root that is already too long comes back unshortened,
  // which is why the callers assert the size.
  std::string path = root + "/";
  while (path.size() < length) {
    const size_t left = length - path.size();
    path += left > 100 ? std::string(99, 'd') + "/" : std::string(left - 1, 'e') + "/";
  }
  return path;
}

TEST_F(GXCommonFilesTest, APathThatDoesNotFitTheWalkIsAFailureAndCreatesNothing) {
  // 1023 is the longest path that fits, because the 1024-byte buffer also holds the closing zero.
  const std::string fits = pathOfLength(root_, 1023);
  ASSERT_EQ(fits.size(), 1023u);
  EXPECT_TRUE(GXCommonCreateDirectoryPath(fits.c_str(), getuid(), getgid()));
  EXPECT_TRUE(isDirectory(fits));

  // The segments are nested, so removing the first one clears the whole chain. Otherwise the check
  // for its absence below would find the directories of the successful call.
  std::filesystem::remove_all(root_ + "/" + std::string(99, 'd'));
  const std::string tooLong = pathOfLength(root_, 1024);
  ASSERT_EQ(tooLong.size(), 1024u);
  // The length is checked before the walk starts, so not even the first segment may appear.
  EXPECT_FALSE(GXCommonCreateDirectoryPath(tooLong.c_str(), getuid(), getgid()));
  EXPECT_FALSE(std::filesystem::exists(root_ + "/" + std::string(99, 'd')));
}

std::vector<std::string> imageLines() {
  char* text = nullptr;
  size_t size = 0;
  // The stream owns the buffer until it is closed: text and size are reliable only after fclose
  // (or a flush), and the buffer must then be released with free. The string is therefore built
  // between those two calls.
  FILE* out = open_memstream(&text, &size);
  GXCommonWriteBinaryImages(out);
  fclose(out);
  std::istringstream in(std::string(text, size));
  free(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One listing line split into its fields; size is signed because the listing can print -1.
struct ImageLine {
  unsigned long long address = 0;
  long long size = 0;
  char marker = 0;
  std::string shortName, processor, buildId, path;
};

// "%16p - %lld %c%s %s <" + 32 hex digits + "> %s"
bool parseImageLine(const std::string& line, ImageLine& out) {
  // The address is padded on the left to 16 columns, so the separator must start at index 16. For
  // 0x7f0012345000, 14 characters long, "0x" stands at index 2 and the 12 digits from index 4 up
  // to the separator are parsed.
  if (line.size() < 16 || line.compare(16, 3, " - ") != 0) return false;
  const size_t hex = line.find("0x");
  if (hex == std::string::npos || hex >= 16) return false;
  out.address = std::stoull(line.substr(hex + 2, 16 - hex - 2), nullptr, 16);
  // 16 columns of address and 3 of separator put the size figure at index 19.
  size_t at = 19;
  const size_t sizeEnd = line.find(' ', at);
  if (sizeEnd == std::string::npos) return false;
  // The figure is the executable bytes minus one, so an image without an executable segment prints
  // -1, and the sign has to be accepted.
  out.size = std::stoll(line.substr(at, sizeEnd - at));
  at = sizeEnd + 1;
  if (at >= line.size()) return false;
  // The marker touches the name without a space between them, and is itself a space on lines after
  // the first. It is taken by position, since searching for the next space would stop on the
  // marker.
  out.marker = line[at++];
  const size_t nameEnd = line.find(' ', at);
  if (nameEnd == std::string::npos) return false;
  out.shortName = line.substr(at, nameEnd - at);
  at = nameEnd + 1;
  const size_t open = line.find(" <", at);
  // Beyond the name and processor, the line needs 2 characters for " <", 32 digits and 2 for "> ".
  // An image with an empty path ends exactly there, and the substr at open + 36 then yields an
  // empty string instead of throwing.
  if (open == std::string::npos || line.size() < open + 2 + 32 + 2) return false;
  out.processor = line.substr(at, open - at);
  out.buildId = line.substr(open + 2, 32);
  if (line.compare(open + 34, 2, "> ") != 0) return false;
  // isxdigit accepts both cases, so lower-case letters are refused separately: the listing prints
  // its bytes with %02X.
  for (char c : out.buildId)
    if (!std::isxdigit(static_cast<unsigned char>(c)) || std::islower(static_cast<unsigned char>(c))) return false;
  out.path = line.substr(open + 36);
  return true;
}

// "other" names 64-bit ARM alone; a processor without a word of its own
// (x86-64 among them) is "unknown".
#if defined(__aarch64__)
constexpr const char* kProcessorWord = "other";
#elif defined(__ARM_ARCH_7A__)
// These branches mirror processorWord in the implementation and have to change together with it,
// as each image line is compared with this constant.
constexpr const char* kProcessorWord = "armv7";
#elif defined(__ARM_ARCH_6__)
constexpr const char* kProcessorWord = "armv6";
#else
constexpr const char* kProcessorWord = "unknown";
#endif

TEST(GXCommonWriteBinaryImagesTest, ListsImagesSortedWithThePlusOnTheFirstLineOnly) {
  const std::vector<std::string> lines = imageLines();
  // The heading, the program itself and at least one shared object.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Binary Images:");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  unsigned long long previous = 0;
  bool sawSelf = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    ImageLine image;
    ASSERT_TRUE(parseImageLine(lines[i], image)) << lines[i];
    // The plus belongs to the lowest load address, whichever image that is, and not to the main
    // program.
    EXPECT_EQ(image.marker, i == 1 ? '+' : ' ') << lines[i];
    EXPECT_EQ(image.processor, kProcessorWord);
    // Equal addresses are allowed, as the insertion places an image after the ones with the same
    // address.
    EXPECT_GE(image.address, previous);
    previous = image.address;
    // For a path without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is
    // the short name, as in the listing.
    EXPECT_EQ(image.shortName, image.path.substr(image.path.rfind('/') + 1));
    // The loader reports the main program without a name. Finding its full path here shows that
    // the /proc/self/exe fallback filled it in.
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


// --- Copies, compression and file facts ---

class GXCommonFileOpsTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return root_ + "/" + name; }

  // The temporary stream is closed at the end of the statement, so the bytes have reached the file
  // before the function under test opens it. Existing contents are replaced.
  static void writeBytes(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }
  // A missing file reads as an empty string, the same as an empty one; a test that must tell them
  // apart has to check for existence as well.
  static std::string readBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Bytes that compress poorly, so sizes near the buffer sizes stay near.
  static std::string noise(size_t size) {
    std::string out(size, '\0');
    // The fixed start value makes each run produce the same bytes, and a shorter result is a
    // prefix of a longer one. It must not be zero, because shifts and exclusive-ors would then
    // give zeros for good.
    uint32_t x = 2463534242u;
    for (char& c : out) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x & 0xff);
    }
    return out;
  }
  // Returns the status from std::system, which is 0 when the shell ran the command and it exited
  // with 0.
  static int run(const std::string& command) { return std::system(command.c_str()); }

  plat::testing::ScopedPlatformRoot platformRoot_;
  const std::string root_ = platformRoot_.root();
};

TEST_F(GXCommonFileOpsTest, CopyKeepsEveryByteAtChunkBoundaries) {
  // The copy reads 1024 bytes at a time. At exactly 1024 the end of file is found only by a second
  // read that returns nothing; 1025 leaves one byte for that read, and 5000 makes four full chunks
  // and one of 904.
  for (size_t size : {size_t{0}, size_t{1}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{5000}}) {
    SCOPED_TRACE(size);
    const std::string bytes = noise(size);
    writeBytes(path("source"), bytes);
    // The target exists and is longer than the smallest sources, so a copy that did not truncate
    // it would leave old bytes behind the new ones.
    writeBytes(path("target"), "old contents that are longer than some sources");
    EXPECT_EQ(GXCommonCopyFile(path("source").c_str(), path("target").c_str()), 1);
    EXPECT_EQ(readBytes(path("target")), bytes);
  }
}

TEST_F(GXCommonFileOpsTest, CopyFailsWithoutSourceOrTarget) {
  EXPECT_EQ(GXCommonCopyFile(path("missing").c_str(), path("target").c_str()), 0);
  // The source is opened first, so its failure leaves no empty target behind.
  EXPECT_FALSE(GXCommonFileExists(path("target").c_str()));
  writeBytes(path("source"), "x");
  EXPECT_EQ(GXCommonCopyFile(path("source").c_str(), path("no/such/folder/target").c_str()), 0);
  // A write error surfaces even when the data sat in the buffer until close.
  EXPECT_EQ(GXCommonCopyFile(path("source").c_str(), "/dev/full"), 0);
}

TEST_F(GXCommonFileOpsTest, CopiesTakeOnlyAPlainFileAsSource) {
  // What may stand in a rotated log's place: a link to a device, a folder.
  // (A FIFO is refused the same way, without waiting for a writer.)
  ASSERT_EQ(symlink("/dev/null", path("device").c_str()), 0);
  // A directory can be opened for reading, so it is the file type check after the open that
  // refuses it. The link is followed, and the device behind it is refused by the same check.
  std::filesystem::create_directory(path("folder"));
  for (const char* name : {"device", "folder"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(GXCommonCopyFile(path(name).c_str(), path("copy").c_str()), 0);
    EXPECT_EQ(GXCommonBzipFile(path(name).c_str(), path("copy.bz2").c_str()), 0);
    EXPECT_FALSE(GXCommonFileExists(path("copy").c_str()));
    EXPECT_FALSE(GXCommonFileExists(path("copy.bz2").c_str()));
  }
}

TEST_F(GXCommonFileOpsTest, BzipCopiesPassTheBzip2ToolAndRestoreTheSource) {
  // With 0 bytes nothing is handed to the compressor, and closing it must still produce a valid
  // empty stream. 250000 bytes of noise need more than two 100,000-byte blocks.
  for (size_t size : {size_t{0}, size_t{1}, size_t{1024}, size_t{250000}}) {
    SCOPED_TRACE(size);
    const std::string bytes = noise(size);
    writeBytes(path("plain.log"), bytes);
    ASSERT_EQ(GXCommonBzipFile(path("plain.log").c_str(), path("plain.log.bz2").c_str()), 1);
    EXPECT_EQ(run("bzip2 -tq " + plat::testing::shellQuoted(path("plain.log.bz2"))), 0);
    ASSERT_EQ(run("bzip2 -dc " + plat::testing::shellQuoted(path("plain.log.bz2")) + " > " +
                  plat::testing::shellQuoted(path("restored"))),
              0);
    EXPECT_EQ(readBytes(path("restored")), bytes);
  }
  EXPECT_TRUE(GXCommonBzipFileInTransaction(path("plain.log").c_str(), path("again.bz2").c_str()));
}

TEST_F(GXCommonFileOpsTest, BzipFailsWhenTheCompressedTailCannotBeWritten) {
  writeBytes(path("plain.log"), noise(2000));
  // /dev/full already exists, so the exclusive create fails and the second open takes it: it is
  // neither a FIFO nor a socket. 2000 bytes do not fill a block, so libbz2 writes nothing before
  // its close, and the full device is noticed there. The stream then has to be abandoned to be
  // freed.
  EXPECT_EQ(GXCommonBzipFile(path("plain.log").c_str(), "/dev/full"), 0);
  EXPECT_EQ(GXCommonBzipFile(path("missing.log").c_str(), path("x.bz2").c_str()), 0);
  EXPECT_FALSE(GXCommonFileExists(path("x.bz2").c_str()));
  EXPECT_FALSE(GXCommonBzipFileInTransaction(path("plain.log").c_str(), "/dev/full"));
}

// Both copies: a rotated log is compressed into one, and must stay as private
// as the log was.
const struct CopyCase {
  const char* name;
  // Both functions return 1 for success, which lets one loop test them alike.
  int (*copy)(const char*, const char*);
} kCopies[] = {{"plain", &GXCommonCopyFile}, {"bzip2", &GXCommonBzipFile}};

TEST_F(GXCommonFileOpsTest, CopiesTakeTheSourceModeAndOwner) {
  // The umask is taken off the mode given to open. 022 removes nothing from 0600, 0640 or 0644,
  // whereas an inherited 077 would turn 0640 into 0600 and fail the test. It is process-wide, so
  // it is put back at the end.
  const mode_t oldMask = ::umask(022);
  for (const CopyCase& c : kCopies) {
    for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0644}}) {
      // The mode appears in decimal in a failure trace: 384 is 0600, 416 is 0640 and 420 is 0644.
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(mode));
      writeBytes(path("log"), noise(3000));
      ASSERT_EQ(::chmod(path("log").c_str(), mode), 0);
      // From root the copy goes to the log's owner, who may read it on.
      const bool root = ::geteuid() == 0;
      // Only root may give a file away, so the owner is changed and checked in that case alone.
      if (root) {
        ASSERT_EQ(::chown(path("log").c_str(), 65534, 65534), 0);
      }
      ::unlink(path("copy").c_str());
      // The old copy had to be unlinked first: mode and owner are given to a newly created target
      // only, and an existing one keeps its own.
      ASSERT_EQ(c.copy(path("log").c_str(), path("copy").c_str()), 1);
      struct stat info {};
      ASSERT_EQ(::lstat(path("copy").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, mode);
      if (root) {
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
      }
    }
  }
  ::umask(oldMask);
}

TEST_F(GXCommonFileOpsTest, CopiesNeverWriteThroughALinkAtTheTarget) {
  for (const CopyCase& c : kCopies) {
    SCOPED_TRACE(c.name);
    writeBytes(path("log"), noise(3000));
    writeBytes(path("elsewhere"), "someone else's file");
    ::unlink(path("copy").c_str());
    // The exclusive create fails because the link's name is taken, and the second open refuses to
    // follow it. The file behind the link must not even be truncated.
    ASSERT_EQ(::symlink(path("elsewhere").c_str(), path("copy").c_str()), 0);
    EXPECT_EQ(c.copy(path("log").c_str(), path("copy").c_str()), 0);
    EXPECT_EQ(readBytes(path("elsewhere")), "someone else's file");
  }
}

// A FIFO put at the target's name (the log folder may be the mobile user's)
// takes nothing and holds nothing up: opened for writing it would wait for a
// reader, and with it the compression queue and every later rotation's job.
TEST_F(GXCommonFileOpsTest, CopiesNeverWriteIntoAFifoAtTheTarget) {
  for (const CopyCase& c : kCopies) {
    SCOPED_TRACE(c.name);
    writeBytes(path("log"), noise(3000));
    ::unlink(path("copy").c_str());
    ASSERT_EQ(::mkfifo(path("copy").c_str(), 0600), 0);
    {
      // With a reader there, the open does not wait: nothing may come out.
      const int reader = ::open(path("copy").c_str(), O_RDONLY | O_NONBLOCK);
      // A non-blocking open for reading returns at once although no writer exists yet.
      ASSERT_GE(reader, 0);
      // With a reader present the non-blocking open for writing succeeds, so here the refusal
      // rests on the file type check. Without a reader, as in the last call of this loop, the open
      // itself fails with ENXIO.
      const int copied = c.copy(path("log").c_str(), path("copy").c_str());
      char byte = 0;
      const ssize_t got = ::read(reader, &byte, 1);
      ::close(reader);
      ASSERT_EQ(copied, 0);
      // 0 means that no writer is left and nothing was written; a positive count would be a byte
      // of the log.
      ASSERT_LE(got, 0);
    }
    // Without one, the copy fails at once instead of waiting for good.
    EXPECT_EQ(c.copy(path("log").c_str(), path("copy").c_str()), 0);
  }
}

// A target the disk did not keep (a write-back it refused, seen only at the
// sync) is a failure: its users delete the source or rename the target over
// an older file after a success.
TEST_F(GXCommonFileOpsTest, ATargetTheDiskDidNotKeepFailsEveryCopy) {
  writeBytes(path("source"), noise(3000));
  ASSERT_EQ(run("gzip -c " + plat::testing::shellQuoted(path("source")) + " > " +
                plat::testing::shellQuoted(path("source.gz"))),
            0);
  // The wrappers bring the int results of the two copies and the bool of the decompression to one
  // signature.
  const struct {
    const char* name;
    std::function<bool(const std::string&)> copy;
  } cases[] = {
      {"plain", [&](const std::string& to) { return GXCommonCopyFile(path("source").c_str(), to.c_str()) == 1; }},
      {"bzip2", [&](const std::string& to) { return GXCommonBzipFile(path("source").c_str(), to.c_str()) == 1; }},
      {"gunzip", [&](const std::string& to) { return GXCommonGzipDecompressFile(path("source.gz").c_str(), to.c_str()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner block limits the refusal to the first copy. The refused sync has to report
      // something other than EINVAL, which GXCommonSyncFile takes as a file that has no sync.
      plat::testing::RefusedSync refused(".refused");
      EXPECT_FALSE(c.copy(path("target.refused")));
    }
    // The failed attempt leaves its target in place, so this also shows that a retry can overwrite
    // it.
    EXPECT_TRUE(c.copy(path("target.refused")));
  }
}

TEST_F(GXCommonFileOpsTest, GzipDecompressionSucceedsForEveryOutputLength) {
  // Empty and whole multiples of the 16 KiB buffer end on a read of nothing.
  for (size_t size : {size_t{0}, size_t{1}, size_t{16383}, size_t{16384}, size_t{16385}, size_t{32768},
                      size_t{100000}}) {
    SCOPED_TRACE(size);
    const std::string bytes = noise(size);
    writeBytes(path("tile"), bytes);
    ASSERT_EQ(run("gzip -c " + plat::testing::shellQuoted(path("tile")) + " > " +
                  plat::testing::shellQuoted(path("tile.gz"))),
              0);
    EXPECT_TRUE(GXCommonGzipDecompressFile(path("tile.gz").c_str(), path("out").c_str()));
    EXPECT_EQ(readBytes(path("out")), bytes);
  }
}

TEST_F(GXCommonFileOpsTest, GzipOutputLimit) {
  writeBytes(path("tile"), noise(40000));
  ASSERT_EQ(
      run("gzip -c " + plat::testing::shellQuoted(path("tile")) + " > " + plat::testing::shellQuoted(path("tile.gz"))),
      0);
  struct Case {
    uint64_t limit;
    bool ok;
  } cases[] = {{40000, true}, {39999, false}, {16384, false}, {0, false}, {kGXGzipNoOutputLimit, true}};
  // The 40000 bytes arrive as reads of 16384, 16384 and 7232. With limit 39999, 7231 bytes are
  // still allowed after two reads, so the third is refused whole and 32768 bytes stay in the
  // target. Limit 16384 stops at the second read and limit 0 at the first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // Cleared for each case, as a success does not reset errno and the value from the previous
    // case would still be there.
    errno = 0;
    EXPECT_EQ(GXCommonGzipDecompressFile(path("tile.gz").c_str(), path("out").c_str(), c.limit), c.ok);
    EXPECT_EQ(errno, c.ok ? 0 : EFBIG);  // callers tell the limit from other failures
    EXPECT_LE(readBytes(path("out")).size(), c.limit);  // stopped at the limit, not after it
  }
  // Plain input counts the same way.
  writeBytes(path("plain"), std::string(100, 'x'));
  // All 100 bytes come in one read, which is refused as a whole at 99; a limit equal to the output
  // passes.
  EXPECT_FALSE(GXCommonGzipDecompressFile(path("plain").c_str(), path("out").c_str(), 99));
  EXPECT_TRUE(GXCommonGzipDecompressFile(path("plain").c_str(), path("out").c_str(), 100));
}

TEST_F(GXCommonFileOpsTest, GzipPassesPlainInputThroughAndRejectsBrokenInput) {
  writeBytes(path("plain"), "not gzip-framed at all\n");
  EXPECT_TRUE(GXCommonGzipDecompressFile(path("plain").c_str(), path("out").c_str()));
  EXPECT_EQ(readBytes(path("out")), "not gzip-framed at all\n");

  // A truncated download is a failure, not a shorter file.
  writeBytes(path("tile"), noise(50000));
  ASSERT_EQ(
      run("gzip -c " + plat::testing::shellQuoted(path("tile")) + " > " + plat::testing::shellQuoted(path("tile.gz"))),
      0);
  const std::string framed = readBytes(path("tile.gz"));
  // Half of the file still begins with the gzip header, so it is treated as a broken gzip stream
  // and not copied as plain input.
  writeBytes(path("cut.gz"), framed.substr(0, framed.size() / 2));
  EXPECT_FALSE(GXCommonGzipDecompressFile(path("cut.gz").c_str(), path("out").c_str()));
  std::string corrupt = framed;
  // A gzip file ends with a 4-byte checksum and a 4-byte length, so the sixth byte from the end is
  // the third of the checksum. The compressed data stays intact, and only the comparison at the
  // end can find the damage.
  corrupt[corrupt.size() - 6] ^= 0x55;  // the checksum no longer matches
  writeBytes(path("bad.gz"), corrupt);
  EXPECT_FALSE(GXCommonGzipDecompressFile(path("bad.gz").c_str(), path("out").c_str()));

  // A source that cannot be examined leaves the target alone.
  writeBytes(path("kept"), "kept");
  // The source is examined before the target is opened, and that open would already empty the
  // file.
  EXPECT_FALSE(GXCommonGzipDecompressFile(path("missing.gz").c_str(), path("kept").c_str()));
  EXPECT_EQ(readBytes(path("kept")), "kept");
  EXPECT_FALSE(GXCommonGzipDecompressFile(path("plain").c_str(), path("no/folder/out").c_str()));
}

TEST_F(GXCommonFileOpsTest, SimpleOperations) {
  writeBytes(path("a"), "12345");
  ASSERT_EQ(mkdir(path("dir").c_str(), 0700), 0);
  writeBytes(path("dir/inside"), "x");
  EXPECT_TRUE(GXCommonFileExists(path("a").c_str()));
  EXPECT_FALSE(GXCommonFileExists(path("nothing").c_str()));
  EXPECT_EQ(GXCommonGetFileSize(path("a").c_str()), 5u);
  // The same result as for an empty file, so a size of 0 does not prove that the file exists.
  EXPECT_EQ(GXCommonGetFileSize(path("nothing").c_str()), 0u);
  EXPECT_FALSE(GXCommonRemoveDirectory(path("dir").c_str()));  // not empty
  EXPECT_TRUE(GXCommonDeleteFile(path("dir/inside").c_str()));
  EXPECT_TRUE(GXCommonRemoveDirectory(path("dir").c_str()));
  writeBytes(path("b"), "replaced");
  EXPECT_TRUE(GXCommonRenameFile(path("a").c_str(), path("b").c_str()));
  EXPECT_EQ(readBytes(path("b")), "12345");
  // The first rename moved a away, so there is no source any more.
  EXPECT_FALSE(GXCommonRenameFile(path("a").c_str(), path("c").c_str()));
  EXPECT_FALSE(GXCommonDeleteFile(path("a").c_str()));

  GXCommonDeleteFileIfExists(path("b").c_str());
  EXPECT_FALSE(GXCommonFileExists(path("b").c_str()));
  GXCommonDeleteFileIfExists(path("b").c_str());  // absent: only logged
}

TEST_F(GXCommonFileOpsTest, SizeOfADescriptorKeepsItsPosition) {
  writeBytes(path("a"), noise(3000));
  const int fd = open(path("a").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // A position that is neither the start nor the end, so a missing restore would show.
  ASSERT_EQ(lseek(fd, 17, SEEK_SET), 17);
  EXPECT_EQ(GXCommonGetFileSizeFd(fd), 3000);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 17);
  close(fd);
  // The closed descriptor is tested before pipe is called, because the new pipe may be given the
  // same number.
  EXPECT_EQ(GXCommonGetFileSizeFd(fd), -1);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_EQ(GXCommonGetFileSizeFd(pipeFds[0]), -1);  // a pipe has no position
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(GXCommonFileOpsTest, TimesAreReferenceTimes) {
  writeBytes(path("a"), "abc");
  // The modification time is 5000 seconds after the reference time plus 250000 microseconds. A
  // quarter of a second is exact in binary, so 5000.25 can be compared without rounding trouble.
  const timeval times[2] = {{1000000000, 0}, {978307200 + 5000, 250000}};  // access, modification
  ASSERT_EQ(utimes(path("a").c_str(), times), 0);
  double change = -1, modification = -1, access = -1;
  int64_t size = -1;
  ASSERT_TRUE(GXCommonGetFileTimestamps(path("a").c_str(), &change, &modification, &access, &size));
  EXPECT_EQ(modification, 5000.0);  // whole seconds
  EXPECT_EQ(access, 1000000000.0 - 978307200.0);
  // utimes cannot choose the change time; the system sets it to the present. Only a lower bound is
  // possible, and 7e8 corresponds to Unix time 1678307200, so the machine's clock must be past
  // that.
  EXPECT_GT(change, 7e8);
  EXPECT_EQ(size, 3);
  double precise = 0;
  ASSERT_TRUE(GXCommonGetFileModificationTime(path("a").c_str(), &precise));
  EXPECT_DOUBLE_EQ(precise, 5000.25);
  EXPECT_TRUE(GXCommonGetFileModificationTime(path("a").c_str(), nullptr));

  // A recognizable value: the failing calls must leave their outputs as they were.
  double untouched = 42;
  EXPECT_FALSE(GXCommonGetFileTimestamps(path("missing").c_str(), &untouched, &untouched, nullptr, nullptr));
  EXPECT_EQ(untouched, 42);
  EXPECT_FALSE(GXCommonGetFileModificationTime(path("missing").c_str(), &untouched));
  EXPECT_EQ(untouched, 42);

  EXPECT_TRUE(GXCommonTouchMTimestamp(path("a").c_str()));
  ASSERT_TRUE(GXCommonGetFileModificationTime(path("a").c_str(), &precise));
  // The tolerance covers the time that passes between the touch and this reading of the clock.
  EXPECT_NEAR(precise, static_cast<double>(time(nullptr)) - 978307200.0, 5.0);
  // Touching does not create a missing file.
  EXPECT_FALSE(GXCommonTouchMTimestamp(path("missing").c_str()));
}

TEST_F(GXCommonFileOpsTest, WriteAllAndMobileOwner) {
  const std::string bytes = noise(200000);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // A pipe takes a large write in parts: the reader drains it meanwhile.
  std::string received;
  // Has to run before the write starts: 200000 bytes exceed the usual 64 KiB a Linux pipe holds,
  // and the write would wait forever with nobody reading.
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) received.append(buffer, n);
  });
  EXPECT_TRUE(GXCommonWriteAll(pipeFds[1], bytes.data(), bytes.size()));
  // The reader's loop ends only when the last write end is closed, so joining before this close
  // would hang. After the join the received bytes can be read without a race.
  close(pipeFds[1]);
  reader.join();
  close(pipeFds[0]);
  EXPECT_EQ(received, bytes);
  EXPECT_FALSE(GXCommonWriteAll(-1, "x", 1));

  writeBytes(path("mine"), "x");
  // The current user stands in for "mobile", since giving a file to its present owner needs no
  // root rights.
  setenv("PLATFORM_MOBILE_USER", getpwuid(getuid())->pw_name, 1);
  EXPECT_EQ(GXCommonSetMobileOwner(path("mine").c_str()), 0);
  EXPECT_NE(GXCommonSetMobileOwner(path("missing").c_str()), 0);
  setenv("PLATFORM_MOBILE_USER", "no-such-user-here", 1);
  EXPECT_EQ(GXCommonSetMobileOwner(path("mine").c_str()), -1);
  // The environment belongs to the whole process, and later tests would otherwise look up the
  // unknown user.
  unsetenv("PLATFORM_MOBILE_USER");
}

}  // namespace
