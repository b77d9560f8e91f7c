/*
 * Runs the simulated tracker's USB side as a standalone program. ParseUsbArgs turns the command
 * line into UsbProgramOptions, and RunUsbProgram then loads an optional configuration, sets up
 * signals and a listening Unix socket, and hands both to UsbServer. UsbServer owns a HidTracker
 * and loops on ppoll: it feeds bytes read from the connected manager into the tracker and writes
 * back each report the tracker has due, one message per report. The loop sleeps until the
 * tracker's next due time or until input arrives, and it ends once a signal handler sets the
 * shared stop flag. On exit the configuration can be saved, and the socket file is removed.
 */
#include "tools/trackersim/HidRunner.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "core/DeviceType.h"
#include "locallink/HidSocketBackend.h"
#include "tools/trackersim/SimConfig.h"

namespace ravok::sim {
namespace {

// Set by OnSignal and checked by UsbServer::Run on each pass; sig_atomic_t makes the handler's
// write land whole.
volatile sig_atomic_t gStop = 0;
void OnSignal(int) {
  gStop = 1;
}

void Log(const std::string& s) {
  std::fprintf(stderr, "ravok-tracker-sim: %s\n", s.c_str());
}
// Returns false so callers can write "return Fail(...)"; errno must still hold the failing call's
// code when this runs.
bool Fail(const std::string& what) {
  Log(what + ": " + std::strerror(errno));
  return false;
}
Duration Now() {
  return SteadyClock::Instance().Now();
}

// Accepts only a string that is entirely a decimal number within [lo, hi]. "12x" fails the end
// check, "" fails the empty check, and "300" with hi 255 fails the range. v may be written even
// when false is returned.
bool ToInt(const std::string& s, long long lo, long long hi, long long& v) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  return ec == std::errc() && p == end && !s.empty() && v >= lo && v <= hi;
}

// "N:VALUE" into its two parts.
bool SplitPair(const std::string& t, std::string& n, std::string& value) {
  // Splits at the first colon, so "5:a:b" gives "5" and "a:b"; an empty part is left for the
  // caller's number or field check to refuse.
  const auto colon = t.find(':');
  if (colon == std::string::npos) return false;
  n = t.substr(0, colon);
  value = t.substr(colon + 1);
  return true;
}

// Maps the --wrong-at field name; any other spelling, capitalised ones included, is refused.
bool FieldOf(const std::string& name, HidField& f) {
  if (name == "index")
    f = HidField::Index;
  else if (name == "size")
    f = HidField::Size;
  else if (name == "offset")
    f = HidField::Offset;
  else
    return false;
  return true;
}

// A listening Unix socket at path; a stale socket left there is replaced, anything else not.
int Listen(const std::string& path) {
  sockaddr_un addr{};
  // sun_path needs room for the terminating NUL, so a path of exactly its size is refused too.
  if (path.size() >= sizeof addr.sun_path) {
    Log(path + ": socket path too long");
    return -1;
  }
  struct stat st {};
  // lstat rather than stat, so a symlink at the path counts as "not a socket" and is left in
  // place.
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      Log(path + " exists and is not a socket; not replaced");
      return -1;
    }
    // Removing the old socket file lets bind succeed; with it still there, bind fails because the
    // address is in use.
    unlink(path.c_str());
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Fail("socket");
    return -1;
  }
  addr.sun_family = AF_UNIX;
  // Copies the trailing NUL as well; the size check above guarantees it fits.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Backlog of 4: further managers queue in the kernel while one is served.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
    Fail(path);
    close(fd);
    return -1;
  }
  return fd;
}

// Loops until every byte is written, since write may take only part. EINTR retries, and a zero or
// failed write gives false. With SIGPIPE ignored, a closed peer shows up here as a failure rather
// than ending the process.
bool WriteAll(int fd, const QByteArray& bytes) {
  qsizetype at = 0;
  while (at < bytes.size()) {
    const ssize_t n = write(fd, bytes.constData() + at, static_cast<size_t>(bytes.size() - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
  }
  return true;
}

// Serves one manager at a time; a new connection waits until the current one ends.
class UsbServer {
 public:
  // Keeps a reference to the options, so they must outlive the server; the tracker gets its own
  // copy of the simulation options.
  UsbServer(const UsbProgramOptions& o, int listenFd)
      : opts_(o), listen_(listenFd), tracker_(o.sim) {}

  // waitMask is the signal mask in force only during ppoll. The caller keeps SIGINT, SIGTERM and
  // SIGHUP blocked otherwise, so a signal arriving between the gStop check and ppoll is delivered
  // inside ppoll and interrupts it.
  bool Run(const sigset_t& waitMask) {
    while (!gStop) {
      // Due reports go out before sleeping, so the timeout computed next is for the following one.
      SendDue();
      timespec ts{}, *timeout = nullptr;
      if (auto next = tracker_.NextReportTime()) {
        // A due time already past gives a zero wait, so ppoll only polls. The count is split as
        // nanoseconds: 1.5 s becomes tv_sec 1 and tv_nsec 500000000. With nothing scheduled, the
        // timeout stays null and ppoll waits for input or a signal.
        const auto wait = std::max(*next - Now(), Duration{});
        ts.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
        ts.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
        timeout = &ts;
      }
      // Only one descriptor is watched: the client while one is connected, otherwise the listening
      // socket.
      pollfd p{client_ >= 0 ? client_ : listen_, POLLIN, 0};
      const int r = ppoll(&p, 1, timeout, &waitMask);
      if (r < 0 && errno != EINTR) return Fail("ppoll");
      // A timeout or an interrupted call loops back to SendDue and the gStop check.
      if (r <= 0) continue;
      if (client_ < 0) {
        client_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client_ >= 0) Log("manager connected");
        // Bytes left from a previous manager are dropped, so a new one starts on a message
        // boundary.
        pending_.clear();
        continue;
      }
      char buf[4096];
      const ssize_t n = read(client_, buf, sizeof buf);
      if (n > 0) {
        pending_.append(buf, n);
        // The buffered bytes go to TakeHidMessages, which hands each message it finds to Request;
        // whatever remains in pending_ waits for the next read.
        TakeHidMessages(pending_, [this](const uint8_t* d, size_t len) { Request(d, len); });
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        Disconnect();
      }
    }
    return true;
  }

  const HidTracker& Tracker() const { return tracker_; }

 private:
  // The image state is sampled around Receive so that ImageFinished runs only on a change into
  // Good or Bad, not on every request.
  void Request(const uint8_t* d, size_t len) {
    const HidImageState before = tracker_.Image();
    tracker_.Receive(d, len, Now());
    // Bytes 5 and 6 are channel and command, the index is little-endian in bytes 1 and 2, and the
    // offset is at byte 4; len >= 7 keeps these reads inside the report.
    if (opts_.verbose && len >= 7)
      Log("request " + std::to_string(tracker_.Requests()) + ": channel " + std::to_string(d[5]) +
          " command " + std::to_string(d[6]) + " index " + std::to_string(d[1] | (d[2] << 8)) +
          " offset " + std::to_string(d[4]));
    const HidImageState after = tracker_.Image();
    if (after != before && (after == HidImageState::Good || after == HidImageState::Bad))
      ImageFinished();
  }

  void ImageFinished() {
    Log("image of " + std::to_string(tracker_.ImageBlocks()) + " blocks " +
        (tracker_.Image() == HidImageState::Good ? "checked out" : "did not check out"));
    // The whole image buffer is written, including blocks never received, which hold 0xFF.
    if (opts_.imageOut.empty()) return;
    const auto& bytes = tracker_.ImageBytes();
    std::ofstream f(opts_.imageOut, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    if (!f) Log(opts_.imageOut + ": cannot write the image");
  }

  // Reports due go to the manager; without one they are lost, as on an unplugged cable.
  void SendDue() {
    for (const HidReport& r : tracker_.TakeReports(Now()))
      if (client_ >= 0 && !WriteAll(client_, HidMessage(r.data(), r.size()))) Disconnect();
  }

  void Disconnect() {
    // Called from both Run and SendDue; a second call finds client_ at -1 and does nothing.
    if (client_ < 0) return;
    close(client_);
    client_ = -1;
    Log("manager disconnected");
  }

  const UsbProgramOptions& opts_;
  int listen_;
  int client_ = -1;
  // Bytes read from the manager that do not yet form a whole message.
  QByteArray pending_;
  HidTracker tracker_;
};

}  // namespace

// Only looks for the flag itself; ParseUsbArgs checks its value.
bool IsUsbCommandLine(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--usb") return true;
  return false;
}

std::string UsbHelpText() {
  return R"(Usage: ravok-tracker-sim --usb SOCKET [options]

The simulated Ravok tracker's USB side on a Unix socket, one message per HID report
(a length byte, then the report). ravokctl --usb --usb-sim SOCKET and the manager's
--usb-sim SOCKET talk to it in place of a USB device.

What it holds:
  --config FILE       configuration from parameter lines or a configuration XML
                      (default: every catalogue default that encodes)
  --device-type N     4 to 13: the device type an XML configuration is read for
  --save FILE         write the configuration as parameter lines on exit
  --imei DIGITS       identity in the status records (default 356938035643809)
  --image-out FILE    after every end report of an upload, write the received blocks
  --chatter           while the debug stream is switched on, send a debug message every
                      second (streams 1, 2, 7 and 3, text and hexadecimal)
  --verbose           log every request on stderr with its number

Faults (N counts every report from the manager since the start, from 1):
  --silent-at N       no answer to request N (may be given several times)
  --status-at N:S     the answer to request N carries status S (0 to 255)
  --wrong-at N:FIELD  the answer to request N has a wrong FIELD: index, size or offset
  --lose-chunk K      chunk K (from 0) of every debug message is never sent
  --swap-chunks       chunks 0 and 1 of every debug message are sent in reverse order

SIGINT or SIGTERM ends the program.
)";
}

bool ParseUsbArgs(const std::vector<std::string>& args, UsbProgramOptions& out,
                  std::string& error) {
  // Reset so that fields from an earlier parse do not survive.
  out = {};
  // --help anywhere asks for the usage, even where an option's value was expected.
  for (const auto& a : args)
    if (a == "--help" || a == "-h") return out.help = true;
  HidSimOptions& s = out.sim;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string t, first, second;
    long long v = 0, w = 0;
    // Takes the next argument as this option's value and advances i past it; the comma expression
    // stores the message and yields false.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return error = a + " needs a value", false;
      into = args[++i];
      return true;
    };
    // Reads the value into t and range-checks it into v; for example, "--lose-chunk 40" fails with
    // the range 0 to 31 in the message.
    auto number = [&](long long lo, long long hi) {
      if (!value(t)) return false;
      if (ToInt(t, lo, hi, v)) return true;
      error =
          a + ": not a number from " + std::to_string(lo) + " to " + std::to_string(hi) + ": " + t;
      return false;
    };
    if (a == "--usb") {
      if (!value(out.socket)) return false;
    } else if (a == "--config") {
      if (!value(out.configFile)) return false;
    } else if (a == "--save") {
      if (!value(out.saveFile)) return false;
    } else if (a == "--image-out") {
      if (!value(out.imageOut)) return false;
    } else if (a == "--device-type") {
      if (!number(kMinDeviceType, kMaxDeviceType)) return false;
      out.deviceType = static_cast<int>(v);
    } else if (a == "--imei") {
      if (!value(s.imei)) return false;
      if (s.imei.empty() || s.imei.size() > 16 ||
          s.imei.find_first_not_of("0123456789") != std::string::npos)
        return error = "--imei: 1 to 16 digits: " + s.imei, false;
    } else if (a == "--chatter") {
      s.chatter = true;
    } else if (a == "--verbose") {
      out.verbose = true;
    } else if (a == "--swap-chunks") {
      s.swapChunks = true;
    } else if (a == "--lose-chunk") {
      if (!number(0, 31)) return false;
      s.loseChunk = static_cast<int>(v);
    } else if (a == "--silent-at") {
      if (!number(1, 1'000'000'000)) return false;
      // Repeatable: each occurrence adds one request number. For --status-at and --wrong-at, a
      // repeated N keeps the last value given.
      s.silentAt.insert(static_cast<int>(v));
    } else if (a == "--status-at" || a == "--wrong-at") {
      HidField f{};
      // Both options need "N:..." with N from 1 to 1000000000; the second part is a status from 0
      // to 255 for --status-at, or a field name for --wrong-at.
      if (!value(t) || !SplitPair(t, first, second) || !ToInt(first, 1, 1'000'000'000, v) ||
          (a == "--status-at" ? !ToInt(second, 0, 255, w) : !FieldOf(second, f)))
        return error =
                   a +
                   (a == "--status-at" ? ": N:S expected: " : ": N:index|size|offset expected: ") +
                   t,
               false;
      if (a == "--status-at")
        s.statusAt[static_cast<int>(v)] = static_cast<uint8_t>(w);
      else
        s.wrongAt[static_cast<int>(v)] = f;
    } else {
      return error = "unknown option in --usb mode: " + a, false;
    }
  }
  if (!out.help && out.socket.empty()) return error = "--usb needs a socket path", false;
  return true;
}

int RunUsbProgram(const std::vector<std::string>& args) {
  UsbProgramOptions opts;
  std::string error;
  // Exit code 2 for any rejected command line and, below, for a configuration file that cannot be
  // loaded.
  if (!ParseUsbArgs(args, opts, error)) {
    Log(error + "\n(--usb --help lists the options)");
    return 2;
  }
  if (opts.help) {
    std::fputs(UsbHelpText().c_str(), stdout);
    return 0;
  }
  if (!opts.configFile.empty()) {
    TDataList records;
    if (!LoadConfigFile(opts.configFile, opts.deviceType, records, error)) {
      Log(error);
      return 2;
    }
    // Only a given file replaces the tracker's default configuration.
    opts.sim.config = std::move(records);
  }

  // orig receives the mask from before blocking, and Run passes it to ppoll as the mask in force
  // while waiting.
  sigset_t block, orig;
  sigemptyset(&block);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &orig);  // delivered only inside ppoll: no lost wake-up
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  // A write to a manager that has gone away then fails with an error instead of ending the
  // program.
  signal(SIGPIPE, SIG_IGN);

  const int fd = Listen(opts.socket);
  if (fd < 0) return 1;
  // The socket path is printed only once the socket is listening, and flushed at once, so whoever
  // reads the output can connect as soon as it appears.
  std::printf("%s\n", opts.socket.c_str());
  std::fflush(stdout);

  UsbServer server(opts, fd);
  const bool ok = server.Run(orig);
  Log("stopped: " + std::to_string(server.Tracker().Requests()) + " requests, " +
      std::to_string(server.Tracker().Answers()) + " answers");
  // Run fails only on a ppoll error; a failed save also turns the exit code into 1.
  int rc = ok ? 0 : 1;
  if (!opts.saveFile.empty() &&
      !SaveConfigFile(opts.saveFile, server.Tracker().Configuration(), error)) {
    Log(error);
    rc = 1;
  }
  close(fd);
  // Removes the socket file so the path does not remain after exit.
  unlink(opts.socket.c_str());
  return rc;
}

}  // namespace ravok::sim
