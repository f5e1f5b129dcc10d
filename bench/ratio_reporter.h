// A console reporter that also prints, after the run, one table row per workload and
// size: each implementation's throughput and its ratio to the others, all from this run.
// Benchmarks are named "<workload>/<impl>/<size>"; impl "lib" is this library.

#ifndef OSTREL_BENCH_RATIO_REPORTER_H_
#define OSTREL_BENCH_RATIO_REPORTER_H_

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel_bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The context (the run's date and time, the host's CPUs and load) goes to standard
  // output with the tables, so that a saved output says when and where it was made.
  bool ReportContext(const Context& context) override {
    std::ostream& error = GetErrorStream();
    SetErrorStream(&GetOutputStream());
    const bool ok = ConsoleReporter::ReportContext(context);
    SetErrorStream(&error);
    return ok;
  }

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
      const auto items = run.counters.find("items_per_second");
      if (items != run.counters.end() && items->second.value > 0) {
        row.item_ns[name.substr(a + 1, b - a - 1)] = 1e9 / items->second.value;
      }
      row.ns[name.substr(a + 1, b - a - 1)] = run.GetAdjustedRealTime();
      row.unit = benchmark::GetTimeUnitString(run.time_unit);
    }
  }

  // Prints per-iteration times and, for every implementation, how many times faster it
  // is than baseline (baseline time / its time), one row per workload and size; and the
  // time per item where a benchmark counts items.
  void PrintSpeedups(const std::string& baseline) const {
    std::printf("\n%-34s  %s\n", "workload size",
                ("time per op (unit), and speed relative to " + baseline).c_str());
    for (const auto& entry : Ordered()) {
      const Row& row = rows_.at(entry);
      const auto base = row.ns.find(baseline);
      std::printf("%-34s (%s)", entry.c_str(), row.unit.c_str());
      for (const auto& [impl, ns] : row.ns) {
        std::printf(" %s %.0f", impl.c_str(), ns);
        if (base != row.ns.end() && impl != baseline && ns > 0) {
          std::printf(" (%.2fx)", base->second / ns);
        }
        const auto item = row.item_ns.find(impl);
        if (item != row.item_ns.end()) std::printf(" [%.0f ns/entry]", item->second);
      }
      std::printf("\n");
    }
  }

  // Prints the table; each row divides the library's throughput by every other's.
  void PrintRatios() const {
    std::printf("\n%-34s %12s  %s\n", "workload size", "lib MB/s", "others MB/s and lib/other");
    for (const auto& key : Ordered()) {
      const Row& row = rows_.at(key);
      const auto lib = row.rates.find("lib");
      if (lib == row.rates.end()) continue;
      std::printf("%-34s %12.1f ", key.c_str(), lib->second / 1e6);
      for (const auto& [impl, rate] : row.rates) {
        if (impl == "lib") continue;
        std::printf(" %s %.1f (%.2fx)", impl.c_str(), rate / 1e6,
                    rate > 0 ? lib->second / rate : 0.0);
      }
      std::printf("\n");
    }
  }

 private:
  std::vector<std::string> Ordered() const {
    std::vector<std::pair<int, std::string>> order;
    for (const auto& [key, row] : rows_) order.emplace_back(row.order, key);
    std::sort(order.begin(), order.end());
    std::vector<std::string> keys;
    for (const auto& entry : order) keys.push_back(entry.second);
    return keys;
  }

  struct Row {
    int order = 0;
    std::map<std::string, double> rates;
    std::map<std::string, double> ns;
    std::map<std::string, double> item_ns;
    std::string unit;
  };
  std::map<std::string, Row> rows_;
  int count_ = 0;
};

// Runs the registered benchmarks with the ratio table at the end: throughput ratios of
// "lib" to the others, or with a baseline, speed relative to it.
inline int RunWithRatios(int argc, char** argv, const std::string& baseline = "") {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (baseline.empty()) {
    reporter.PrintRatios();
  } else {
    reporter.PrintSpeedups(baseline);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace ostrel_bench

#endif  // OSTREL_BENCH_RATIO_REPORTER_H_
