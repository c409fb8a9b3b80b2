#include "geofixd/Shared/GXCommonFiles.h"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "geofixd/Shared/GXLogInterface.h"

namespace {

// The working buffer of the directory walk; the path must fit it whole.
constexpr size_t kDirectoryPathBuffer = 1024;

}  // namespace

bool GXCommonCreateDirectoryPath(const char* path, uid_t uid, gid_t gid) {
  if (path == nullptr) return false;
  const size_t length = strnlen(path, kDirectoryPathBuffer);
  if (length >= kDirectoryPathBuffer) {
    // A truncated walk would create only part of the path; the caller would
    // then fail later, further from the cause.
    GXLOG_ERROR("GXCommonCreateDirectoryPath, path longer than %zu characters: %.64s...\n",
                kDirectoryPathBuffer - 1, path);
    return false;
  }
  char prefix[kDirectoryPathBuffer] = {};
  for (size_t i = 0; i < length; ++i) {
    prefix[i] = path[i];
    if (path[i] != '/') continue;
    struct stat info;
    if (stat(prefix, &info) == 0) continue;
    if (mkdir(prefix, 0777) != 0) {
      if (errno == EEXIST) continue;  // made by someone else meanwhile
      return false;
    }
    // Owner and mode are best effort: the directory exists, which is what the
    // callers need.
    if (lchown(prefix, uid, gid) != 0) {
    }
    chmod(prefix, 0700);
  }
  return true;
}

namespace {

struct BinaryImage {
  uintptr_t address = 0;
  long long sizeFigure = -1;
  uint8_t buildId[16] = {};
  std::string path;
};

// The GNU build-id note of a loaded image, zero-padded or cut to 16 bytes.
void readBuildId(const dl_phdr_info* info, uint8_t (&out)[16]) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_NOTE) continue;
    const auto* note = reinterpret_cast<const uint8_t*>(info->dlpi_addr + header.p_vaddr);
    size_t offset = 0;
    while (offset + sizeof(ElfW(Nhdr)) <= header.p_memsz) {
      ElfW(Nhdr) nhdr;
      std::memcpy(&nhdr, note + offset, sizeof nhdr);
      const size_t nameAt = offset + sizeof nhdr;
      const size_t descAt = nameAt + ((nhdr.n_namesz + 3u) & ~size_t{3});
      const size_t next = descAt + ((nhdr.n_descsz + 3u) & ~size_t{3});
      if (next > header.p_memsz || next <= offset) break;
      if (nhdr.n_type == NT_GNU_BUILD_ID && nhdr.n_namesz == 4 && std::memcmp(note + nameAt, "GNU", 4) == 0) {
        std::memcpy(out, note + descAt, nhdr.n_descsz < 16 ? nhdr.n_descsz : 16);
        return;
      }
      offset = next;
    }
  }
}

std::string executablePath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

struct ImageWalk {
  std::vector<BinaryImage> images;
  bool first = true;  // the loader reports the main program first, unnamed
};

int collectImage(dl_phdr_info* info, size_t, void* data) {
  auto& walk = *static_cast<ImageWalk*>(data);
  auto& images = walk.images;
  const bool mainProgram = std::exchange(walk.first, false);
  BinaryImage image;
  bool haveLoad = false;
  uintptr_t lowest = 0;
  long long codeSize = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    if (!haveLoad || header.p_vaddr < lowest) lowest = header.p_vaddr;
    haveLoad = true;
    if (header.p_flags & PF_X) codeSize += static_cast<long long>(header.p_memsz);
  }
  if (!haveLoad) return 0;
  image.address = info->dlpi_addr + lowest;
  image.sizeFigure = codeSize - 1;
  readBuildId(info, image.buildId);
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
    image.path = info->dlpi_name;
  else if (mainProgram)
    image.path = executablePath();
  // Sorted by load address: before the first entry with a higher address.
  auto at = images.begin();
  while (at != images.end() && at->address <= image.address) ++at;
  images.insert(at, std::move(image));
  return 0;
}

const char* processorWord() {
#if defined(__aarch64__) || defined(__x86_64__)
  return "other";
#elif defined(__ARM_ARCH_7A__)
  return "armv7";
#elif defined(__ARM_ARCH_6__)
  return "armv6";
#else
  return "unknown";
#endif
}

}  // namespace

void GXCommonWriteBinaryImages(FILE* stream) {
  if (stream == nullptr) return;
  ImageWalk walk;
  dl_iterate_phdr(&collectImage, &walk);
  const std::vector<BinaryImage>& images = walk.images;
  fputs("Binary Images:\n", stream);
  bool first = true;
  for (const BinaryImage& image : images) {
    const size_t slash = image.path.rfind('/');
    const std::string shortName = slash == std::string::npos ? image.path : image.path.substr(slash + 1);
    fprintf(stream, "%16p - %lld %c%s %s <", reinterpret_cast<void*>(image.address), image.sizeFigure,
            first ? '+' : ' ', shortName.c_str(), processorWord());
    for (uint8_t byte : image.buildId) fprintf(stream, "%02X", byte);
    fprintf(stream, "> %s\n", image.path.c_str());
    first = false;
  }
}
