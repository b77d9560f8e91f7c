// ravok-tracker-sim: a simulated Ravok tracker on a pseudo-terminal or a serial device.
#include <cstdio>
#include <string>
#include <vector>

#include "core/Version.h"
#include "tools/trackersim/Fleet.h"
#include "tools/trackersim/HidRunner.h"
#include "tools/trackersim/Runner.h"
#include "tools/trackersim/SimConfig.h"

// The --version check comes first and needs no parsing, so any other words on that command line go
// to the option parsers instead of printing the version.
int main(int argc, char** argv) {
  using namespace ravok::sim;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    ravok::PrintVersion("ravok-tracker-sim");
    return 0;
  }
  std::string error;
  // The USB and fleet command lines are recognised first, each with its own parser and help text.
  // Only a command line neither claims reaches the single-tracker options below.
  if (IsUsbCommandLine(args)) return RunUsbProgram(args);
  if (IsFleetCommandLine(args)) {
    FleetOptions fleet;
    if (!ParseFleetArgs(args, fleet, error)) {
      std::fprintf(stderr, "ravok-tracker-sim: %s\n(--tcp --help lists the options)\n", error.c_str());
      return 2;
    }
    if (fleet.help) {
      std::fputs(FleetHelpText().c_str(), stdout);
      return 0;
    }
    return RunFleet(fleet);
  }
  ProgramOptions opts;
  if (!ParseArgs(args, opts, error)) {
    std::fprintf(stderr, "ravok-tracker-sim: %s\n(--help lists the options)\n", error.c_str());
    // Exit code 2 marks a command line or configuration file that could not be used, while help
    // and version exit with 0.
    return 2;
  }
  if (opts.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (!opts.configFile.empty()) {
    ravok::TDataList records;
    // The file is read for the device type the options already set. Its records replace
    // opts.sim.config only when loading succeeds.
    if (!LoadConfigFile(opts.configFile, opts.sim.deviceType, records, error)) {
      std::fprintf(stderr, "ravok-tracker-sim: %s\n", error.c_str());
      return 2;
    }
    opts.sim.config = std::move(records);
  }
  return RunSimulator(opts);
}
