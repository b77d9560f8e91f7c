// ravok-tracker-sim --tcp: a fleet of simulated trackers in one process, each on its own
// TCP connection to the communications library.
#pragma once

#include <string>
#include <vector>

#include "tools/trackersim/FleetTracker.h"

namespace ravok::sim {

constexpr int kMaxFleet = 20000;
constexpr const char* kDefaultImeiBase = "358000000000001";
constexpr Duration kFleetTick = std::chrono::milliseconds(100);
constexpr int kConnectsAtOnce = 256;  // connections being opened at one time

struct FleetOptions {
  std::string host;
  std::string port;
  int count = 1;
  std::string imeiBase = kDefaultImeiBase;
  FleetTrackerOptions tracker;  // imei and description are set per tracker
  bool verbose = false;
  bool help = false;
};

// Whether the command line asks for a fleet (it holds --tcp).
bool IsFleetCommandLine(const std::vector<std::string>& args);
bool ParseFleetArgs(const std::vector<std::string>& args, FleetOptions& out, std::string& error);
std::string FleetHelpText();
// The IMEI of tracker i: the base plus i, as many digits as the base.
std::string FleetImei(const std::string& base, int i);

// Runs until SIGINT or SIGTERM; prints a summary on stderr. Exit code 0, or 1 when the
// server's address cannot be resolved.
int RunFleet(const FleetOptions& opts);

}  // namespace ravok::sim
