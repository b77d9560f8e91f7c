// The suite's version, as every program's --version prints it.
#pragma once

#include <cstdio>

namespace ravok {

inline constexpr char kSuiteVersion[] = "4.0.0";

// "PROGRAM 4.0.0" on stdout.
inline void PrintVersion(const char* program) {
  std::printf("%s %s\n", program, kSuiteVersion);
}

}  // namespace ravok
