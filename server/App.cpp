// RavokSrv's program: start-up, the one-second timer with its status display, shutdown.
// Without a window system the status window is an eight-row block redrawn on the terminal
// every second, and the start-up message boxes are lines on stderr.
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/Version.h"
#include "server/Db.h"
#include "server/Outbox.h"
#include "server/Server.h"

namespace {

// The exit code of a command line that cannot be understood.
enum { USAGE_EXIT_CODE = 2 };
// With a 1000 ms period, the outbox is polled every 30 ticks, about every 30 s, and the quit flag
// is seen within 50 ms.
enum { STATUS_ROWS = 8, OUTBOX_POLL_TICKS = 30, TIMER_PERIOD_MS = 1000, QUIT_CHECK_MS = 50 };

const char* const kLabels[STATUS_ROWS] = {
    "Current date:",         "Current time:",     "Logged devices",        "Logged configs:",
    "Total received bytes:", "Total send bytes:", "Database connections:", "SQL requests:",
};

// Set only by the signal handler and read by the message loop; being volatile sig_atomic_t makes
// that write valid from a handler.
volatile sig_atomic_t g_quit = 0;
comm_settings g_settings;  // stays in place while the library runs

void on_signal(int) {
  g_quit = 1;
}

// Stands in for a message box of the start-up: the text on stderr, exit code 1.
int startup_failure(const char* text) {
  fprintf(stderr, "%s\n", text);
  return 1;
}

std::string default_library_path() {
  char exe[PATH_MAX];
  // readlink adds no terminator, so one byte is left for the one written below. A failure falls
  // back to the bare file name.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "libravokcomm.so";
  exe[n] = 0;
  std::string dir(exe);
  size_t slash = dir.rfind('/');
  // A program at dir/RavokSrv gives dir/libravokcomm.so.
  dir = slash == std::string::npos ? "." : dir.substr(0, slash);
  return dir + "/libravokcomm.so";
}

class status_display {
 public:
  // Drawing only when stdout is a terminal keeps escape sequences out of redirected output.
  status_display() : tty_(isatty(STDOUT_FILENO) == 1) {}

  // The window's first paint: the labels only.
  void paint_labels() {
    if (!tty_) return;
    for (const char* label : kLabels) printf("%-24s\n", label);
    fflush(stdout);
  }

  void draw(time_t now) {
    if (!tty_) return;
    struct tm tm;
    // Date and time are shown in UTC.
    gmtime_r(&now, &tm);
    char values[STATUS_ROWS][64];
    snprintf(values[0], 64, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    snprintf(values[1], 64, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    snprintf(values[2], 64, "%d   ", g_comm->comm_device_count());
    snprintf(values[3], 64, "%d   ", g_comm->comm_config_count());
    snprintf(values[4], 64, "%u", g_comm->comm_bytes_received());
    snprintf(values[5], 64, "%u", g_comm->comm_bytes_sent());
    snprintf(values[6], 64, "%d", db_connected_count());
    snprintf(values[7], 64, "%u", g_sql_requests.load());
    // Moves up eight lines to the first label written by paint_labels, which must run first.
    // \033[K then clears the rest of each line, so a shorter value leaves no old digits.
    printf("\033[%dF", STATUS_ROWS);  // back to the first row
    for (int i = 0; i < STATUS_ROWS; ++i) printf("%-24s%s\033[K\n", kLabels[i], values[i]);
    fflush(stdout);
  }

 private:
  bool tty_;
};

// Checks the database at start-up and, while it cannot be reached, every DB_RETRY_PERIOD_S;
// the server runs on meanwhile (events fail until it answers).
class database_watch {
 public:
  // Every failure is logged, and also printed on stderr at start-up. Success is logged only after
  // a failure, since up_ starts true, so a healthy start logs nothing. Each check schedules the
  // next retry.
  void check(bool at_startup) {
    std::string reason;
    bool up = db_reachable(reason);
    if (!up) {
      std::string line;
      str_appendf(line, "Database: can't connect to %s:%d: %s", g_cfg.sql_host, g_cfg.sql_port,
                  reason.c_str());
      log_write("%s\n", line.c_str());
      if (at_startup) fprintf(stderr, "%s\n", line.c_str());
    } else if (!up_) {
      log_write("Database: reached %s:%d\n", g_cfg.sql_host, g_cfg.sql_port);
    }
    up_ = up;
    next_ = monotonic_seconds() + DB_RETRY_PERIOD_S;
  }
  void tick() {
    // Only a database seen down is checked again; once it is reached, tick does nothing.
    if (!up_ && monotonic_seconds() >= next_) check(false);
  }

 private:
  bool up_ = true;
  int64_t next_ = 0;
};

database_watch g_database_watch;

void timer_tick(status_display& status, int& ticks) {
  time_t now = time(nullptr);
  g_log_clock.store(log_clock_of(now));
  log_flush_repeats();
  g_database_watch.tick();
  status.draw(now);
  db_idle_sweep(monotonic_seconds(), g_cfg.sql_timeout);
  if (++ticks >= OUTBOX_POLL_TICKS) {
    ticks = 0;
    outbox_poll();
  }
}

void run_message_loop() {
  status_display status;
  status.paint_labels();
  int ticks = 0;
  // Deadlines advance by the fixed period, not from now, so ticks do not drift. After a slow tick,
  // the missed ones run back to back, 50 ms apart.
  auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(TIMER_PERIOD_MS);
  while (!g_quit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(QUIT_CHECK_MS));
    if (std::chrono::steady_clock::now() < next) continue;
    next += std::chrono::milliseconds(TIMER_PERIOD_MS);
    timer_tick(status, ticks);
  }
}

}  // namespace

int server_main(int argc, char** argv) {
  server_options options = parse_command_line(argc, argv);
  switch (options.what) {
    case server_options::HELP:
      fputs(server_usage(), stdout);
      return 0;
    case server_options::VERSION:
      ravok::PrintVersion("RavokSrv");
      return 0;
    case server_options::USAGE_ERROR:
      fprintf(stderr, "RavokSrv: %s\nTry 'RavokSrv --help'.\n", options.error.c_str());
      return USAGE_EXIT_CODE;
    case server_options::RUN:
      break;
  }
  bool default_file = options.config_path.empty();
  std::string config_path = default_file ? "Server.cfg" : options.config_path;
  std::string library_path =
      options.library_path.empty() ? default_library_path() : options.library_path;

  std::string why;
  if (!config_read(config_path.c_str(), &g_cfg, &why)) {
    // The file is named in the message only when the default was used.
    std::string text = default_file ? "Error in config file (Server.cfg)" : "Error in config file";
    return startup_failure((text + ": " + why).c_str());
  }
  std::string reason;
  if (!log_file_usable(reason))
    fprintf(stderr, "Log file %s can't be opened: %s\n", g_cfg.log_file, reason.c_str());
  log_write_unlocked("Uruchomienie programu %s\n", SERVER_VERSION);
  config_echo(&g_cfg);
  if (!db_init()) return startup_failure("Can't create mutex #1");
  if (!log_init()) return startup_failure("Can't create mutex #2");

  void* library = nullptr;
  // The library is loaded only when server_init succeeds; otherwise g_comm is null and start-up
  // fails below.
  g_comm = server_init() ? comm_load(library_path.c_str(), &library) : nullptr;
  // Zeroed so that flags and listen_address stay 0 unless a listen address was given.
  memset(&g_settings, 0, sizeof g_settings);
  g_settings.device_port = g_cfg.device_port;
  g_settings.telnet_port = g_cfg.telnet_port;
  g_settings.rcv_timeout = g_cfg.rcv_timeout;
  g_settings.snd_timeout = g_cfg.snd_timeout;
  g_settings.cmmd_timeout = g_cfg.cmmd_timeout;
  g_settings.ublox_token = g_cfg.ublox_present ? g_cfg.ublox_token : nullptr;
  g_settings.callback = server_callback;
  if (!options.listen_address.empty()) {
    g_settings.flags = COMM_FLAG_LISTEN_ADDRESS;
    g_settings.listen_address = options.listen_address.c_str();
  }
  // Also fails when comm_start returns 0. g_comm is cleared before the library is unloaded.
  if (!g_comm || g_comm->comm_start(&g_settings) == 0) {
    g_comm = nullptr;
    comm_unload(library);
    return startup_failure("App: Can't initialize library");
  }
  log_write("App: LibThreads=%d\n", g_comm->comm_thread_count());
  log_write("App: LibVersion=%s\n", g_comm->comm_version());
  // A database that cannot be reached does not stop start-up; the watch retries it from the timer.
  g_database_watch.check(true);

  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  // SIGINT and SIGTERM only set g_quit, which ends the loop so the shutdown below runs. SIGPIPE is
  // ignored, so a write to a closed socket returns an error instead of ending the process.
  sa.sa_handler = on_signal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  run_message_loop();

  // The library, which calls server_callback, is stopped before the database and log are closed.
  g_comm->comm_stop();
  db_done();
  log_done();
  g_comm = nullptr;
  comm_unload(library);
  return 0;
}
