// A console reporter that, after the table, prints each measured benchmark's time per
// iteration as a ratio to its baseline of the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vlx::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Pairs of (measured, baseline) benchmark names.
  explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        perIteration_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [measured, baseline] : pairs_) {
      const auto m = perIteration_.find(measured);
      const auto b = perIteration_.find(baseline);
      if (m == perIteration_.end() || b == perIteration_.end() || b->second <= 0) continue;
      std::printf("ratio %s / %s = %.2f\n", measured.c_str(), baseline.c_str(), m->second / b->second);
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::map<std::string, double> perIteration_;
};

}  // namespace vlx::bench
