// Small figures the benchmarks share: the median of their samples and a
// duration in milliseconds.
#pragma once
#include <algorithm>
#include <chrono>
#include <vector>

namespace vzbench {

// The middle sample (the upper of the two middles); 0 without samples.
inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace vzbench
