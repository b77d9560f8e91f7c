/*
 * Scans the arguments after the program name for --help, -h or --version; the first match is
 * answered and ends the scan with status 0.
 */
#include "shell/ProgramHelp.h"

#include <cstdio>
#include <cstring>

#include "core/Version.h"

namespace ravok {

int AnswerHelpOrVersion(int argc, char** argv, const char* program, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(usage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      PrintVersion(program);
      return 0;
    }
  }
  return -1;
}

}  // namespace ravok
