// Console output of a benchmark run that also remembers each benchmark's fastest real time, so that
// main() can print ratios between our code and an outside tool.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// The statistic behind the "min" aggregate that RatioReporter keeps: the machine may be shared, so the
// figures use the fastest repetition.
inline double Fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "min") times_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The fastest real time per iteration of `name`, or 0 when it did not run.
    double Time(const std::string& name) const {
        auto it = times_.find(name);
        return it == times_.end() ? 0 : it->second;
    }

  private:
    std::map<std::string, double> times_;
};
