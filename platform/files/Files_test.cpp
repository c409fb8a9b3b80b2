/*
 * Runs the plat::files functions against real files, links and FIFOs and checks the status, the
 * bytes and what is left in the folder. FilesTest gives each test a fresh temporary folder; a test
 * fills it through put() or std::filesystem, calls the function under test on a path() inside it,
 * and compares the outcome through contents() and strayFiles(). Several tests walk a table of
 * cases in which a single property, such as mode, size or file type, decides the expected code.
 * The umask and the kernel switch for openBeneath belong to the whole process, so the tests that
 * change them put them back.
 */
#include "platform/files/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/FileSizeLimit.h"

namespace fs = std::filesystem;
using plat::files::createExclusively;
using plat::files::readAll;
using plat::files::removeLeftoverTemporaries;
using plat::files::writeAtomically;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in the buffer itself, so tmpl must be a writable string and
    // holds the real folder name only after the call.
    std::string tmpl = (fs::temp_directory_path() / "files_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  // remove_all deletes a symbolic link itself and not what it leads to, so the dangling, looping
  // and outward links that tests plant need no cleanup of their own.
  void TearDown() override { fs::remove_all(dir_); }

  // Joins without normalising, so names such as "." or "open/../door/./file" reach the function
  // under test as written. The name must be relative: an absolute one would replace dir_ instead
  // of extending it.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Reads through links, and returns an empty string for a file that cannot be opened as well as
  // for an empty one.
  static std::string contents(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Replaces whatever the file held. The stream is a temporary, so it is flushed and closed by the
  // end of the statement and the next call sees all the bytes. The mode of a new file depends on
  // the umask, which is why tests that rely on a mode call chmod afterwards.
  static void put(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  // Everything in the folder except the named file: leftovers of a failed write.
  size_t strayFiles(const std::string& keep) const {
    size_t n = 0;
    // Each comparison adds 0 or 1. Hidden names are listed too, so a "." + name + ".tmp-*"
    // temporary counts, but subfolders are not entered: "busy/inner" adds nothing to
    // strayFiles("busy").
    for (const auto& e : fs::directory_iterator(dir_)) n += e.path().filename() != keep;
    return n;
  }

  fs::path dir_;
};

TEST_F(FilesTest, ReadAllReadsWholeFileIncludingEmptyAndLarge) {
  std::string big(300000, '\0');
  // 7 is odd, so the bytes run through all 256 values before repeating (i = 37 gives 259, stored
  // as 3). A block lost or misplaced by anything but a multiple of 256 bytes shows up in the
  // comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  // The explicit length 3 keeps the NUL and the "b"; built from the literal alone, the string
  // would end after "a".
  for (const std::string& text : {std::string(), std::string("a\0b", 3), big}) {
    put(path("f"), text);
    plat::StatusOr<std::vector<uint8_t>> out = readAll(path("f"));
    ASSERT_TRUE(out.ok()) << out.status().toString();
    EXPECT_EQ(std::string(out->begin(), out->end()), text);
  }
}

TEST_F(FilesTest, ReadAllReportsTheCauseWithThePath) {
  plat::StatusOr<std::vector<uint8_t>> missing = readAll(path("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().code(), plat::StatusCode::kNotFound);
  EXPECT_EQ(missing.status().message(), path("missing") + ": " + std::strerror(ENOENT));
  plat::StatusOr<std::vector<uint8_t>> folder = readAll(dir_.string());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.status().message(), dir_.string() + ": " + std::strerror(EISDIR));
  // Nobody opens the other end, so a plain blocking open for reading would hang the test here
  // instead of failing it.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  plat::StatusOr<std::vector<uint8_t>> fifo = readAll(path("fifo"));  // refused, not waited on
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.status().code(), plat::StatusCode::kInvalidArgument);
  // A file past the bound fails before it is read, a sparse one too.
  put(path("f"), std::string(5000, 'x'));
  // The bound is inclusive: 5000 bytes fail with a limit of 4999 and pass with 5000.
  EXPECT_EQ(readAll(path("f"), 4999).status().code(), plat::StatusCode::kOutOfRange);
  EXPECT_EQ(readAll(path("f"), 5000)->size(), 5000u);
  // off_t{1} makes the shift 64 bits wide; a plain int cannot be shifted by 40. Extending the file
  // this way stores no data, so only its claimed size is large, and a reader that allocated by
  // that size before checking the bound would fail here.
  ASSERT_EQ(::truncate(path("f").c_str(), off_t{1} << 40), 0);  // sparse: claims a terabyte
  EXPECT_EQ(readAll(path("f"), 1 << 20).status().code(), plat::StatusCode::kOutOfRange);
}

TEST_F(FilesTest, OpenPlainFileRefusesLinksAndWhatIsNotAFile) {
  put(path("plain"), "x");
  // "linked" leads to a good regular file, so its refusal can only come from the link itself.
  // "dangling" is there for O_CREAT: an open that followed it would create "nowhere", which is
  // checked for after the loop.
  fs::create_symlink(path("plain"), path("linked"));
  fs::create_symlink(path("nowhere"), path("dangling"));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  const struct {
    const char* name;
    int error;
  } refused[] = {{"linked", ELOOP}, {"dangling", ELOOP}, {"fifo", EINVAL}, {".", EISDIR}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // Cleared for each case because neighbouring rows expect the same ELOOP, and a value left from
    // the row before would otherwise pass.
    errno = 0;
    EXPECT_EQ(plat::files::openPlainFile(path(c.name), O_RDONLY | O_CREAT, 0600), -1);
    EXPECT_EQ(errno, c.error);
  }
  EXPECT_FALSE(fs::exists(path("nowhere")));
  // A file opened or made is an ordinary blocking, close-on-exec descriptor.
  for (const char* name : {"plain", "made"}) {
    SCOPED_TRACE(name);
    const int fd = plat::files::openPlainFile(path(name), O_RDONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // O_NONBLOCK is a status flag of the open file (F_GETFL) and FD_CLOEXEC a flag of the
    // descriptor (F_GETFD), hence two separate queries.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
  }
}

// Links and ".." are followed only while they stay inside the folder; with a
// kernel that cannot resolve beneath a folder no link is followed at all.
TEST_F(FilesTest, ReadBeneathNeverLeavesTheFolder) {
  fs::create_directories(path("bundle/en.lproj"));
  fs::create_directories(path("outside"));
  put(path("bundle/en.lproj/table"), "inside");
  put(path("outside/table"), "outside");
  fs::create_symlink("en.lproj", path("bundle/base.lproj"));
  // A relative target is resolved from the link's own folder: from bundle/en.lproj, ".." is
  // bundle, so this link stays inside. "../../outside/table" below climbs one level more and
  // leaves it. The outside file exists, so those refusals are not just a missing target.
  fs::create_symlink("../en.lproj/table", path("bundle/en.lproj/up"));
  fs::create_symlink(path("outside"), path("bundle/out.lproj"));
  fs::create_symlink(path("outside/table"), path("bundle/absolute"));
  fs::create_symlink("../../outside/table", path("bundle/en.lproj/relative"));
  fs::create_symlink(path("bundle"), path("named"));
  struct Case {
    const char* folder;
    const char* relative;
    const char* kernel;    // the contents read, or null: refused
    const char* noKernel;  // the same without the kernel's help
  };
  // The two last columns differ where the path stays inside but needs a link or "..":
  // "en.lproj/../en.lproj/table" has no link at all and is still refused without the kernel. Ways
  // out are refused in both columns.
  const Case cases[] = {
      {"bundle", "en.lproj/table", "inside", "inside"},
      {"named", "en.lproj/./table", "inside", "inside"},  // the folder's own path may be a link
      {"bundle", "base.lproj/table", "inside", nullptr},
      {"bundle", "en.lproj/up", "inside", nullptr},
      {"bundle", "en.lproj/../en.lproj/table", "inside", nullptr},
      {"bundle", "out.lproj/table", nullptr, nullptr},
      {"bundle", "absolute", nullptr, nullptr},
      {"bundle", "en.lproj/relative", nullptr, nullptr},
      {"bundle", "../outside/table", nullptr, nullptr},
      {"bundle", "/outside/table", nullptr, nullptr},
  };
  for (bool kernel : {true, false}) {
    plat::files::setKernelResolvesBeneathForTesting(kernel);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.folder) + "/" + c.relative + (kernel ? "" : " without the kernel"));
      const char* expected = kernel ? c.kernel : c.noKernel;
      auto bytes = plat::files::readBeneath(path(c.folder), c.relative);
      // Must be an ASSERT: the contents are dereferenced next, which is valid only when the read
      // succeeded.
      ASSERT_EQ(bytes.ok(), expected != nullptr) << bytes.status().message();
      if (expected) {
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), expected);
      }
    }
  }
  // The last pass of the loop leaves the switch at false, and it would stay so for later tests in
  // this process.
  plat::files::setKernelResolvesBeneathForTesting(true);
  auto out = plat::files::readBeneath(path("bundle"), "absolute");
  EXPECT_EQ(out.status().code(), plat::StatusCode::kPermissionDenied);
  EXPECT_NE(out.status().message().find("leads out of"), std::string::npos) << out.status().message();
}

TEST_F(FilesTest, WriteCreatesAndReplaces) {
  const std::string p = path("target.plist");
  ASSERT_TRUE(writeAtomically(p, "first", 5, 0644).ok());
  EXPECT_EQ(contents(p), "first");
  ASSERT_TRUE(writeAtomically(p, "second, longer", 14, 0644).ok());
  EXPECT_EQ(contents(p), "second, longer");
  // Null data is accepted with length 0. Going from 14 bytes to none also shows that no tail of
  // the longer contents survives.
  ASSERT_TRUE(writeAtomically(p, nullptr, 0, 0644).ok());
  EXPECT_EQ(contents(p), "");
  EXPECT_EQ(strayFiles("target.plist"), 0u);
}

TEST_F(FilesTest, ModeIsExactWhateverTheUmask) {
  // With this umask a file merely created with 0644 would end up 0600 (0644 & ~0077), as would
  // 0666 and 0640, so the exact bits appear only if they are set explicitly. All rounds write the
  // same path, so the mode must also not be inherited from the file being replaced.
  const mode_t old = ::umask(0077);
  for (unsigned mode : {0600u, 0644u, 0666u, 0640u}) {
    const std::string p = path("m");
    ASSERT_TRUE(writeAtomically(p, "x", 1, mode).ok());
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // 07777 drops the file type bits from st_mode and keeps the permission, setuid, setgid and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
  }
  ::umask(old);
}

TEST_F(FilesTest, CreateExclusivelyKeepsTheFirstFileWhole) {
  const std::string p = path("key");
  const mode_t old = ::umask(0077);
  ASSERT_TRUE(createExclusively(p, "first", 5, 0640).ok());
  ::umask(old);
  // Differs from the first call in both contents and mode, so the checks below would notice either
  // one changing.
  plat::Status second = createExclusively(p, "second", 6, 0600);
  EXPECT_EQ(second.code(), plat::StatusCode::kAlreadyExists);
  EXPECT_EQ(contents(p), "first");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_nlink, 1u);  // the temporary it was linked from is gone
  EXPECT_EQ(strayFiles("key"), 0u);
  // A dangling symbolic link in the name's place is not followed.
  ASSERT_EQ(::symlink(path("elsewhere").c_str(), path("link").c_str()), 0);
  // Exclusive creation goes by the name alone: a link there counts as existing even though its
  // target does not.
  EXPECT_EQ(createExclusively(path("link"), "x", 1, 0600).code(), plat::StatusCode::kAlreadyExists);
  EXPECT_FALSE(fs::exists(path("elsewhere")));
}

TEST_F(FilesTest, MissingFolderFailsAsNotFound) {
  plat::Status written = writeAtomically(path("nofolder/f"), "x", 1, 0644);
  EXPECT_EQ(written.code(), plat::StatusCode::kNotFound);
}

TEST_F(FilesTest, FailedRenameLeavesTargetAndNoTemporary) {
  // A folder in the target's place cannot be replaced by a file.
  fs::create_directory(path("busy"));
  put(path("busy/inner"), "keep");
  plat::Status written = writeAtomically(path("busy"), "new", 3, 0644);
  EXPECT_FALSE(written.ok());
  // The message names the target the caller passed, not the temporary whose rename failed.
  EXPECT_EQ(written.message(), path("busy") + ": " + std::strerror(EISDIR));
  EXPECT_EQ(contents(path("busy/inner")), "keep");
  EXPECT_EQ(strayFiles("busy"), 0u);
}

TEST_F(FilesTest, LeftoverTemporariesOfOneFileAreRemoved) {
  put(path("clients.plist"), "stored");
  put(path(".clients.plist.tmp-a1b2c3"), "half");
  put(path(".clients.plist.tmp-zzzzzz"), "");
  put(path(".other.plist.tmp-a1b2c3"), "another file's");
  put(path("clients.plist.tmp-a1b2c3"), "not hidden: not ours");
  fs::create_directory(path(".clients.plist.tmp-folder"));
  fs::create_symlink(path("clients.plist"), path(".clients.plist.tmp-link"));
  // Only the two regular files whose names start with ".clients.plist.tmp-" count. The others each
  // miss one condition: another file's name, no leading dot, a folder, a link.
  EXPECT_EQ(removeLeftoverTemporaries(path("clients.plist")), 2u);
  EXPECT_FALSE(fs::exists(path(".clients.plist.tmp-a1b2c3")));
  EXPECT_FALSE(fs::exists(path(".clients.plist.tmp-zzzzzz")));
  EXPECT_EQ(contents(path("clients.plist")), "stored");
  for (const char* kept : {".other.plist.tmp-a1b2c3", "clients.plist.tmp-a1b2c3", ".clients.plist.tmp-folder",
                           ".clients.plist.tmp-link"}) {
    // symlink_status looks at the link itself, so the check is about the link and not about
    // clients.plist behind it.
    EXPECT_TRUE(fs::exists(fs::symlink_status(path(kept)))) << kept;
  }
  EXPECT_EQ(removeLeftoverTemporaries(path("missing/clients.plist")), 0u);
}

TEST_F(FilesTest, FailedWriteLeavesOldFileWhole) {
  const std::string p = path("target");
  put(p, "old contents");
  // Limit the file size so the write itself fails part-way.
  const std::string big(100000, 'n');
  plat::Status written;
  ASSERT_TRUE(
      plat::testing::withFileSizeLimit(4096, [&] { written = writeAtomically(p, big.data(), big.size(), 0644); }));
  EXPECT_FALSE(written.ok());
  EXPECT_EQ(written.message(), p + ": " + std::strerror(EFBIG));
  EXPECT_EQ(contents(p), "old contents");
  EXPECT_EQ(strayFiles("target"), 0u);
}

// A file read on behalf of another user: never through a link, never a FIFO
// (which would block the reader), within the size cap, and only when that
// user could read it.
TEST_F(FilesTest, CheckReadableForRefusesWhatTheReaderCouldNotRead) {
  using plat::files::checkReadableFor;
  const unsigned me = ::geteuid();
  // Must be neither the test's user nor root, since root may read any regular file: 1000 gives
  // 1001, and a test run as root uses 65534.
  const unsigned other = me == 0 ? 65534 : me + 1;
  put(path("open"), "abc");
  ::chmod(path("open").c_str(), 0644);
  put(path("private"), "abc");
  ::chmod(path("private").c_str(), 0600);
  put(path("big"), std::string(100, 'x'));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
  // The target is readable by everyone, so the refusal of "link" is due to the link and not to
  // permissions.
  fs::create_symlink(path("open"), path("link"));
  struct Case {
    const char* name;
    unsigned reader;
    plat::StatusCode code;
  } cases[] = {
      {"open", other, plat::StatusCode::kOk},
      {"private", me, plat::StatusCode::kOk},
      {"private", 0, plat::StatusCode::kOk},
      {"private", other, plat::StatusCode::kPermissionDenied},
      {"big", me, plat::StatusCode::kOutOfRange},
      {"fifo", me, plat::StatusCode::kInvalidArgument},
      {"link", me, plat::StatusCode::kInvalidArgument},
      {"missing", me, plat::StatusCode::kNotFound},
  };
  // With a cap of 10 bytes the 3-byte files fit and the 100-byte "big" does not.
  for (const Case& c : cases)
    EXPECT_EQ(checkReadableFor(path(c.name), c.reader, 10).code(), c.code) << c.name << " for uid " << c.reader;
}

// Each level of trust refuses what it does not cover; a link is never
// followed, whatever it leads to.
TEST_F(FilesTest, ReadCheckedReadsOnlyWhatMeetsItsTrust) {
  using plat::files::readChecked;
  using plat::files::Trust;
  using Code = plat::StatusCode;
  for (const auto& [name, mode] : {std::pair{"private", 0600}, {"shared", 0644}, {"writable", 0664}, {"open", 0666}}) {
    put(path(name), "abc");
    ASSERT_EQ(::chmod(path(name).c_str(), static_cast<mode_t>(mode)), 0);
  }
  // One byte over the cap of 10 used below, with a mode that meets the strictest trust, so size
  // alone decides.
  put(path("big"), std::string(11, 'x'));
  ::chmod(path("big").c_str(), 0600);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_directory(path("folder"));
  fs::create_symlink(path("private"), path("link"));
  struct Case {
    const char* name;
    Trust trust;
    Code code;
  };
  // A vector and not an array, because the rows that need root are appended at run time.
  std::vector<Case> cases = {
      {"private", Trust::kOwnerOnly, Code::kOk},
      {"shared", Trust::kOwnerOnly, Code::kPermissionDenied},
      {"shared", Trust::kNotWritableByOthers, Code::kOk},
      {"writable", Trust::kNotWritableByOthers, Code::kPermissionDenied},
      {"open", Trust::kNotWritableByOthers, Code::kPermissionDenied},
      {"open", Trust::kAny, Code::kOk},
      {"big", Trust::kOwnerOnly, Code::kOutOfRange},
      {"fifo", Trust::kAny, Code::kInvalidArgument},
      {"folder", Trust::kAny, Code::kInvalidArgument},
      {"missing", Trust::kAny, Code::kNotFound},
  };
  // Only root can give a file to someone else; another's file is trusted
  // only where any file is.
  if (::geteuid() == 0) {
    put(path("theirs"), "abc");
    ::chmod(path("theirs").c_str(), 0600);
    // A group of -1 leaves the group unchanged. The mode is already 0600, so ownership is the only
    // reason left to refuse the file, and kAny still succeeds because root can open it.
    ASSERT_EQ(::chown(path("theirs").c_str(), 65534, static_cast<gid_t>(-1)), 0);
    cases.push_back({"theirs", Trust::kOwnerOnly, Code::kPermissionDenied});
    cases.push_back({"theirs", Trust::kNotWritableByOthers, Code::kPermissionDenied});
    cases.push_back({"theirs", Trust::kAny, Code::kOk});
  }
  for (const Case& c : cases) {
    const auto read = readChecked(path(c.name), c.trust, 10);
    EXPECT_EQ(read.status().code(), c.code) << c.name << " " << static_cast<int>(c.trust) << ": " << read.status().toString();
    if (read.ok()) {
      EXPECT_EQ(std::string(read->begin(), read->end()), "abc") << c.name;
    } else {
      EXPECT_NE(read.status().message().find(path(c.name)), std::string::npos) << read.status().message();
    }
  }
  // Kept out of the table because only failure is expected here, not a particular code. The target
  // "private" would itself pass at both levels.
  for (Trust trust : {Trust::kAny, Trust::kOwnerOnly}) EXPECT_FALSE(readChecked(path("link"), trust, 10).ok());
}

// The same rule for every folder on the way, which is walked from checked
// descriptors: links to folders are followed as the reader would follow them.
TEST_F(FilesTest, ReadForRefusesWhatTheReaderCouldNotReach) {
  using plat::files::readFor;
  const unsigned me = ::geteuid();
  // mkdtemp makes the test folder 0700, which alone would stop this reader. It is opened to 0755
  // next, so that the refusals below come from "private".
  const unsigned other = me == 0 ? 65534 : me + 1;
  ::chmod(dir_.c_str(), 0755);
  for (const char* folder : {"open", "private"}) fs::create_directory(path(folder));
  ::chmod(path("private").c_str(), 0700);
  fs::create_directory_symlink(path("private"), path("door"));
  // Both files are 0644, so "private/file" is refused to the other reader only because of its 0700
  // folder; checkReadableFor, which looks at the file alone, would allow it.
  for (const char* file : {"open/file", "private/file"}) {
    put(path(file), "abc");
    ::chmod(path(file).c_str(), 0644);
  }
  put(path("open/big"), std::string(100, 'x'));
  ASSERT_EQ(::mkfifo(path("open/fifo").c_str(), 0644), 0);
  fs::create_symlink(path("open/file"), path("open/link"));
  fs::create_directory_symlink(path("loop"), path("loop"));  // a link to itself, never a folder
  struct Case {
    const char* name;
    unsigned reader;
    plat::StatusCode code;
  } cases[] = {
      {"open/file", me, plat::StatusCode::kOk},
      {"door/file", me, plat::StatusCode::kOk},
      {"open/../door/./file", 0, plat::StatusCode::kOk},
      {"private/file", other, plat::StatusCode::kPermissionDenied},
      {"door/file", other, plat::StatusCode::kPermissionDenied},
      {"open/../private/file", other, plat::StatusCode::kPermissionDenied},
      {"open/link", me, plat::StatusCode::kInvalidArgument},
      {"open/fifo", me, plat::StatusCode::kInvalidArgument},
      {"open", me, plat::StatusCode::kInvalidArgument},
      {"open/big", me, plat::StatusCode::kOutOfRange},
      {"open/missing", me, plat::StatusCode::kNotFound},
      {"loop/file", me, plat::StatusCode::kInvalidArgument},
  };
  for (const Case& c : cases) {
    const plat::StatusOr<std::vector<uint8_t>> read = readFor(path(c.name), c.reader, 10);
    EXPECT_EQ(read.status().code(), c.code) << c.name << " for uid " << c.reader;
    if (read.ok()) {
      EXPECT_EQ(std::string(read->begin(), read->end()), "abc") << c.name;
    }
  }
  // Refused for being relative, whether or not such a file exists under the working directory.
  EXPECT_EQ(readFor("open/file", me, 10).status().code(), plat::StatusCode::kInvalidArgument);
}

}  // namespace
