// ravok-tracker-sim --usb SOCKET: the simulated tracker's USB side on a Unix socket, one
// message per report (see README.md), until SIGINT or SIGTERM.
#pragma once

#include <string>
#include <vector>

#include "tools/trackersim/HidTracker.h"

namespace ravok::sim {

struct UsbProgramOptions {
  HidSimOptions sim;
  std::string socket;      // --usb PATH
  std::string configFile;  // --config FILE
  int deviceType = 0;      // --device-type N: the type an XML configuration is read for
  std::string saveFile;    // --save FILE
  std::string imageOut;    // --image-out FILE
  bool verbose = false;
  bool help = false;
};

// True when the command line asks for the USB side (it holds --usb).
bool IsUsbCommandLine(const std::vector<std::string>& args);
bool ParseUsbArgs(const std::vector<std::string>& args, UsbProgramOptions& out, std::string& error);
std::string UsbHelpText();
// The whole program in USB mode: exit code 0 after a signal, 1 when the socket cannot be
// served, 2 for a command line it does not accept.
int RunUsbProgram(const std::vector<std::string>& args);

}  // namespace ravok::sim
