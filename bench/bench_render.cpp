// Drawing the built-in example: the SVG document, the raster image, its PNG encoding and the
// whole save. The whole `mobrik-cli render --example -o map.png` process is timed separately.
#include <filesystem>
#include <string>

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImageWriter>
#include <benchmark/benchmark.h>

#include "core/construct/assemble.h"
#include "core/sequence/example_data.h"
#include "core/sequence/io_chains.h"
#include "core/draw/render_svg.h"
#include "render/render_pdf.h"
#include "render/render_png.h"

namespace {
using namespace mobrik;

const Scene& example() {
  static const Scene scene = build_scene(parse_fasta_text(EXAMPLE_FASTA));
  return scene;
}

void BM_SceneToSvg(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(scene_to_svg(example()));
}
BENCHMARK(BM_SceneToSvg)->Unit(benchmark::kMicrosecond);

void BM_RenderRaster(benchmark::State& state) {
  const double scale = double(state.range(0)) / 10;
  for (auto _ : state) benchmark::DoNotOptimize(render(example(), scale));
}
BENCHMARK(BM_RenderRaster)->Arg(20)->Arg(24)->Unit(benchmark::kMillisecond);

void BM_EncodePng(benchmark::State& state) {
  const QImage img = render(example(), 2.4);
  for (auto _ : state) benchmark::DoNotOptimize(encode_png(img));
}
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);

// Qt's own PNG writer, for comparison.
void BM_EncodePngQt(benchmark::State& state) {
  const QImage img = render(example(), 2.4);
  for (auto _ : state) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(img);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_EncodePngQt)->Unit(benchmark::kMillisecond);

void BM_SavePng(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "mobrik-bench-render.png";
  for (auto _ : state) save_png(example(), path, 2.4);
  std::filesystem::remove(path);
}
BENCHMARK(BM_SavePng)->Unit(benchmark::kMillisecond);

void BM_RenderPdf(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(render_pdf(example(), Paper::a4));
}
BENCHMARK(BM_RenderPdf)->Unit(benchmark::kMillisecond);

void BM_SaveSvg(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "mobrik-bench-render.svg";
  for (auto _ : state) save_svg(example(), path);
  std::filesystem::remove(path);
}
BENCHMARK(BM_SaveSvg)->Unit(benchmark::kMicrosecond);

}  // namespace
