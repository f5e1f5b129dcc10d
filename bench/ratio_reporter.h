// A console reporter that also prints, after the run, one table row per workload and
// size: each implementation's throughput and its ratio to the others, all from this run.
// Benchmarks are named "<workload>/<impl>/<size>"; impl "lib" is this library.

#ifndef OSTREL_BENCH_RATIO_REPORTER_H_
#define OSTREL_BENCH_RATIO_REPORTER_H_

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace ostrel_bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      const std::size_t a = name.find('/');
      const std::size_t b = name.find('/', a + 1);
      if (a == std::string::npos || b == std::string::npos) continue;
      const std::string size = name.substr(b + 1, name.find('/', b + 1) - b - 1);
      Row& row = rows_[name.substr(0, a) + " " + size];
      if (row.order == 0) row.order = ++count_;
      const auto it = run.counters.find("bytes_per_second");
      const double rate = it != run.counters.end() ? it->second.value : 0;
      row.rates[name.substr(a + 1, b - a - 1)] = rate;
      row.ns[name.substr(a + 1, b - a - 1)] = run.GetAdjustedRealTime();
    }
  }

  // Prints the table; each row divides the library's throughput by every other's.
  void PrintRatios() const {
    std::vector<std::pair<int, std::string>> order;
    for (const auto& [key, row] : rows_) order.emplace_back(row.order, key);
    std::sort(order.begin(), order.end());
    std::printf("\n%-34s %12s  %s\n", "workload size", "lib MB/s", "others MB/s and lib/other");
    for (const auto& entry : order) {
      const Row& row = rows_.at(entry.second);
      const auto lib = row.rates.find("lib");
      if (lib == row.rates.end()) continue;
      std::printf("%-34s %12.1f ", entry.second.c_str(), lib->second / 1e6);
      for (const auto& [impl, rate] : row.rates) {
        if (impl == "lib") continue;
        std::printf(" %s %.1f (%.2fx)", impl.c_str(), rate / 1e6,
                    rate > 0 ? lib->second / rate : 0.0);
      }
      std::printf("\n");
    }
  }

 private:
  struct Row {
    int order = 0;
    std::map<std::string, double> rates;
    std::map<std::string, double> ns;
  };
  std::map<std::string, Row> rows_;
  int count_ = 0;
};

// Runs the registered benchmarks with the ratio table at the end.
inline int RunWithRatios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

}  // namespace ostrel_bench

#endif  // OSTREL_BENCH_RATIO_REPORTER_H_
