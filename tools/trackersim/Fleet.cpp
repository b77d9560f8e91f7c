/*
 * Runs the --tcp mode: it parses the command line into FleetOptions, resolves the server, then
 * drives many simulated trackers from one asio io_context on the calling thread. Fleet builds one
 * Connection per tracker, each owning a socket and a FleetTracker. A timer repeating every
 * kFleetTick calls Fleet::Tick, which opens idle connections whose reconnect time has come, with
 * at most kConnectsAtOnce in progress, and lets each tracker pass time. Connection turns socket
 * events into FleetTracker calls and writes the bytes they return one write at a time, while a
 * generation counter bumped on every connect and drop makes handlers of an earlier attempt do
 * nothing. SIGINT or SIGTERM stops the loop, and RunFleet then prints the summary.
 */
#include "tools/trackersim/Fleet.h"

#define ASIO_STANDALONE
#include <asio.hpp>
#include <charconv>
#include <cstdio>
#include <deque>
#include <memory>

namespace ravok::sim {
namespace {

using asio::ip::tcp;

// Parses a whole decimal integer in [lo, hi]. Trailing characters, an empty string or an
// out-of-range value give false: "80x" stops at 'x' so p != end, and "0" with lo 1 fails the range
// check.
bool ToNumber(const std::string& s, long long lo, long long hi, long long& v) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  return ec == std::errc() && p == end && !s.empty() && v >= lo && v <= hi;
}

// Accepts seconds as a decimal that may have a fraction, from 0 to 86400. "!(v >= 0)" also rejects
// NaN, "inf" fails the upper bound, and any trailing character leaves *end non-zero, so "1.5s" is
// refused.
bool ToSeconds(const std::string& s, Duration& out) {
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end || !(v >= 0) || v > 86400) return false;
  out = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(v));
  return true;
}

// Gives the steady clock as a Duration since its epoch. Every time handed to FleetTracker comes
// from here, so reconnect, keep-alive and record times share one base.
Duration Now() {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

// One tracker and its connection.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::io_context& io, FleetTrackerOptions o) : socket_(io), tracker_(std::move(o)) {}

  // Idle means neither open nor connecting; it is the only state in which Fleet::Tick starts a
  // connect.
  bool Idle() const { return !open_ && !connecting_; }
  bool Connecting() const { return connecting_; }
  const FleetTracker& Tracker() const { return tracker_; }

  // The shared_ptr captured in the handler keeps the Connection alive until the connect completes.
  // On failure Drop tells the tracker, which sets its reconnect time. On success no_delay is set,
  // the login bytes from Connected are queued, and the first read starts.
  void Connect(const tcp::endpoint& server) {
    connecting_ = true;
    ++generation_;
    socket_.async_connect(server, [self = shared_from_this(), g = generation_](std::error_code ec) {
      // A Drop or a newer Connect since this attempt bumped generation_, so this outcome belongs
      // to a closed attempt and is ignored.
      if (g != self->generation_) return;
      self->connecting_ = false;
      if (ec) return self->Drop();
      std::error_code ignored;
      self->socket_.set_option(tcp::no_delay(true), ignored);
      self->open_ = true;
      self->Send(self->tracker_.Connected(Now()));
      self->Read();
    });
  }

  // Passes time to the tracker and sends what it returns, and a drop request closes the
  // connection. When a stall has ended while reads were paused, reading restarts here, because no
  // read is outstanding to restart itself.
  void Tick(Duration now) {
    if (!open_) return;
    bool drop = false;
    Send(tracker_.Tick(now, drop));
    if (drop) return Drop();
    if (readPaused_ && !tracker_.Stalled(now)) {
      readPaused_ = false;
      Read();
    }
  }

  Duration ReconnectAt() const { return tracker_.ReconnectAt(); }

  // Closes the socket and discards unsent bytes, then tells the tracker, which marks its records
  // unsent and sets when the next connect may happen.
  void Drop() {
    ++generation_;  // callbacks of this connection that are still under way find nothing to do
    std::error_code ignored;
    socket_.close(ignored);
    out_.clear();
    tracker_.Disconnected(Now());
    open_ = connecting_ = false;
  }

 private:
  // Keeps one read outstanding while open. Each completion hands the bytes to the tracker and
  // issues the next read only after Received returns, so buffer_ is reused safely. If the tracker
  // is then stalled, readPaused_ is set instead and Tick resumes reading.
  void Read() {
    socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this(), g = generation_](
                                                       std::error_code ec, size_t n) {
      // open_ is checked too, so a read completing after the socket closed never reaches the
      // tracker.
      if (!self->open_ || g != self->generation_) return;
      if (ec) return self->Drop();
      bool drop = false;
      self->Send(self->tracker_.Received(self->buffer_, n, Now(), drop));
      if (drop) return self->Drop();
      if (self->tracker_.Stalled(Now()))
        self->readPaused_ = true;
      else
        self->Read();
    });
  }

  // A write starts only when the queue was empty, because a socket may have just one async_write
  // in progress. The write handler then drains the rest in order.
  void Send(std::vector<uint8_t> bytes) {
    if (bytes.empty() || !open_) return;
    out_.push_back(std::move(bytes));
    if (out_.size() == 1) WriteNext();
  }

  void WriteNext() {
    asio::async_write(socket_, asio::buffer(out_.front()),
                      [self = shared_from_this(), g = generation_](std::error_code ec, size_t) {
                        // out_ is empty when Drop cleared it while this write was in flight.
                        if (!self->open_ || g != self->generation_ || self->out_.empty()) return;
                        if (ec) return self->Drop();
                        // The front buffer must stay alive until its write completes, so it is
                        // popped only here.
                        self->out_.pop_front();
                        if (!self->out_.empty()) self->WriteNext();
                      });
  }

  tcp::socket socket_;
  FleetTracker tracker_;
  uint8_t buffer_[4096];
  std::deque<std::vector<uint8_t>> out_;
  bool open_ = false, connecting_ = false, readPaused_ = false;
  // Bumped by every Connect and Drop; each handler compares it with the value it captured.
  uint64_t generation_ = 0;
};

class Fleet {
 public:
  // Builds all connections up front, each with its own IMEI counting up from the base and a
  // description numbered from 1. With no record interval, kFleetTick is used as the span for
  // spreading start times.
  Fleet(const FleetOptions& o, tcp::endpoint server) : opts_(o), server_(server), ticker_(io_) {
    Duration spread = o.tracker.interval.count() > 0 ? o.tracker.interval : kFleetTick;
    for (int i = 0; i < o.count; ++i) {
      // Multiplying before dividing keeps small offsets from rounding to zero. Four trackers get
      // 0, 1/4, 1/2 and 3/4 of the interval, counted from each tracker's first login.
      FleetTrackerOptions t = o.tracker;
      t.imei = FleetImei(o.imeiBase, i);
      t.description = "Sim " + std::to_string(i + 1);
      // Records of the fleet are spread over the interval instead of coming all at once.
      t.firstRecord = spread * i / o.count;
      conns_.push_back(std::make_shared<Connection>(io_, std::move(t)));
    }
  }

  // Runs the loop on the calling thread until a signal arrives, so all handlers share one thread.
  // The signal handler sets stopping_, cancels the timer and drops every connection before
  // stopping, so no further tick is scheduled.
  void Run() {
    asio::signal_set signals(io_, SIGINT, SIGTERM);
    signals.async_wait([this](std::error_code, int) {
      stopping_ = true;
      ticker_.cancel();
      for (auto& c : conns_) c->Drop();
      io_.stop();
    });
    Tick();
    io_.run();
  }

  // Adds up every tracker's counters. pending counts records still held for resending, and
  // loggedIn counts trackers logged in now. It is called every 10 s with --verbose and once after
  // Run returns.
  void Summary() const {
    FleetCounters sum;
    size_t pending = 0;
    int loggedIn = 0;
    for (const auto& c : conns_) {
      const FleetCounters& k = c->Tracker().Counters();
      sum.made += k.made;
      sum.acked += k.acked;
      sum.resent += k.resent;
      sum.logins += k.logins;
      sum.relayed += k.relayed;
      sum.commands += k.commands;
      sum.uploads += k.uploads;
      pending += c->Tracker().Pending();
      loggedIn += c->Tracker().LoggedIn() ? 1 : 0;
    }
    std::fprintf(stderr,
                 "ravok-tracker-sim: %d trackers, %d logged in, %u logins, %u records made, %u "
                 "stored, %zu pending, %u resent, %u relayed requests, %u commands, %u uploads\n",
                 opts_.count, loggedIn, sum.logins, sum.made, sum.acked, pending, sum.resent,
                 sum.relayed, sum.commands, sum.uploads);
  }

 private:
  // Counts connects in progress first, then starts new ones for idle trackers whose reconnect time
  // has passed while fewer than kConnectsAtOnce are in progress. For example, with 1000 trackers
  // the first tick starts 256 and the rest wait for later ticks. A tracker that never connected
  // has a reconnect time of zero, so it qualifies at once.
  void Tick() {
    if (stopping_) return;
    Duration now = Now();
    int connecting = 0;
    for (auto& c : conns_) connecting += c->Connecting() ? 1 : 0;
    for (auto& c : conns_) {
      if (c->Idle() && now >= c->ReconnectAt() && connecting < kConnectsAtOnce) {
        c->Connect(server_);
        ++connecting;
      }
      // Called for every connection; it does nothing unless the connection is open.
      c->Tick(now);
    }
    if (opts_.verbose && now - lastReport_ >= std::chrono::seconds(10)) {
      lastReport_ = now;
      Summary();
    }
    // The timer is set from the end of this tick's work. A cancelled wait, after a signal, ends
    // the chain.
    ticker_.expires_after(kFleetTick);
    ticker_.async_wait([this](std::error_code ec) {
      if (!ec) Tick();
    });
  }

  // A reference, so the FleetOptions passed in must outlive the Fleet, as they do in RunFleet.
  const FleetOptions& opts_;
  tcp::endpoint server_;
  // io_ is declared before ticker_ and conns_, so it is built before the timer that binds to it
  // and destroyed after the sockets that use it.
  asio::io_context io_;
  asio::steady_timer ticker_;
  std::vector<std::shared_ptr<Connection>> conns_;
  bool stopping_ = false;
  Duration lastReport_{};
};

}  // namespace

// Any argument equal to "--tcp" selects fleet mode, wherever it stands.
bool IsFleetCommandLine(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a == "--tcp") return true;
  return false;
}

// Adds i to the base as a number and pads with leading zeros to the base's width: base "0099" with
// i 3 gives "0102". A sum with more digits comes out longer, which ParseFleetArgs checks for the
// last tracker.
std::string FleetImei(const std::string& base, int i) {
  unsigned long long v = std::stoull(base) + static_cast<unsigned long long>(i);
  std::string s = std::to_string(v);
  if (s.size() < base.size()) s.insert(0, base.size() - s.size(), '0');
  return s;
}

std::string FleetHelpText() {
  return R"(Usage: ravok-tracker-sim --tcp HOST:PORT [--count N] [--imei-base IMEI] [--interval SECONDS] [options]

A fleet of simulated Ravok trackers, each on its own TCP connection to the data server's
tracker port (DEVICE_PORT), speaking the protocol of docs/tracker-protocol.md.

  --tcp HOST:PORT     the server's tracker port
  --count N           trackers in this process, 1 to 20000 (default 1)
  --imei-base IMEI    IMEI of the first tracker; the others count up (default 358000000000001)
  --interval SECONDS  one location record per tracker this often (default 10; 0: none, the
                      trackers only log in and keep the connection alive)
  --records N         each tracker stops making records after N (default: never)
  --upload-every N    upload a 1000-byte scanner file after every N records (default 0: never)
  --version N         firmware version sent in the login (default 4001000; its millions are
                      the device type)
  --state-dir DIR     keep each tracker's state there: IMEI.cfg (configuration after a
                      relayed write), IMEI.image (after a good upgrade), IMEI.params (extra
                      parameters), IMEI.accessoryN, IMEI.commands, IMEI.firmware (fetched)
  --verbose           a summary line on stderr every 10 seconds

Faults:
  --drop-in-relay N   close the connection when the N-th relayed request arrives
  --stall-after N --stall-for SECONDS
                      after N records stop reading and answering for that long
  --garbage-after N   after N records send a garbled message once (the server closes the
                      connection; the tracker reconnects and resends)

A queued command with code 18 makes a tracker fetch the firmware whose number is the
command's four bytes (little-endian) chunk by chunk; every other command is answered with a
result and a reply of type 6. SIGINT or SIGTERM ends the program with a summary on stderr.
)";
}

// Parses arguments in order into a fresh FleetOptions. The first bad one ends parsing with false
// and a message in error. A repeated option overrides the earlier one.
bool ParseFleetArgs(const std::vector<std::string>& args, FleetOptions& out, std::string& error) {
  out = {};
  FleetTrackerOptions& t = out.tracker;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    // Consumes the next argument by advancing i, so an option's value is never read as an option
    // itself.
    auto value = [&]() {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      v = args[++i];
      return true;
    };
    // Checks the value as a whole integer in [lo, hi] before narrowing it to int.
    auto count = [&](long long lo, long long hi, int& dst) {
      long long n = 0;
      if (!value()) return false;
      if (!ToNumber(v, lo, hi, n)) {
        error = a + ": not a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                ": " + v;
        return false;
      }
      dst = static_cast<int>(n);
      return true;
    };
    auto seconds = [&](Duration& dst) {
      if (!value()) return false;
      if (!ToSeconds(v, dst)) {
        error = a + ": not a number of seconds: " + v;
        return false;
      }
      return true;
    };
    int version = 0;
    if (a == "--help" || a == "-h") {
      out.help = true;
    } else if (a == "--tcp") {
      if (!value()) return false;
      // The last colon splits host from port, so "::1:5000" gives host "::1" and port "5000". An
      // empty host (":5000") or a port outside 1 to 65535 is refused, and the port is kept as text
      // for the resolver.
      size_t colon = v.rfind(':');
      long long port = 0;
      if (colon == std::string::npos || colon == 0 ||
          !ToNumber(v.substr(colon + 1), 1, 65535, port)) {
        error = "--tcp needs HOST:PORT: " + v;
        return false;
      }
      out.host = v.substr(0, colon);
      out.port = v.substr(colon + 1);
    } else if (a == "--count") {
      if (!count(1, kMaxFleet, out.count)) return false;
    } else if (a == "--imei-base") {
      if (!value()) return false;
      if (v.empty() || v.size() > static_cast<size_t>(tp::IMEI_MAX) ||
          v.find_first_not_of("0123456789") != std::string::npos) {
        error = "--imei-base: 1 to 15 digits: " + v;
        return false;
      }
      out.imeiBase = v;
    } else if (a == "--interval") {
      if (!seconds(t.interval)) return false;
    } else if (a == "--records") {
      if (!count(0, 100000000, t.records)) return false;
    } else if (a == "--upload-every") {
      if (!count(0, 100000000, t.uploadEvery)) return false;
    } else if (a == "--version") {
      // Read through an int, then stored in the int32_t version.
      if (!count(0, 2147483647, version)) return false;
      t.version = version;
    } else if (a == "--state-dir") {
      if (!value()) return false;
      t.stateDir = v;
    } else if (a == "--drop-in-relay") {
      if (!count(1, 100000000, t.faults.dropInRelay)) return false;
    } else if (a == "--stall-after") {
      if (!count(1, 100000000, t.faults.stallAfter)) return false;
    } else if (a == "--stall-for") {
      if (!seconds(t.faults.stallFor)) return false;
    } else if (a == "--garbage-after") {
      if (!count(1, 100000000, t.faults.garbageAfter)) return false;
    } else if (a == "--verbose") {
      out.verbose = true;
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  // --help alone needs no server.
  if (!out.help && out.host.empty()) {
    error = "--tcp HOST:PORT is needed";
    return false;
  }
  // Checks that counting up stays within the IMEI length. A base of fifteen nines with --count 2
  // would give a last IMEI of 16 digits.
  std::string last = FleetImei(out.imeiBase, out.count - 1);
  if (last.size() > static_cast<size_t>(tp::IMEI_MAX)) {
    error = "--imei-base: the last IMEI would have more than 15 digits";
    return false;
  }
  return true;
}

// Resolves the host synchronously on a separate io_context and uses only the first endpoint, while
// the Fleet runs its own io_context. Returns 0 once a signal ends the run and the final summary is
// printed.
int RunFleet(const FleetOptions& opts) {
  asio::io_context io;
  tcp::resolver resolver(io);
  std::error_code ec;
  auto found = resolver.resolve(opts.host, opts.port, ec);
  if (ec || found.empty()) {
    std::fprintf(stderr, "ravok-tracker-sim: cannot resolve %s:%s\n", opts.host.c_str(),
                 opts.port.c_str());
    return 1;
  }
  Fleet fleet(opts, found.begin()->endpoint());
  fleet.Run();
  fleet.Summary();
  return 0;
}

}  // namespace ravok::sim
