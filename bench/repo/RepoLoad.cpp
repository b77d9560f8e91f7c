// Load run of the ravok-repo program over loopback: stores kStored configurations with
// concurrent uploads, then measures list and get requests per second with kClients
// concurrent clients (a new connection per request, as the manager makes them) and reads
// the service's resident memory.
//   bench_repo_load [SECONDS_PER_RUN]
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/reposim/RepoServer.h"
#include "tools/reposim/RepoStore.h"

// The spawned service gets this environment through posix_spawn, so it inherits this process's
// variables.
extern char** environ;

namespace {

constexpr int kClients = 8;
constexpr int kStored = 10000;
// Device 9 gets only this many configurations, so a short list can be timed against device 8's
// list of kStored entries.
constexpr int kSmallShelf = 10;
constexpr int kDefaultSeconds = 5;

// Builds the query string with the credentials, device and type; the digest is computed again on
// every request.
std::string Auth(int device) {
  return "?u=user&p=" + ravok::repo::PasswordDigest("tolmek").toStdString() +
         "&device=" + std::to_string(device) + "&type=1";
}

// The document's device attribute matches the device in the query, and the description carries i,
// so every upload is distinct.
std::string Doc(int device, int i) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ravok ver=\"1\">\n  <config device=\"" +
         std::to_string(device) +
         "\" type=\"1\">\n    <record key=\"APN\" value=\"internet\"/>\n"
         "    <record key=\"ServerPort\" value=\"9000\"/>\n    <description>vehicle " +
         std::to_string(i) + "</description>\n  </config>\n</ravok>\n";
}

// Runs fn(client, i) from kClients threads until count requests were made (count > 0) or
// seconds passed; returns requests per second and counts failures.
template <typename Fn>
double Run(int port, int count, int seconds, std::atomic<int>& failed, Fn fn) {
  // Each thread takes the next index with one atomic increment, so with count > 0 the indices
  // 0..count-1 each run exactly once across all threads.
  std::atomic<int> next{0}, done{0};
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int t = 0; t < kClients; ++t)
    threads.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      for (;;) {
        const int i = next++;
        // With count > 0 the run stops by index; otherwise it stops at the deadline. With both
        // count and seconds at 0, no request is made.
        if (count > 0 ? i >= count : std::chrono::steady_clock::now() >= until) break;
        const auto r = fn(client, i);
        // A null result (no response) or any status other than 200 counts as a failure. It still
        // counts toward done, so the rate includes failures.
        if (!r || r->status != 200) ++failed;
        ++done;
      }
    });
  for (auto& t : threads) t.join();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The rate is taken over wall time, including thread start and join: 10000 requests in 2.5 s
  // gives 4000.
  return done / elapsed;
}

// Reads Linux /proc/<pid>/status. For "VmRSS:   12345 kB", stol skips the spaces and stops at "
// kB", giving 12345. Returns -1 if the field is absent.
long StatusKb(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for a non-numeric argument, and then the timed runs stop before making any
  // request.
  const int seconds = argc > 1 ? std::atoi(argv[1]) : kDefaultSeconds;
  QTemporaryDir root;
  int out[2];
  if (pipe(out) != 0) return 1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The service's stdout goes into the pipe and its stderr into /dev/null.
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const std::string rootPath = root.path().toStdString();
  // Listening on port 0 lets the system pick a free port, which the service reports on the first
  // line it writes to stdout.
  const char* args[] = {RAVOK_REPO, "--root", rootPath.c_str(), "--listen", "127.0.0.1:0", nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, RAVOK_REPO, &fa, nullptr, const_cast<char**>(args), environ) != 0) return 1;
  // Closing the parent's write end makes read return 0 if the service exits without writing a
  // line, instead of blocking.
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  // The port is the text after the last colon of that first line: a line ending in ":43127" gives
  // 43127.
  const int port = std::stoi(line.substr(line.rfind(':') + 1));
  // Taken right after startup, before any request.
  const long idleKb = StatusKb(pid, "VmRSS:");

  std::atomic<int> failed{0};
  const double uploads = Run(port, kStored, 0, failed, [](httplib::Client& h, int i) {
    return h.Post(std::string(ravok::repo::kConfigUploadPath) + Auth(8) + "&name=car" +
                      std::to_string(i) + ".xml",
                  Doc(8, i), "text/xml");
  });
  Run(port, kSmallShelf, 0, failed, [](httplib::Client& h, int i) {
    return h.Post(std::string(ravok::repo::kConfigUploadPath) + Auth(9) + "&name=van" +
                      std::to_string(i) + ".xml",
                  Doc(9, i), "text/xml");
  });
  const long storedKb = StatusKb(pid, "VmRSS:");
  const double listSmall = Run(port, 0, seconds, failed, [](httplib::Client& h, int) {
    return h.Get(std::string(ravok::repo::kConfigListPath) + Auth(9));
  });
  // The names are chosen as (i * 7919) % kStored. 7919 shares no factor with 10000, so consecutive
  // requests are scattered across the stored names instead of walking them in order.
  const double get = Run(port, 0, seconds, failed, [](httplib::Client& h, int i) {
    return h.Get(std::string(ravok::repo::kConfigGetPath) + Auth(8) + "&name=car" +
                 std::to_string((i * 7919) % kStored) + ".xml");
  });
  const double listLarge = Run(port, 0, seconds, failed, [](httplib::Client& h, int) {
    return h.Get(std::string(ravok::repo::kConfigListPath) + Auth(8));
  });
  const long rssKb = StatusKb(pid, "VmRSS:");
  // VmHWM is the peak resident size over the service's life.
  const long peakKb = StatusKb(pid, "VmHWM:");
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);

  std::printf("clients: %d, stored configurations: %d, failed requests: %d\n", kClients, kStored,
              failed.load());
  std::printf("upload:                          %8.0f requests/s\n", uploads);
  std::printf("list (%d entries):               %8.0f requests/s\n", kSmallShelf, listSmall);
  std::printf("list (%d entries):            %8.0f requests/s\n", kStored, listLarge);
  std::printf("get:                             %8.0f requests/s\n", get);
  std::printf(
      "memory resident: idle %ld kB, after storing %ld kB, after the runs %ld kB (peak %ld kB)\n",
      idleKb, storedKb, rssKb, peakKb);
  // Exits with status 1 if any request in any run failed.
  return failed == 0 ? 0 : 1;
}
