// Answering the root request against the bare brotli decode of the same stream: the page
// store should cost little beyond the decode it cannot avoid (goal: at most 1.3 times).

#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "page_store.h"

namespace korvinel {
namespace {

const AssetEntry* rootEntry() {
  const auto entries = builtinAssets().entries();
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [](const AssetEntry& e) { return e.key == "/index.html"; });
  return found == entries.end() ? nullptr : &*found;
}

void respondToRoot(benchmark::State& state) {
  const PageStore store(builtinAssets(), "http://korvinel.localhost");
  for (auto _ : state) {
    Response response = store.respond("korvinel://localhost/");
    benchmark::DoNotOptimize(response.body.data());
  }
}

// The table's own decode alone, to tell its share of respond's cost from the rest.
void tableGet(benchmark::State& state) {
  for (auto _ : state) {
    auto page = builtinAssets().get("/index.html");
    benchmark::DoNotOptimize(page);
  }
}

void bareDecode(benchmark::State& state) {
  const AssetEntry* entry = rootEntry();
  const auto page = builtinAssets().get("/index.html");
  if (!entry || !page) {
    state.SkipWithError("the built-in table has no decodable /index.html");
    return;
  }
  std::vector<std::uint8_t> out(page->size());
  for (auto _ : state) {
    std::size_t size = out.size();
    // Not const: the newer benchmark library deprecates the const-reference form for small values.
    auto result =
        BrotliDecoderDecompress(entry->data.size(), entry->data.data(), &size, out.data());
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["compressed"] = static_cast<double>(entry->data.size());
  state.counters["decoded"] = static_cast<double>(page->size());
}

BENCHMARK(respondToRoot);
BENCHMARK(tableGet);
BENCHMARK(bareDecode);

// Whether a run has no time to report. The library's newer versions (Debian 13's) replaced the
// flag error_occurred with skipped, which also covers a run skipped on purpose.
template <class Run>
bool hasNoTime(const Run& run) {
  if constexpr (requires { run.skipped; }) {
    return run.skipped != decltype(run.skipped){};  // not skipped is the enumeration's zero
  } else {
    return run.error_occurred;
  }
}

// Keeps each benchmark's time per iteration so the ratio can be printed after the runs. With
// repetitions the median stands for the benchmark. CPU time is printed beside real time
// because on a shared machine the real time also counts the waits for a processor.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (hasNoTime(run)) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      Times& times = m_times[run.run_name.function_name];
      if (median || (run.run_type == Run::RT_Iteration && !times.median)) {
        times = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(), median};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatio() const {
    const auto respond = m_times.find("respondToRoot");
    const auto decode = m_times.find("bareDecode");
    if (respond == m_times.end() || decode == m_times.end()) return;
    if (decode->second.real <= 0 || decode->second.cpu <= 0) return;
    std::printf("respond(root) / bare decode: %.3f real time, %.3f CPU time (goal: at most 1.3)\n",
                respond->second.real / decode->second.real,
                respond->second.cpu / decode->second.cpu);
  }

 private:
  struct Times {
    double real = 0;
    double cpu = 0;
    bool median = false;
  };
  std::map<std::string, Times> m_times;
};

}  // namespace
}  // namespace korvinel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  korvinel::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio();
  benchmark::Shutdown();
  return 0;
}
