// Artwork hot paths beside their floors: a memory hit against a bare map
// look-up under a mutex, and reading a 600 x 600 JPEG with its first size
// variant against libjpeg-turbo decoding the same file at 1/2 scale.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <cstdio>
#include <jpeglib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Cache/RWImageStore.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"
#include "platform/image/Codec.h"

namespace fs = std::filesystem;

namespace {

plat::image::ImageRef artwork(int side) {
  plat::image::Bitmap b = *plat::image::Bitmap::make(side, side);
  cairo_t* cr = cairo_create(b.surface());
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, side, side);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.9, 0.2, 0.1);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.1, 0.3, 0.9);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
  cairo_destroy(cr);
  // Drawing must be flushed before the pixels are read other than through cairo.
  b.flush();
  return plat::image::Image::make(b);
}

fs::path scratch() {
  // The process id keeps benchmark processes running at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("rwimagestore-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

void reportP99(benchmark::State& state, std::vector<double>& ns) {
  // With no samples, size() - 1 would wrap around to a huge index.
  if (ns.empty()) return;
  std::sort(ns.begin(), ns.end());
  // The index is rounded down: 1000 samples give 999 * 0.99 = 989.01, so the sorted sample at 989
  // is reported.
  state.counters["p99_ns"] = ns[size_t(double(ns.size() - 1) * 0.99)];
}

void BM_MemoryHit(benchmark::State& state) {
  auto store = RWImageStore::create<RWImageStore>("Bench", scratch().string());
  std::vector<std::string> keys;
  for (int i = 0; i < 200; ++i) {
    keys.push_back("podcast-" + std::to_string(i));
    // Put straight into the memory layer, so no file is written. The 200 entries cost 200 * 256 =
    // 51,200 in total, far below even the smaller memory limit, so the cost limit pushes none out.
    store->memoryCache().setObject(artwork(8), keys.back(), 256);
  }
  std::vector<double> ns;
  size_t i = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(store->imageForKey(keys[i++ % keys.size()]));
    // The clock is read before push_back, so growth of the vector stays out of the sample. The
    // cost of reading the clock is in it, here and in the floor alike.
    ns.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count()));
  }
  reportP99(state, ns);
}
BENCHMARK(BM_MemoryHit);

// Uses the same key names, count and timing as BM_MemoryHit, so the difference between the two is
// what the store adds to a locked map look-up.
void BM_MemoryHitFloor(benchmark::State& state) {
  std::unordered_map<std::string, plat::image::ImageRef> map;
  std::mutex mutex;
  std::vector<std::string> keys;
  for (int i = 0; i < 200; ++i) {
    keys.push_back("podcast-" + std::to_string(i));
    map[keys.back()] = artwork(8);
  }
  std::vector<double> ns;
  size_t i = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(mutex);
      // Every key was inserted above, so find always has an entry to dereference.
      benchmark::DoNotOptimize(map.find(keys[i++ % keys.size()])->second);
    }
    ns.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count()));
  }
  reportP99(state, ns);
}
BENCHMARK(BM_MemoryHitFloor);

std::vector<uint8_t> jpeg600() { return *plat::image::encodeJpeg(artwork(600)->bitmap(), 90); }

// Decode the file and make its 300 x 300 variant, as a disk hit does.
void BM_DecodeAndFirstVariant(benchmark::State& state) {
  // Encoded before the loop, so neither drawing nor encoding is timed, and decoding starts from
  // bytes in memory rather than a file.
  const std::vector<uint8_t> bytes = jpeg600();
  for (auto _ : state) {
    auto bitmap = plat::image::decodeJpeg(bytes.data(), bytes.size());
    auto image = plat::image::Image::make(std::move(*bitmap));
    benchmark::DoNotOptimize(ImageRWAdditions::imageWithSizeOptions(image, {300, 300}, 1));
  }
}
BENCHMARK(BM_DecodeAndFirstVariant)->Unit(benchmark::kMicrosecond);

// libjpeg-turbo alone: full decode plus its own 1/2 scaled decode of the file.
void BM_DecodeAndScaleFloor(benchmark::State& state) {
  const std::vector<uint8_t> bytes = jpeg600();
  // Sized for the full decode, 600 * 600 pixels of 4 bytes = 1,440,000 bytes; the half-size pass
  // needs 360,000 and reuses the same buffer.
  std::vector<uint8_t> rows(600 * 4 * 600);
  for (auto _ : state) {
    // The value ends up as the numerator over 8: 8/8 decodes at 600 x 600, 4/8 at 300 x 300.
    for (int denom : {8, 4}) {
      jpeg_decompress_struct cinfo;
      jpeg_error_mgr err;
      // The error handler has to be in place before jpeg_create_decompress, which may already
      // report through it.
      cinfo.err = jpeg_std_error(&err);
      jpeg_create_decompress(&cinfo);
      jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
      jpeg_read_header(&cinfo, TRUE);
      // Output settings belong between reading the header, which fills in defaults, and starting
      // the decompression, which fixes the output size. BGRA gives the 4 bytes per pixel that the
      // row offset counts on.
      cinfo.out_color_space = JCS_EXT_BGRA;
      cinfo.scale_num = unsigned(denom == 8 ? 8 : 4);
      cinfo.scale_denom = 8;
      jpeg_start_decompress(&cinfo);
      while (cinfo.output_scanline < cinfo.output_height) {
        // jpeg_read_scanlines advances output_scanline, so the row pointer is worked out anew each
        // time. In the half-size pass, row 10 starts at 10 * 300 * 4 = 12,000.
        JSAMPROW row = rows.data() + size_t(cinfo.output_scanline) * cinfo.output_width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
      }
      jpeg_finish_decompress(&cinfo);
      jpeg_destroy_decompress(&cinfo);
    }
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_DecodeAndScaleFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
