#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

// Console reporter that also keeps each benchmark's real time per iteration (in ns), so a
// benchmark's main can print ratios of runs measured side by side in one process.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions, the median stands for the benchmark; without, its single run.
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!median && run.run_type != Run::RT_Iteration) continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            if (median || !m_times.count(name)) m_times[name] = run.GetAdjustedRealTime();
        }
    }

    double Nanoseconds(const std::string& name) const {
        auto it = m_times.find(name);
        return it == m_times.end() ? 0.0 : it->second;
    }

    void PrintRatio(const char* label, const std::string& numerator, const std::string& denominator,
                    double goal) const {
        const double n = Nanoseconds(numerator), d = Nanoseconds(denominator);
        if (n <= 0 || d <= 0) {
            std::printf("%-58s missing a measurement (%s, %s)\n", label, numerator.c_str(),
                        denominator.c_str());
            return;
        }
        const double ratio = n / d;
        std::printf("%-58s %12.0f ns / %12.0f ns = %6.3f  (goal <= %.2f) %s\n", label, n, d, ratio,
                    goal, ratio <= goal ? "met" : "NOT MET");
    }

  private:
    std::map<std::string, double> m_times;
};
