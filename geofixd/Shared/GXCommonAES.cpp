/*
 * Encrypts and decrypts with OpenSSL's AES-CBC, either a whole string inside its own memory or a
 * file streamed through a temporary one. The two copy functions assign and then call the in-place
 * one, which grows the string by a block, runs cryptOnce over it and trims it to the produced
 * length. The file function drives a cipher context of its own and gives the result its final name
 * by a rename as the last step. Errors travel through OpenSSL's per-thread queue, which is cleared
 * before an operation and read by takeStatus() for the number that is logged.
 */
#include "geofixd/Shared/GXCommonAES.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/proverr.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Shared/GXCommonFiles.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

// The AES block in bytes. It is also the most that padding can add, so it serves as the spare room
// wherever output is sized.
constexpr size_t kBlockSize = 16;
constexpr size_t kChunkSize = 8192;
// Chaining starts from a zero block: the files carry no IV.
constexpr unsigned char kZeroIv[kBlockSize] = {};
// Beyond this the single-call interface of the cipher (int lengths) no longer
// covers the data in one pass.
constexpr size_t kMaxInPlaceLength = static_cast<size_t>(INT_MAX) - 2 * kBlockSize;

// Status reported when the failure is ours and the cipher library queued no
// error of its own (an unusable key length, a bad operation).
constexpr int kStatusParameter = -1;

// Lets unique_ptr free the context on each return path; freeing it also wipes the key material it
// holds.
struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

enum class FailureKind { kDecode, kAlignment, kBufferTooSmall, kOther };

// The cipher library's most recent error on this thread as the status
// number; the queue is emptied so that the next operation starts clean.
int takeStatus() {
  // Peeks at the newest entry, since ERR_get_error would hand out the oldest one.
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return kStatusParameter;
  return static_cast<int>(code);
}

// Turns a status from takeStatus() into the kind that selects the log message. Library and reason
// are compared together, because a reason number has a meaning only within its own library.
FailureKind classify(int status) {
  if (status == kStatusParameter) return FailureKind::kOther;
  // Goes through unsigned int first: a negative status converted directly would be sign-extended
  // into the upper half of a 64-bit unsigned long and would no longer match the packed error code.
  unsigned long code = static_cast<unsigned long>(static_cast<unsigned int>(status));
  int lib = ERR_GET_LIB(code);
  int reason = ERR_GET_REASON(code);
  if (lib == ERR_LIB_PROV) {
    if (reason == PROV_R_BAD_DECRYPT) return FailureKind::kDecode;
    if (reason == PROV_R_WRONG_FINAL_BLOCK_LENGTH) return FailureKind::kAlignment;
    if (reason == PROV_R_OUTPUT_BUFFER_TOO_SMALL) return FailureKind::kBufferTooSmall;
  } else if (lib == ERR_LIB_EVP) {
    if (reason == EVP_R_BAD_DECRYPT) return FailureKind::kDecode;
    if (reason == EVP_R_WRONG_FINAL_BLOCK_LENGTH || reason == EVP_R_DATA_NOT_MULTIPLE_OF_BLOCK_LENGTH)
      return FailureKind::kAlignment;
  }
  return FailureKind::kOther;
}

// Any length other than 16, 24 or 32, zero included, gives nullptr, which cryptOnce reports as
// kStatusParameter.
const EVP_CIPHER* cipherForKeyLength(size_t length) {
  switch (length) {
    case 16:
      return EVP_aes_128_cbc();
    case 24:
      return EVP_aes_192_cbc();
    case 32:
      return EVP_aes_256_cbc();
    default:
      return nullptr;
  }
}

// One pass of the cipher over `length` bytes at `buffer`, writing into the
// same buffer (room for length + 16). On failure `status` is set.
bool cryptOnce(unsigned char* buffer, size_t length, const std::string& key, int operation, size_t& produced,
               int& status) {
  // Entries left by earlier OpenSSL calls on this thread would otherwise be reported as the cause
  // of a failure here.
  ERR_clear_error();
  const EVP_CIPHER* cipher = cipherForKeyLength(key.size());
  // These cases are refused before OpenSSL sees them, so the status is set directly. The length
  // limit also keeps the cast to int below, and length + 16, within range.
  if (cipher == nullptr || (operation != kGXCommonCryptEncrypt && operation != kGXCommonCryptDecrypt) ||
      length > kMaxInPlaceLength) {
    status = kStatusParameter;
    return false;
  }
  CipherContext ctx(EVP_CIPHER_CTX_new());
  int enc = operation == kGXCommonCryptEncrypt ? 1 : 0;
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), kZeroIv,
                        enc) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 1) != 1) {
    status = takeStatus();
    return false;
  }
  int updated = 0;
  // Input and output are the same address, an overlap that EVP allows. When decrypting, update
  // holds back the last whole block, because only the final call can tell padding from data: 48
  // bytes in give 32 here.
  if (EVP_CipherUpdate(ctx.get(), buffer, &updated, buffer, static_cast<int>(length)) != 1) {
    status = takeStatus();
    return false;
  }
  int finished = 0;
  // Continues right behind the bytes from update. Encrypting 40 bytes gives 32 from update and 16
  // here, 48 in all; decrypting those 48 gives 32 and then 8, with the padding checked and
  // removed.
  if (EVP_CipherFinal_ex(ctx.get(), buffer + updated, &finished) != 1) {
    status = takeStatus();
    return false;
  }
  produced = static_cast<size_t>(updated) + static_cast<size_t>(finished);
  return true;
}

// The GNU form of strerror_r returns a pointer that need not be the buffer, so the string is built
// from the returned pointer.
std::string errorText(int err) {
  char buffer[256];
  return strerror_r(err, buffer, sizeof buffer);
}

// Writes all of `size` bytes, continuing after partial writes; false with
// errno set on an error.
bool writeAll(int fd, const unsigned char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A zero result sets no errno, so one is supplied for the caller's message; trying again could
    // loop forever.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Creates `path` (whose last 13 characters are "XXXXXXXXX.tmp") exclusively
// under a fresh name, owner read/write only. O_EXCL refuses any existing
// entry, a planted symbolic link included.
int createUniqueFile(std::string& path) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Leaves out the terminating null, so an index below kLetters is one of the 62 characters.
  constexpr size_t kLetters = sizeof kAlphabet - 1;
  constexpr size_t kRandomCount = 9;
  // Start of the nine letters: ".tmp" takes the last 4 characters and the letters the 9 before
  // them.
  const size_t at = path.size() - 4 - kRandomCount;
  // Only a name that is already taken leads to another try. The letters are replaced in the
  // caller's string, so after success it holds the name to use for messages, rename and unlink.
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[kRandomCount];
    size_t got = 0;
    while (got < sizeof random) {
      // May be interrupted or return fewer bytes than asked, so the loop goes on until all nine
      // are there.
      ssize_t n = getrandom(random + got, sizeof random - got, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      got += static_cast<size_t>(n);
    }
    for (size_t i = 0; i < kRandomCount; ++i) path[at + i] = kAlphabet[random[i] % kLetters];
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

// The string is grown first because encryption produces up to 16 bytes more than it is given. 26
// bytes grow to 42 and are cut to 32 after encryption; decrypting those grows them to 48 and cuts
// them back to 26.
bool GXCommonCryptInPlaceAES256(std::string& data, const std::string& key, int operation) {
  // Taken before the resize: the cipher must see the n original bytes and not the added room.
  const size_t n = data.size();
  data.resize(n + kBlockSize, '\0');
  size_t produced = 0;
  int status = 0;
  if (cryptOnce(reinterpret_cast<unsigned char*>(data.data()), n, key, operation, produced, status)) {
    data.resize(produced);
    return true;
  }
  const std::string number = std::to_string(status);
  switch (classify(status)) {
    case FailureKind::kDecode:
      GXLOG_ERROR("Decode error %s\n", number.c_str());
      break;
    case FailureKind::kAlignment:
      GXLOG_ERROR("Make sure that padding is set so there is no alignment error: %s\n", number.c_str());
      break;
    case FailureKind::kBufferTooSmall:
      GXLOG_ERROR("The output data buffer size was incorrectly calculated, double check the documentation: %s\n",
                  number.c_str());
      break;
    case FailureKind::kOther:
      GXLOG_ERROR("Unhandled error: %s\n", number.c_str());
      break;
  }
  return false;
}

// With two strings the input stays as it was, since the cipher runs over the copy. With one string
// for both, the source is overwritten even when decryption fails.
bool GXCommonDecryptCopyAES256(const std::string& input, std::string& output, const std::string& key) {
  if (&output != &input) output = input;
  return GXCommonCryptInPlaceAES256(output, key, kGXCommonCryptDecrypt);
}

bool GXCommonEncryptCopyAES256(const std::string& input, std::string& output, const std::string& key) {
  if (&output != &input) output = input;
  return GXCommonCryptInPlaceAES256(output, key, kGXCommonCryptEncrypt);
}

// Each failure inside the do block logs its own cause and breaks to the shared cleanup. ok turns
// true only after the rename, so an earlier exit also removes the temporary file.
bool GXCommonDecryptFileAES256(const char* inputPath, const char* outputPath, const uint8_t* key) {
  GXASSERT(inputPath != nullptr && outputPath != nullptr);
  // Beside the output, because rename works only within one filesystem. createUniqueFile counts on
  // this exact ending.
  std::string tempPath = std::string(outputPath) + "-decrypt-XXXXXXXXX.tmp";
  std::vector<unsigned char> in(kChunkSize);
  std::vector<unsigned char> out(kChunkSize + kBlockSize);
  bool ok = false;
  int inFd = -1;
  // Cleanup reads this as more than a descriptor: from 0 upwards it also means that tempPath names
  // a file created by this call.
  int tempFd = -1;
  CipherContext ctx;

  do {
    ERR_clear_error();
    ctx.reset(EVP_CIPHER_CTX_new());
    // A null key needs its own test, because EVP takes one as "to be set later" and reports
    // success. No error is queued in that case, so the logged status is -1.
    if (!ctx || key == nullptr || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, kZeroIv) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 1) != 1) {
      GXLOG_ERROR("Failed to create decryptor. status = %d\n", takeStatus());
      break;
    }
    // The update of one full chunk may release up to one extra block.
    GXASSERT(out.size() >= kChunkSize + static_cast<size_t>(EVP_CIPHER_CTX_get_block_size(ctx.get())));

    inFd = ::open(inputPath, O_RDONLY | O_CLOEXEC);
    if (inFd < 0) {
      // Saved at once, because building the message may change errno.
      int err = errno;
      GXLOG_ERROR("Failed to open input file '%s' to decrypt: %s\n", inputPath, errorText(err).c_str());
      break;
    }
    int64_t remaining = GXCommonGetFileSizeFd(inFd);
    if (remaining < 0) {
      GXLOG_ERROR("Failed to get size of input file %s\n", inputPath);
      break;
    }
    tempFd = createUniqueFile(tempPath);
    if (tempFd < 0) {
      int err = errno;
      GXLOG_ERROR("Failed to open temporary output file '%s' to save '%s' to '%s': %s\n", tempPath.c_str(),
                  inputPath, outputPath, errorText(err).c_str());
      break;
    }
    GXLOG("Generic", kGXLogStatus, "Decrypting '%s' to '%s' via temporary file '%s'\n", inputPath, outputPath,
          tempPath.c_str());

    // Input bytes already decrypted and written. It grows only after the write, so the messages
    // leave out the chunk that failed.
    long long count = 0;
    // A break inside the loop leaves only the loop; the flag carries the failure on to the outer
    // block.
    bool failed = false;
    for (;;) {
      ssize_t got = ::read(inFd, in.data(), in.size());
      if (got < 0) {
        int err = errno;
        if (err == EINTR) continue;
        GXLOG_ERROR("Failed to read from '%s'.  %lld bytes read successfully.  %s\n", inputPath, count,
                    errorText(err).c_str());
        failed = true;
        break;
      }
      if (got == 0) break;
      remaining -= got;
      int produced = 0;
      // Reads need not be multiples of 16, as the context keeps an incomplete block for the next
      // call. With the last block held back, a first chunk of 8192 bytes gives 8176, and a second
      // full one gives 8192.
      if (EVP_DecryptUpdate(ctx.get(), out.data(), &produced, in.data(), static_cast<int>(got)) != 1) {
        GXLOG_ERROR("Failed to decrypt '%s'.  %lld input bytes decrypted successfully. %d\n", inputPath, count,
                    takeStatus());
        failed = true;
        break;
      }
      // A 16-byte input produces 0 bytes here, which writeAll accepts without writing.
      if (!writeAll(tempFd, out.data(), static_cast<size_t>(produced))) {
        int err = errno;
        GXLOG_ERROR("Failed to write to '%s'.  %lld input bytes decrypted & written successfully. %s\n",
                    tempPath.c_str(), count, errorText(err).c_str());
        failed = true;
        break;
      }
      count += got;
    }
    if (failed) break;

    int finalBytes = 0;
    // Padding can be judged only once the last block is known, after earlier output has already
    // been written; that is why it goes to a temporary file. An empty input fails here too, having
    // no block to check.
    if (EVP_DecryptFinal_ex(ctx.get(), out.data(), &finalBytes) != 1) {
      GXLOG_ERROR("Failed to finalize decryption of '%s': %d\n", inputPath, takeStatus());
      break;
    }
    if (!writeAll(tempFd, out.data(), static_cast<size_t>(finalBytes))) {
      int err = errno;
      GXLOG_ERROR("Failed to write final %zu bytes to '%s': %s\n", static_cast<size_t>(finalBytes),
                  tempPath.c_str(), errorText(err).c_str());
      break;
    }
    // Synced before the rename, so a crash never leaves a short file under the real name.
    if (::fsync(tempFd) != 0) {
      int err = errno;
      GXLOG_ERROR("Failed to sync '%s': %s\n", tempPath.c_str(), errorText(err).c_str());
      break;
    }
    // The name changes hands in one step, so a reader of outputPath finds either the old file or
    // the complete new one. A symbolic link at that path is itself replaced and not followed.
    if (::rename(tempPath.c_str(), outputPath) != 0) {
      int err = errno;
      GXLOG_ERROR("Failed to rename '%s' to '%s'. Decryption of '%s' failed: '%s'\n", tempPath.c_str(), outputPath,
                  inputPath, errorText(err).c_str());
      break;
    }
    ok = true;
  } while (false);

  if (inFd >= 0) ::close(inFd);
  // The number stays in tempFd after the close, and the cleanup below still tests it.
  if (tempFd >= 0) ::close(tempFd);
  ctx.reset();
  // The decrypted bytes are secret as well: clear the buffers before freeing.
  OPENSSL_cleanse(in.data(), in.size());
  OPENSSL_cleanse(out.data(), out.size());

  if (!ok) {
    if (tempFd >= 0) {
      // The file may already hold decrypted bytes, so it must not stay behind.
      if (::unlink(tempPath.c_str()) != 0) {
        int err = errno;
        GXLOG_ERROR("Decryption of '%s' failed.  Also failed to unlink temporary file '%s': %s\n", inputPath,
                    tempPath.c_str(), errorText(err).c_str());
      }
    } else {
      // No temporary file was made, so there is nothing of ours to remove;
      // an entry under the unfilled name is someone else's and stays.
      GXLOG_ERROR("Decryption of '%s' failed.  Also failed to unlink temporary file '%s': %s\n", inputPath,
                  tempPath.c_str(), errorText(ENOENT).c_str());
    }
  }
  return ok;
}
