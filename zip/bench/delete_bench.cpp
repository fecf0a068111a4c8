// Deleting half the entries of an archive of N small files (every other one lies under "a/") with
// the engine and with Info-ZIP's zip -d, on the same machine in the same run, N from 10,000 to
// 80,000. Each iteration deletes from a fresh copy of the archive, which Python writes once per N.
// The time per entry stays level as N grows when removing many entries costs time in step with
// their number.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "ZipWriteSupport.h"

namespace {

using namespace ziptest;

struct TBenchData {
  TTempDir Dir;
  std::map<int, fs::path> Archives;

  // The archive of n entries, "a/..." and "b/..." in turn.
  const fs::path& Archive(int n) {
    auto found = Archives.find(n);
    if (found != Archives.end()) return found->second;
    const fs::path archive = Dir / ("base" + std::to_string(n) + ".zip");
    RunPython("import sys, zipfile\n"
              "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
              "    for i in range(int(sys.argv[2])):\n"
              "        z.writestr(('a/' if i % 2 == 0 else 'b/') + 'f%06d.txt' % i, 'data %d\\n' % i)\n",
              {archive.string(), std::to_string(n)});
    return Archives.emplace(n, archive).first->second;
  }
};

TBenchData& Data() {
  static TBenchData data;
  return data;
}

// One way of deleting "a/*" from the archive at the path given.
void Measure(benchmark::State& state, const std::function<bool(const fs::path&)>& remove) {
  const int n = static_cast<int>(state.range(0));
  const fs::path& base = Data().Archive(n);
  const fs::path archive = Data().Dir / "work.zip";
  for (auto _ : state) {
    fs::copy_file(base, archive, fs::copy_options::overwrite_existing);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = remove(archive);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!ok) state.SkipWithError("deleting failed");
  }
  state.SetItemsProcessed(state.iterations() * n / 2);
}

void BM_EngineDelete(benchmark::State& state) {
  Measure(state, [](const fs::path& archive) {
    return WriteWithEngine(archive, false, [](zip::TZipArchiver& a) { a.DeleteFiles("a/*"); }).Succeeded();
  });
}

void BM_ZipDelete(benchmark::State& state) {
  Measure(state, [](const fs::path& archive) { return Shell("zip -q -d " + Quote(archive.string()) + " 'a/*'") == 0; });
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : {10000, 20000, 40000, 80000}) b->Arg(n);
  b->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_EngineDelete)->Apply(Sizes);
BENCHMARK(BM_ZipDelete)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
