// RavokSrv as a process: start-up failures with their texts and exit codes, the start-up log,
// the command port of the real library, and SIGTERM closing it like the window.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "tests/server/LineClient.h"
#include "tests/server/ServerFixture.h"

using namespace srvtest;

namespace {

// A started server; one the test did not see end is killed when the test leaves.
struct process {
  pid_t pid = -1;
  std::string err_path, out_path;
  bool ended = false;
  process() = default;
  process(const process&) = delete;
  process(process&& o) noexcept
      : pid(o.pid),
        err_path(std::move(o.err_path)),
        out_path(std::move(o.out_path)),
        ended(o.ended) {
    o.pid = -1;
  }
  ~process() {
    if (pid > 0 && !ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

process spawn(const std::string& cwd, const std::vector<std::string>& args) {
  process p;
  p.err_path = cwd + "stderr.txt";
  p.out_path = cwd + "stdout.txt";
  p.pid = fork();
  if (p.pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    int fd = open(p.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    int out = open(p.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(RAVOKSRV_PATH));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(RAVOKSRV_PATH, argv.data());
    _exit(127);
  }
  return p;
}

// Exit code, or -1 when it did not end in time (then it is killed).
int wait_exit(process& p, int timeout_ms = 10000) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    int status;
    if (waitpid(p.pid, &status, WNOHANG) == p.pid) {
      p.ended = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;  // the destructor kills it
}

std::string config_text(const std::string& dir, int device_port, int telnet_port,
                        const char* token_line = "UBLOX_TOKEN=tok",
                        const std::string& log_file = "") {
  return "DEVICE_PORT=" + std::to_string(device_port) +
         "\nTELNET_PORT=" + std::to_string(telnet_port) + "\nLOG_FILE=" +
         (log_file.empty() ? dir + "server.log" : log_file) +
         "\nSQL_DATABASE=ravok\nSQL_HOST=127.0.0.1\nSQL_USER=u\nSQL_PASSWD=dbsecret\n"
         "SQL_PORT=1\nTELNET_PASSWD=telsecret\nRCV_TIMEOUT=10\nSND_TIMEOUT=10\nCMMD_TIMEOUT=60\n"
         "SQL_TIMEOUT=60\nDRIVER_DIR=" +
         dir + "\nSCANNER_DIR=" + dir + "\nFIRMWARE_DIR=" + dir + "\n" + token_line + "\n";
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void write(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

TEST(Startup, FailuresShowTheirTextAndExitWithOne) {
  std::string dir = temp_dir();
  write(dir + "short.cfg", "DEVICE_PORT=1\n");
  write(dir + "good.cfg", config_text(dir, free_port(), free_port()));
  write(dir + "badlog.cfg", config_text(dir, free_port(), free_port(), "UBLOX_TOKEN=",
                                        "/nonexistent/dir/server.log"));
  const struct {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{}, "Error in config file (Server.cfg): can't open Server.cfg: No such file or directory\n"},
      {{dir + "short.cfg"}, "Error in config file: line 2: TELNET_PORT missing\n"},
      {{dir + "missing.cfg"},
       "Error in config file: can't open " + dir + "missing.cfg: No such file or directory\n"},
      {{"--comm", dir + "nothing.so", dir + "good.cfg"}, "App: Can't initialize library\n"},
      {{"--comm", NOTABLE_PATH, dir + "good.cfg"}, "App: Can't initialize library\n"},
      // An unwritable log is reported with the reason and the start goes on without it.
      {{"--comm", dir + "nothing.so", dir + "badlog.cfg"},
       "Log file /nonexistent/dir/server.log can't be opened: No such file or directory\n"
       "App: Can't initialize library\n"},
  };
  for (const auto& c : cases) {
    process p = spawn(dir, c.args);
    EXPECT_EQ(wait_exit(p), 1) << c.text;
    EXPECT_EQ(read_file(p.err_path), c.text);
  }
  write(dir + "Server.cfg", "DEVICE_PORT=1\nTELNET_PORT=x\n");
  process p = spawn(dir, {});
  EXPECT_EQ(wait_exit(p), 1);
  EXPECT_EQ(read_file(p.err_path),
            "Error in config file (Server.cfg): line 2: TELNET_PORT expects a number from 1 to "
            "65535\n");
  EXPECT_EQ(read_file(dir + "server.log").substr(0, 38), "000000 Uruchomienie programu 1.001.084");
}

// --help and --version answer without reading any configuration (the one in the working
// directory is broken); an unknown option is a usage error with exit code 2.
TEST(Startup, HelpVersionAndUsageErrors) {
  std::string dir = temp_dir();
  write(dir + "Server.cfg", "broken\n");
  const struct {
    std::vector<std::string> args;
    int code;
    const char *out_starts, *err;
  } cases[] = {
      {{"--help"}, 0, "Usage: RavokSrv [--comm PATH] [--listen ADDRESS] [CONFIG FILE]\n", ""},
      {{"--version"}, 0, "RavokSrv 4.0.0\n", ""},
      {{"--frobnicate"}, 2, "", "RavokSrv: unknown option --frobnicate\nTry 'RavokSrv --help'.\n"},
      {{"--listen", "nowhere"}, 2, "",
       "RavokSrv: --listen expects an IPv4 or IPv6 address, not 'nowhere'\n"
       "Try 'RavokSrv --help'.\n"},
  };
  for (const auto& c : cases) {
    process p = spawn(dir, c.args);
    EXPECT_EQ(wait_exit(p), c.code) << c.args[0];
    std::string out = read_file(p.out_path);
    EXPECT_EQ(out.substr(0, strlen(c.out_starts)), c.out_starts) << c.args[0];
    if (!*c.out_starts) {
      EXPECT_EQ(out, "") << c.args[0];
    }
    EXPECT_EQ(read_file(p.err_path), c.err) << c.args[0];
  }
  EXPECT_FALSE(file_exists(dir + "server.log"));
}

// --listen binds both ports to the one address: another loopback address is refused.
TEST(Startup, ListenBindsBothPortsToTheAddress) {
  std::string dir = temp_dir();
  int device = free_port(), telnet = free_port();
  write(dir + "Server.cfg", config_text(dir, device, telnet));
  process p = spawn(dir, {"--listen", "127.0.0.2"});
  std::unique_ptr<LineClient> c;
  for (int i = 0; i < 200; ++i) {
    c = std::make_unique<LineClient>();
    if (c->connect(telnet, "127.0.0.2")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(c->read_until("username:"), "username:");
  LineClient tracker_there, tracker_here, manager_here;
  EXPECT_TRUE(tracker_there.connect(device, "127.0.0.2"));
  EXPECT_FALSE(tracker_here.connect(device, "127.0.0.1"));
  EXPECT_FALSE(manager_here.connect(telnet, "127.0.0.1"));
  kill(p.pid, SIGTERM);
  EXPECT_EQ(wait_exit(p), 0);
}

TEST(Startup, PortInUseStopsTheLibrary) {
  std::string dir = temp_dir();
  int port = free_port();
  write(dir + "Server.cfg", config_text(dir, port, port));  // both on one port: the second fails
  process p = spawn(dir, {"--comm", RAVOKCOMM_PATH});
  EXPECT_EQ(wait_exit(p), 1);
  EXPECT_EQ(read_file(p.err_path), "App: Can't initialize library\n");
}

TEST(Startup, RunsServesTheCommandPortAndStopsOnSigterm) {
  std::string dir = temp_dir();
  int telnet = free_port();
  write(dir + "my Server.cfg", config_text(dir, free_port(), telnet, "UBLOX_TOKEN="));
  // The library is found next to the program; the path with a blank is two arguments.
  process p = spawn(dir, {dir + "my", "Server.cfg"});
  std::string log;
  for (int i = 0; i < 200 && log.find("App: LibVersion=") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    log = read_file(dir + "server.log");
  }
  ASSERT_NE(log.find("000000 App: LibThreads=10\n"), std::string::npos) << log;
  EXPECT_NE(log.find("App: LibVersion=RavokComm 2.0.0\n"), std::string::npos);
  EXPECT_NE(log.find("000000 TELNET_PASSWD=***\n000000 RCV_TIMEOUT=10\n"), std::string::npos);
  EXPECT_NE(log.find("000000 UBLOX_TOKEN=\n"), std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos);
  // The database is down: said on stderr and in the log with the client library's reason,
  // and the server runs on.
  const std::string down = "Database: can't connect to 127.0.0.1:1: Can't connect to";
  for (int i = 0; i < 200 && read_file(p.err_path).find(down) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_NE(read_file(p.err_path).find(down), std::string::npos) << read_file(p.err_path);
  EXPECT_NE(read_file(dir + "server.log").find(down), std::string::npos);

  LineClient c;
  ASSERT_TRUE(c.connect(telnet));
  EXPECT_EQ(c.read_until("username:"), "username:");
  c.send_line("u");
  EXPECT_EQ(c.read_until("passwd:"), "passwd:");
  c.send_line("telsecret");
  EXPECT_EQ(c.read_until("command:\r\n"), "command:\r\n");
  c.send_line("list");  // the database is down: an empty list, and the connect error logged
  EXPECT_EQ(c.read_until("command:\r\n"), "command:\r\n");

  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  c.send_line("list");
  EXPECT_EQ(c.read_until("command:\r\n"), "command:\r\n");
  kill(p.pid, SIGTERM);
  EXPECT_EQ(wait_exit(p), 0);
  log = read_file(dir + "server.log");
  // The second list's connect error is the first one again: counted, and written at the end.
  size_t first = log.find("Database(0x"), last = log.find("Last line repeated 1 times\n", first);
  ASSERT_NE(last, std::string::npos) << log;
  EXPECT_EQ(log.substr(first - 7, 7), "000000 ") << "before the first tick";
  EXPECT_NE(log.substr(last - 7, 7), "000000 ") << "after a tick the prefix is its time";
  std::string err = read_file(p.err_path);
  EXPECT_EQ(err.rfind(down, 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "nothing else on stderr: " << err;
}

}  // namespace
