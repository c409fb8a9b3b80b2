/*
 * Tests the string functions against known first blocks, by round trips and by the kind of error
 * logged, and the file function on real files in a fresh folder for each test. Small helpers
 * supply repeatable bytes, encrypt() makes the inputs that decryption has to undo, and
 * GXLogCapture collects the log text that is compared. Most file tests go from in.bin to out.bin,
 * and several then list the folder, so that a leftover temporary file makes them fail.
 */
#include "geofixd/Shared/GXCommonAES.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/TempPattern.h"

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

std::string fromHex(const std::string& hex) {
  std::string out;
  // Two digits make one byte; a single digit left at the end is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string toHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Unsigned matters: a plain char may be negative, and the shift would then index in front of the
  // table. Byte a5 gives 'a' from the upper half and '5' from the lower.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Deterministic filler bytes.
std::string pattern(size_t size, unsigned seed = 1) {
  std::string out(size, '\0');
  // Size and seed fix the whole sequence, so a failure repeats with the same bytes.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : out) {
    x = x * 1664525u + 1013904223u;
    // Takes the top byte, because the low bits of such a generator have short cycles; the lowest
    // one merely alternates.
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// 32 bytes, so the string functions choose AES-256 with it, the cipher that the file function is
// fixed to. This lets encrypt() make input files for decrypt().
const std::string kKey = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

std::string encrypt(const std::string& plain, const std::string& key = kKey) {
  std::string out;
  // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns a string.
  EXPECT_TRUE(GXCommonEncryptCopyAES256(plain, out, key));
  return out;
}

TEST(GXCommonAESTest, ZeroIvCbcMatchesTheStandardBlockCipher) {
  // With a zero IV the first block is the plain block cipher of the first
  // plaintext block: the published AES test vectors for each key size.
  const std::string block = fromHex("00112233445566778899aabbccddeeff");
  const struct {
    std::string key, firstBlock;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto& c : cases) {
    std::string data = block;
    ASSERT_TRUE(GXCommonCryptInPlaceAES256(data, fromHex(c.key), kGXCommonCryptEncrypt)) << c.key;
    ASSERT_EQ(data.size(), 32u);  // a full block of padding follows
    // Only the first 16 bytes are compared: the vectors cover a single block, while the second one
    // here is encrypted padding.
    EXPECT_EQ(toHex(data.substr(0, 16)), c.firstBlock) << c.key;
    ASSERT_TRUE(GXCommonCryptInPlaceAES256(data, fromHex(c.key), kGXCommonCryptDecrypt));
    EXPECT_EQ(data, block);
  }
}

TEST(GXCommonAESTest, EncryptionRoundTripsForEverySize) {
  // Sizes on and beside block edges. 15 bytes become 16, but 16 become 32, since padding is always
  // added, and 0 becomes 16.
  for (size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 8191u, 8192u, 8193u, 70000u}) {
    const std::string plain = pattern(size, static_cast<unsigned>(size));
    const std::string sealed = encrypt(plain);
    EXPECT_EQ(sealed.size(), (size / 16 + 1) * 16) << size;
    std::string back;
    ASSERT_TRUE(GXCommonDecryptCopyAES256(sealed, back, kKey)) << size;
    EXPECT_EQ(back, plain) << size;
  }
}

TEST(GXCommonAESTest, CopiesMayShareTheirString) {
  std::string data = "the same string in and out";
  ASSERT_TRUE(GXCommonEncryptCopyAES256(data, data, kKey));
  // The text has 26 characters, which padding brings to 32.
  EXPECT_EQ(data.size(), 32u);
  ASSERT_TRUE(GXCommonDecryptCopyAES256(data, data, kKey));
  EXPECT_EQ(data, "the same string in and out");

  const std::string input = encrypt("kept");
  // Longer than the expected result, so leftover characters would show.
  std::string output = "replaced";
  ASSERT_TRUE(GXCommonDecryptCopyAES256(input, output, kKey));
  EXPECT_EQ(output, "kept");
  EXPECT_EQ(input.size(), 16u);  // the input is not changed
}

TEST(GXCommonAESTest, FailuresAreReportedByKind) {
  std::string wrongKey = kKey;
  // One changed key byte makes the last block decrypt to different bytes, which for this data are
  // not valid padding. All inputs are fixed, so the outcome is the same in each run.
  wrongKey[0] ^= 0x5a;
  std::string damaged = encrypt(pattern(40));
  // 40 bytes encrypt to 48, and the last block carries 8 bytes of padding. Changing one bit of
  // that block garbles all of it when decrypted, the padding included.
  damaged.back() ^= 0x01;
  const struct {
    const char* name;
    std::string data, key;
    int operation;
    const char* message;
  } cases[] = {
      {"wrong key", encrypt(pattern(40)), wrongKey, kGXCommonCryptDecrypt, "Decode error "},
      {"damaged last block", damaged, kKey, kGXCommonCryptDecrypt, "Decode error "},
      {"not whole blocks", pattern(17), kKey, kGXCommonCryptDecrypt,
       "Make sure that padding is set so there is no alignment error: "},
      {"key of 10 bytes", pattern(16), kKey.substr(0, 10), kGXCommonCryptEncrypt, "Unhandled error: "},
      {"empty key", pattern(16), "", kGXCommonCryptDecrypt, "Unhandled error: "},
      {"unknown operation", pattern(16), kKey, 7, "Unhandled error: "},
  };
  for (const auto& c : cases) {
    GXLogCapture log;
    std::string data = c.data;
    EXPECT_FALSE(GXCommonCryptInPlaceAES256(data, c.key, c.operation)) << c.name;
    // A failed call does not trim the string, so the block added for the cipher is still there.
    EXPECT_EQ(data.size(), c.data.size() + 16) << c.name;
    const std::string text = log.text();
    // The optional minus sign is for the bad key lengths and the unknown operation: they are
    // refused before OpenSSL is called and report -1.
    EXPECT_THAT(text, ContainsRegex(std::string("ERROR,Generic,.*") + c.message + "-?[0-9]+")) << c.name;
    // Looks for the start of the key in the log, both as hex and as raw bytes. An empty key is
    // left out because an empty search text is found in any log.
    if (!c.key.empty()) {
      EXPECT_THAT(text, Not(HasSubstr(toHex(c.key.substr(0, 8))))) << c.name;
      EXPECT_THAT(text, Not(HasSubstr(c.key.substr(0, 8)))) << c.name;
    }
  }
}

// Gives each test its own folder and two paths in it. Neither file exists until a test writes it,
// which the missing-input test relies on.
class GXCommonAESFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folder = plat::testing::tempPattern("gx_aes_XXXXXX");
    // mkdtemp fills in the name in place, so folder holds the real path only after this call. A
    // failure here keeps the test body from running.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    dir_ = folder;
    in_ = dir_ + "/in.bin";
    out_ = dir_ + "/out.bin";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is a temporary that closes at the end of its statement, so the bytes are in the
  // file when this returns. Earlier content is replaced.
  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, so tests for absence use fs::exists
  // instead.
  static std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // Entries of the folder other than the given ones.
  std::vector<std::string> others(std::initializer_list<std::string> known) const {
    std::vector<std::string> names;
    // Looks at the top level only, so a file inside a folder named out.bin is not reported.
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::string name = e.path().filename().string();
      bool listed = false;
      for (const auto& k : known) listed = listed || k == name;
      if (!listed) names.push_back(name);
    }
    return names;
  }
  bool decrypt(const std::string& key = kKey) {
    // Only a pointer is passed on, so key must hold at least 32 bytes.
    return GXCommonDecryptFileAES256(in_.c_str(), out_.c_str(), reinterpret_cast<const uint8_t*>(key.data()));
  }

  std::string dir_, in_, out_;
};

TEST_F(GXCommonAESFileTest, DecryptsAcrossChunkBoundaries) {
  // Chosen by encrypted length against the 8192-byte chunk. 8176 and 8191 both encrypt to 8192,
  // one full read; 8192 and 8193 give 8208, which leaves the last 16 bytes to a second read.
  for (size_t size : {0u, 1u, 16u, 8176u, 8191u, 8192u, 8193u, 3 * 8192u + 5u, 100000u}) {
    const std::string plain = pattern(size, static_cast<unsigned>(size) + 7);
    write(in_, encrypt(plain));
    GXLogCapture log;
    // From the second size on, out_ still holds the previous result, so the run also has to
    // replace an existing file.
    ASSERT_TRUE(decrypt()) << size;
    EXPECT_EQ(read(out_), plain) << size;
    EXPECT_THAT(others({"in.bin", "out.bin"}), ::testing::IsEmpty()) << size;
    const std::string text = log.text();
    EXPECT_THAT(text, ContainsRegex("STATUS,Generic,.*Decrypting '" + in_ + "' to '" + out_ +
                                    "' via temporary file '" + out_ + "-decrypt-[A-Za-z0-9]{9}\\.tmp'"))
        << size;
    EXPECT_THAT(text, Not(HasSubstr("ERROR"))) << size;
  }
  struct stat st {};
  ASSERT_EQ(stat(out_.c_str(), &st), 0);
  // The rename moves the temporary file itself, so the output has the mode that file was created
  // with.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(GXCommonAESFileTest, ReplacesAnExistingOutputButNotTheTargetOfALinkThere) {
  const std::string victim = dir_ + "/victim";
  write(victim, "victim");
  // Writing through this link would change victim, while a rename over it replaces only the link.
  fs::create_symlink(victim, out_);
  write(in_, encrypt("fresh"));
  ASSERT_TRUE(decrypt());
  EXPECT_FALSE(fs::is_symlink(out_));
  EXPECT_EQ(read(out_), "fresh");
  EXPECT_EQ(read(victim), "victim");
}

TEST_F(GXCommonAESFileTest, FailuresLeaveTheOutputAloneAndNoTemporaryFile) {
  std::string wrongKey = kKey;
  wrongKey[31] ^= 0x77;
  // 9000 bytes encrypt to 9008, more than one chunk, so decrypted data is already in the temporary
  // file when the padding check fails.
  std::string damaged = encrypt(pattern(9000));
  damaged.back() ^= 0x10;
  const struct {
    const char* name;
    std::string input;
    std::string key;
  } cases[] = {
      {"wrong key", encrypt(pattern(9000)), wrongKey},
      {"damaged last block", damaged, kKey},
      {"size not a multiple of 16", encrypt(pattern(100)).substr(0, 100), kKey},
      {"empty input", "", kKey},
  };
  // All four cases fail at the final call. The third cuts 112 bytes to 100, six blocks and 4 bytes
  // over; the empty input has no block at all.
  for (const auto& c : cases) {
    write(in_, c.input);
    // Known content tells an untouched output from one that was emptied or removed.
    write(out_, "previous");
    GXLogCapture log;
    EXPECT_FALSE(decrypt(c.key)) << c.name;
    const std::string text = log.text();
    EXPECT_THAT(text, ContainsRegex("ERROR,Generic,.*Failed to finalize decryption of '" + in_ + "': -?[0-9]+"))
        << c.name;
    EXPECT_THAT(text, Not(HasSubstr("Also failed to unlink"))) << c.name;
    EXPECT_EQ(read(out_), "previous") << c.name;
    EXPECT_THAT(others({"in.bin", "out.bin"}), ::testing::IsEmpty()) << c.name;
  }
}

TEST_F(GXCommonAESFileTest, AMissingInputReportsTheUnmadeTemporaryFile) {
  // An entry under the unfilled temporary name belongs to someone else.
  const std::string unfilled = out_ + "-decrypt-XXXXXXXXX.tmp";
  GXLogCapture log;
  EXPECT_FALSE(decrypt());
  const std::string text = log.text();
  // The input is opened before the temporary name is filled in, so the second message still shows
  // the X characters.
  EXPECT_THAT(text, HasSubstr("Failed to open input file '" + in_ + "' to decrypt: No such file or directory\n"));
  EXPECT_THAT(text, HasSubstr("Decryption of '" + in_ + "' failed.  Also failed to unlink temporary file '" +
                              unfilled + "': No such file or directory\n"));
  EXPECT_FALSE(fs::exists(out_));

  write(unfilled, "not ours");
  EXPECT_FALSE(decrypt());
  EXPECT_EQ(read(unfilled), "not ours");
}

TEST_F(GXCommonAESFileTest, AnUnusableOutputFolderFailsBeforeReading) {
  write(in_, encrypt("data"));
  const std::string out = dir_ + "/missing/out.bin";
  GXLogCapture log;
  // The temporary file goes beside the output, so the missing folder shows when that file is
  // created, before any input is read. The error is not "name taken", so no other name is tried.
  EXPECT_FALSE(GXCommonDecryptFileAES256(in_.c_str(), out.c_str(), reinterpret_cast<const uint8_t*>(kKey.data())));
  const std::string text = log.text();
  EXPECT_THAT(text, ContainsRegex("Failed to open temporary output file '" + out +
                                  "-decrypt-[A-Za-z0-9]{9}\\.tmp' to save '" + in_ + "' to '" + out +
                                  "': No such file or directory"));
  EXPECT_FALSE(fs::exists(dir_ + "/missing"));
}

// Everything decrypted, but the output name is taken by a folder: the
// decrypted bytes must not be left behind under the temporary name.
TEST_F(GXCommonAESFileTest, ARefusedRenameRemovesTheTemporaryFile) {
  write(in_, encrypt(pattern(9000)));
  // rename refuses to put a file over a folder, which moves the failure to the last step, after
  // the data was written and synced.
  fs::create_directory(out_);
  write(out_ + "/kept", "kept");
  GXLogCapture log;
  EXPECT_FALSE(decrypt());
  const std::string text = log.text();
  EXPECT_THAT(text, ContainsRegex("Failed to rename '" + out_ + "-decrypt-[A-Za-z0-9]{9}\\.tmp' to '" + out_ +
                                  "'. Decryption of '" + in_ + "' failed: 'Is a directory'"));
  EXPECT_THAT(text, Not(HasSubstr("Also failed to unlink")));
  EXPECT_EQ(read(out_ + "/kept"), "kept");
  EXPECT_THAT(others({"in.bin", "out.bin"}), ::testing::IsEmpty());
}

TEST_F(GXCommonAESFileTest, ANullKeyIsRefused) {
  // The input is valid, so the null key is the only reason to fail.
  write(in_, encrypt("data"));
  GXLogCapture log;
  EXPECT_FALSE(GXCommonDecryptFileAES256(in_.c_str(), out_.c_str(), nullptr));
  EXPECT_THAT(log.text(), ContainsRegex("Failed to create decryptor. status = -?[0-9]+"));
  EXPECT_FALSE(fs::exists(out_));
}

}  // namespace
