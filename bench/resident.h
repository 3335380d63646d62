// What the benchmarks read of the process they run in.
#pragma once
#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// Resident set size of this process in megabytes (VmRSS).
inline double resident_mb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

}  // namespace bench
