// PNG encoding: a map as exported (the built-in example at the export scale) and an 8 × 8 layout
// sheet (1200 wide, scale 2) of therapeutic IgG1s, each against its deflate floor: the same
// "Up"-filtered pixels deflated by zlib at level 3 on one thread and written to a file, which
// is what encoding costs at the least without a faster compressor. Encoding times are the CPU
// of the whole process; the sheet's are wall times, as a user waits for them.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include "bench/sheet_fixture.h"
#include "core/base/atomic_file.h"
#include "core/construct/assemble.h"
#include "core/export/export_files.h"
#include "core/export/sheet_tiles.h"
#include "core/sequence/example_data.h"
#include "render/render_png.h"
#include "render/sheet_png.h"
#if __has_include("render/png_encode.h")
#include "render/png_encode.h"
#define MOBRIK_BENCH_PNG_LEVELS 1
#endif

namespace {
using namespace mobrik;
namespace fs = std::filesystem;

// The map, or the picture of the PNG file that MOBRIK_BENCH_MAP_PNG names: two builds whose
// maps differ are compared on the same pixels.
const QImage& map_image() {
  static const QImage img = [] {
    if (const char* file = std::getenv("MOBRIK_BENCH_MAP_PNG"); file && *file)
      return QImage(QString::fromLocal8Bit(file)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return render(build_scene(parse_fasta_text(EXAMPLE_FASTA)), EXPORT_PNG_SCALE);
  }();
  return img;
}

const bench::SheetFixture& sheet() {
  static const bench::SheetFixture s = bench::sheet_fixture(8, 8);
  return s;
}

const SheetTiles& sheet_tiles() {
  static const SheetTiles tiles = [] {
    SceneCache cache;
    return layout_tiles(sheet().project, sheet().layout, cache);
  }();
  return tiles;
}

SheetOptions sheet_options() {
  return layout_sheet_options(sheet().layout, 1200, false, 2.0);
}

const QImage& sheet_image() {
  static const QImage img = render_layout_sheet(sheet_tiles(), 8, 8, sheet_options());
  return img;
}

fs::path scratch(const char* name) {
  return fs::temp_directory_path() / (std::string("mobrik-bench-png-") + name);
}

bool opaque(const QImage& img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y)) != 255) return false;
  return true;
}

// The rows as the encoder filters them: "Up", RGB or straight RGBA.
std::vector<Bytef> filtered(const QImage& image) {
  const QImage img = image.convertToFormat(QImage::Format_ARGB32);
  const bool alpha = !opaque(img);
  const std::size_t n = std::size_t(img.width()) * (alpha ? 4 : 3);
  std::vector<Bytef> out, above(n, 0), row(n);
  out.reserve(std::size_t(img.height()) * (n + 1));
  for (int y = 0; y < img.height(); ++y) {
    const QRgb* px = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      Bytef* o = row.data() + std::size_t(x) * (alpha ? 4 : 3);
      o[0] = Bytef(qRed(px[x]));
      o[1] = Bytef(qGreen(px[x]));
      o[2] = Bytef(qBlue(px[x]));
      if (alpha) o[3] = Bytef(qAlpha(px[x]));
    }
    out.push_back(2);
    for (std::size_t i = 0; i < n; ++i) out.push_back(Bytef(row[i] - above[i]));
    row.swap(above);
  }
  return out;
}

std::string kib(std::size_t bytes) {
  return std::to_string((bytes + 512) / 1024) + " KiB";
}

// zlib at level 3 on one thread, then the bytes written: the floor the encoders are held to.
void deflate_floor(benchmark::State& state, const QImage& img, const char* file) {
  const std::vector<Bytef> raw = filtered(img);
  std::vector<Bytef> z(compressBound(uLong(raw.size())));
  uLongf size = 0;
  for (auto _ : state) {
    size = uLongf(z.size());
    if (compress2(z.data(), &size, raw.data(), uLong(raw.size()), 3) != Z_OK) {
      state.SkipWithError("zlib failed");
      break;
    }
    write_file_replacing(scratch(file), std::string_view(reinterpret_cast<char*>(z.data()), size));
  }
  fs::remove(scratch(file));
  state.SetLabel(kib(size) + " at zlib level 3, " + std::to_string(img.width()) + "x" +
                 std::to_string(img.height()));
}

void BM_MapPngEncode(benchmark::State& state) {
  QByteArray png;
  for (auto _ : state) png = encode_png(map_image());
  state.SetLabel(kib(std::size_t(png.size())));
}
BENCHMARK(BM_MapPngEncode)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_MapPngDeflateFloor(benchmark::State& state) {
  deflate_floor(state, map_image(), "map.png");
}
BENCHMARK(BM_MapPngDeflateFloor)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The whole sheet PNG from its tiles' Scenes: every tile rendered, composed, encoded, written.
void BM_SheetPng8x8(benchmark::State& state) {
  if (sheet().drawable != 64) {
    state.SkipWithError("expected 64 antibodies (is the table there?)");
    return;
  }
  for (auto _ : state) save_layout_png(sheet_tiles(), 8, 8, scratch("sheet.png"), sheet_options());
  state.SetLabel(kib(fs::file_size(scratch("sheet.png"))));
  fs::remove(scratch("sheet.png"));
}
BENCHMARK(BM_SheetPng8x8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The steps of the sheet PNG on their own: drawing, and encoding with no file written.
void BM_SheetPng8x8Draw(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(render_layout_sheet(sheet_tiles(), 8, 8, sheet_options()));
}
BENCHMARK(BM_SheetPng8x8Draw)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SheetPng8x8Encode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(png_bytes(sheet_image()));
}
BENCHMARK(BM_SheetPng8x8Encode)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SheetPng8x8DeflateFloor(benchmark::State& state) {
  deflate_floor(state, sheet_image(), "sheet.png");
}
BENCHMARK(BM_SheetPng8x8DeflateFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef MOBRIK_BENCH_PNG_LEVELS
// Each libdeflate level on the map and on the sheet, for choosing PNG_DEFLATE_LEVEL: its time
// and the file's size beside the floor's.
void BM_PngLevel(benchmark::State& state) {
  const QImage& img = state.range(0) ? sheet_image() : map_image();
  QByteArray png;
  for (auto _ : state) png = encode_png(img, int(state.range(1)));
  state.SetLabel(kib(std::size_t(png.size())));
}
BENCHMARK(BM_PngLevel)
    ->ArgsProduct({{0, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9}})
    ->ArgNames({"sheet", "level"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace
