// The ravok-repo program as an operator runs it: a users file, firmware added with "add",
// requests over loopback, one log line each on stderr, and SIGTERM to stop.
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "tests/repo/RepoTestSupport.h"

// posix_spawn passes this environment to each child. It is read at spawn time, which is why the
// variable set later can be unset right after the spawn.
extern char** environ;

namespace ravok::test {
namespace {

// Upper bound for each read or wait on a child, so a hung program fails the test instead of
// stalling it.
constexpr auto kProgramLimit = std::chrono::seconds(5);

// Runs the program with args; stdout and stderr collected through pipes.
class Program {
 public:
  // The child's stdout and stderr are duplicated onto the write ends of two pipes. The parent then
  // closes its own copies of the write ends; without that, reads would never see end of file after
  // the child exits. argv starts with the program path and ends with nullptr. The c_str pointers
  // stay valid because args outlives the spawn. posix_spawn does not search PATH, so program must
  // be a path.
  explicit Program(const std::vector<std::string>& args, const char* program = RAVOK_REPO) {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, program, &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  // A child that was never reaped by Wait is killed and reaped here, so none outlives the test or
  // stays a zombie.
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
  }

  // Text of fd until it holds a line break (or the limit passed).
  std::string Line() {
    // This returns everything read so far, including the line break. If more output arrived in the
    // same read, it can hold text beyond the first line.
    return ReadUntil(out_, [](const std::string& s) { return s.find('\n') != std::string::npos; });
  }
  // Waits for the exit; the exit status, or -1 when it did not end in time.
  int Wait() {
    // Polls without blocking every 5 ms. A signal death is reported as 128 plus the signal number,
    // so SIGKILL gives 137. Clearing pid_ after reaping stops the destructor from signalling a
    // process id that may have been reused.
    const auto until = std::chrono::steady_clock::now() + kProgramLimit;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  std::string Stdout() {
    // The predicate is never satisfied, so this reads until end of file, when the child has closed
    // its output, or until the limit.
    return ReadUntil(out_, [](const std::string&) { return false; });
  }
  std::string Stderr() {
    return ReadUntil(err_, [](const std::string&) { return false; });
  }
  void Signal(int sig) { kill(pid_, sig); }

 private:
  // poll waits at most 50 ms per round so the deadline is rechecked; a timeout or poll error just
  // loops. A read of 0 (end of file, including after a hang-up) or an error ends the loop with the
  // text gathered so far.
  template <typename Enough>
  std::string ReadUntil(int fd, Enough enough) {
    std::string text;
    const auto until = std::chrono::steady_clock::now() + kProgramLimit;
    while (!enough(text) && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, size_t(n));
    }
    return text;
  }

  // pid_ is -1 once the child has been reaped.
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

TEST(ProgramTest, ServesAddedFirmwareLogsEachRequestAndStopsOnSigterm) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  // The digest command prints one users-file line, "NAME DIGEST" and a line break, which is
  // written to the file below.
  Program digest({"digest", "alice", "secret"});
  const std::string usersLine = digest.Line();
  EXPECT_EQ(usersLine, "alice " + repo::PasswordDigest("secret").toStdString() + "\n");
  EXPECT_EQ(digest.Wait(), 0);
  QFile users(dir.filePath("users.txt"));
  ASSERT_TRUE(users.open(QIODevice::WriteOnly));
  // A comment line and an empty line precede the entry. The service below starts from this file,
  // so both are accepted.
  users.write(("# team\n\n" + usersLine).c_str());
  users.close();

  QFile fw(dir.filePath("main.xml"));
  ASSERT_TRUE(fw.open(QIODevice::WriteOnly));
  const QByteArray firmware =
      "<ravok><firmware device=\"9\" type=\"1\"><record>0102</record></firmware></ravok>";
  fw.write(firmware);
  fw.close();
  // This stores main.xml on the device 9, type 1 shelf, which matches the firmware element inside
  // the file. The description is what the firmware list returns later.
  Program add({"add", "--root", root, "--user", "alice", "--device", "9", "--type", "1",
               fw.fileName().toStdString(), "--description", "release 7"});
  EXPECT_EQ(add.Wait(), 0);
  Program wrongType({"add", "--root", root, "--user", "alice", "--device", "9", "--type", "2",
                     fw.fileName().toStdString()});
  EXPECT_EQ(wrongType.Wait(), 1);  // the document holds no firmware of type 2

  // A users file with a line that is not NAME DIGEST stops the start.
  for (const char* bad : {"alice 8058C0F255916DDD1ADEA3DD4385B7F\n", "alice secret\n",
                          "../x 8058C0F255916DDD1ADEA3DD4385B7FC\n",
                          "alice \xd9\xa1"
                          "058C0F255916DDD1ADEA3DD4385B7FC\n"}) {
    QFile badUsers(dir.filePath("bad.txt"));
    ASSERT_TRUE(badUsers.open(QIODevice::WriteOnly));
    badUsers.write(bad);
    badUsers.close();
    // Port 0 means that if the program did start, it would take any free port instead of clashing.
    Program refused({"--root", root, "--listen", "127.0.0.1:0", "--users",
                     dir.filePath("bad.txt").toStdString()});
    EXPECT_EQ(refused.Wait(), 1) << bad;
    EXPECT_NE(refused.Stderr().find("bad.txt:1: expected NAME and a 32-digit MD5 digest"),
              std::string::npos);
  }

  // Started with port 0, the program reports its address as the first stdout line. The port is the
  // text after the last colon.
  Program service({"--root", root, "--listen", "127.0.0.1:0", "--users",
                   dir.filePath("users.txt").toStdString()});
  const std::string listening = service.Line();
  const size_t colon = listening.rfind(':');
  ASSERT_NE(colon, std::string::npos) << listening;
  httplib::Client http("127.0.0.1", std::stoi(listening.substr(colon + 1)));
  // The password is sent as its digest, never as plain text.
  const std::string auth =
      "?u=alice&p=" + repo::PasswordDigest("secret").toStdString() + "&device=9&type=1";
  const auto list = http.Get(std::string(repo::kFirmListPath) + auth);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->body,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ravok>\n  <firmware name=\"main.xml\">\n"
            "    <description>release 7</description>\n  </firmware>\n</ravok>\n");
  EXPECT_EQ(http.Get(std::string(repo::kFirmGetPath) + auth + "&name=main.xml")->body,
            firmware.toStdString());
  // Only alice is in this users file, so the other user's request is denied with an error
  // document.
  EXPECT_EQ(http.Get(std::string(repo::kConfigListPath) + "?u=user&p=" +
                     repo::PasswordDigest("tolmek").toStdString() + "&device=9&type=1")
                ->body,
            repo::ResultXml(repo::kAccessDenied, "access denied"));

  // SIGTERM must end the service with status 0. Stderr is read after the exit, so the whole log is
  // there.
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0);
  const std::string log = service.Stderr();
  // Each request gives one line with user, service, name, result code and HTTP status. A denial is
  // result 1 but still HTTP 200, because the error travels in the body.
  EXPECT_NE(log.find("user=\"alice\" service=firm_list.aspx name=\"\" result=0 status=200\n"),
            std::string::npos)
      << log;
  EXPECT_NE(
      log.find("user=\"alice\" service=firm_get.aspx name=\"main.xml\" result=0 status=200\n"),
      std::string::npos);
  EXPECT_NE(log.find("user=\"user\" service=config_list.aspx name=\"\" result=1 status=200\n"),
            std::string::npos);
}

// ravokctl --repo against the service: each command's output, messages and exit status.
TEST(RavokctlRepoTest, CommandsGiveTheirOutputMessagesAndStatus) {
  // Unlike the previous test, this uses the in-process service with its two built-in users.
  RepoService service;
  QTemporaryDir dir;
  const std::string url = "127.0.0.1:" + std::to_string(service.Port());
  const auto path = [&](const char* name) { return dir.filePath(name).toStdString(); };
  QFile lines(dir.filePath("lines.txt"));
  ASSERT_TRUE(lines.open(QIODevice::WriteOnly));
  lines.write("APN=internet\nServerPort=9000\n");
  lines.close();
  QFile fw(dir.filePath("fw3.xml"));
  ASSERT_TRUE(fw.open(QIODevice::WriteOnly));
  fw.write("<ravok><firmware device=\"8\" type=\"3\"><record>0102</record></firmware></ravok>");
  fw.close();
  // This is what get must return for the put of lines.txt: the records in file order, device 8
  // from --device-type, type 1 and an empty description.
  const std::string stored =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ravok ver=\"1\">\n"
      "  <config device=\"8\" type=\"1\">\n    <record key=\"APN\" value=\"internet\"/>\n"
      "    <record key=\"ServerPort\" value=\"9000\"/>\n    <description></description>\n"
      "  </config>\n</ravok>\n";

  // An expected stderr is compared only when status is not 2.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  // The cases run in order against one service, so each depends on the ones before. Putting
  // lines.txt as "car 12" stores "car 12.xml", and list prints a name, a tab and the description.
  // A missing entry reports the connect message plus the HTTP 404 line. A second removal after
  // delete gets errcode 4. Firmware type 7, which the service refuses as a target, ends with
  // status 2.
  const Case cases[] = {
      {{"put", path("lines.txt"), "car 12"}, 0, "", ""},
      {{"put", path("fw3.xml")}, 0, "", ""},
      {{"list"}, 0, "car 12.xml\t\n", ""},
      {{"--repo", "http://" + url + "/", "list", "configs"}, 0, "car 12.xml\t\n", ""},
      {{"list", "firmware", "3"}, 0, "fw3.xml\t\n", ""},
      {{"get", "car 12.xml", path("got.xml")}, 0, "", ""},
      {{"get-firmware", "3", "fw3.xml", path("fw.xml")}, 0, "", ""},
      {{"get", "none.xml", path("none.xml")},
       1,
       "",
       "Can not connect to repository\nHTTP status 404 from " + url + "\n"},
      {{"--password", "wrong", "list"}, 1, "", "Repository error: access denied (1)\n"},
      {{"delete", "car 12.xml"}, 0, "", ""},
      {{"rm", "car 12.xml"}, 1, "", "Can not remove data (errcode:4 msg:not found)\n"},
      {{"list", "firmware", "7"}, 2, "", ""},
  };
  for (const Case& c : cases) {
    // Every case shares these leading arguments, and its own arguments follow them.
    std::vector<std::string> args{"--repo", "--url", url, "--device-type", "8"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Program ctl(args, RAVOKCTL);
    // Both outputs are read to end of file before waiting, so a finished program's exit status is
    // collected afterwards.
    const std::string out = ctl.Stdout();
    const std::string err = ctl.Stderr();
    EXPECT_EQ(ctl.Wait(), c.status) << c.args[0] << " " << err;
    EXPECT_EQ(out, c.out) << c.args[0];
    if (c.status != 2) {
      EXPECT_EQ(err, c.err) << c.args[0];
    }
  }
  // The password may come from the environment instead of the command line.
  setenv("RAVOK_REPO_PASSWORD", "wrong", 1);
  // The environment is copied at spawn time, so unsetting the variable right after does not affect
  // this child.
  Program fromEnvironment({"--repo", "--url", url, "list"}, RAVOKCTL);
  unsetenv("RAVOK_REPO_PASSWORD");
  // Without --password, the value from the environment is used, so the wrong password is refused
  // just as on the command line.
  EXPECT_EQ(fromEnvironment.Stderr(), "Repository error: access denied (1)\n");
  EXPECT_EQ(fromEnvironment.Wait(), 1);

  // got.xml and fw.xml were written by the get and get-firmware cases above.
  QFile got(dir.filePath("got.xml"));
  ASSERT_TRUE(got.open(QIODevice::ReadOnly));
  EXPECT_EQ(got.readAll().toStdString(), stored);
  QFile gotFirmware(dir.filePath("fw.xml"));
  ASSERT_TRUE(gotFirmware.open(QIODevice::ReadOnly));
  EXPECT_EQ(gotFirmware.readAll(),
            "<ravok><firmware device=\"8\" type=\"3\"><record>0102</record></firmware></ravok>");
}

// --source repository: write and upgrade take repository entries in place of files, here
// through ravokctl --serial to the simulated tracker on a pseudo-terminal.
TEST(RavokctlRepoTest, WriteAndUpgradeTakeRepositoryEntries) {
  RepoService service;
  QTemporaryDir dir;
  const std::string url = "127.0.0.1:" + std::to_string(service.Port());
  const std::string lines = dir.filePath("lines.txt").toStdString();
  const std::string firmware = dir.filePath("fw1.xml").toStdString();
  const std::string image = dir.filePath("image.bin").toStdString();
  const std::string saved = dir.filePath("saved.txt").toStdString();
  {
    QFile f(QString::fromStdString(lines));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("APN=fleet\nServerPort=9000\n");
    QFile g(QString::fromStdString(firmware));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("<ravok><firmware device=\"8\" type=\"1\"><record>0102</record></firmware></ravok>");
  }
  // Both files go into the repository first, so write and upgrade below can name them as entries.
  for (const std::string& file : {lines, firmware}) {
    Program put({"--repo", "--url", url, "--device-type", "8", "put", file}, RAVOKCTL);
    ASSERT_EQ(put.Wait(), 0) << put.Stderr();
  }
  {
    // The simulator prints its pseudo-terminal path first. It saves the configuration it receives
    // to saved and the firmware image to image.
    Program sim({"--serial", "--save", saved, "--image-out", image}, RAVOK_TRACKER_SIM);
    const std::string pty = sim.Line();
    ASSERT_FALSE(pty.empty());
    // This drops the trailing line break, assuming Line returned exactly one line.
    const std::string pty_ = pty.substr(0, pty.size() - 1);
    const std::vector<std::string> source{"--source", "repository", "--repo-url", url,
                                          "--device-type", "8"};
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"write", "lines.txt"}, {"upgrade", "fw1.xml"}}) {
      std::vector<std::string> args{"--serial", pty_};
      args.insert(args.end(), source.begin(), source.end());
      args.insert(args.end(), command.begin(), command.end());
      Program ctl(args, RAVOKCTL);
      EXPECT_EQ(ctl.Wait(), 0) << command[0] << ": " << ctl.Stderr();
    }
    // After SIGTERM the simulator must exit with 0, and its saved files are checked after that.
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
  }
  QFile config(QString::fromStdString(saved));
  ASSERT_TRUE(config.open(QIODevice::ReadOnly));
  const QString text = QString::fromLatin1(config.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("APN=fleet\n"))) << text.toStdString();
  QFile received(QString::fromStdString(image));
  ASSERT_TRUE(received.open(QIODevice::ReadOnly));
  // The image must begin with the record's bytes 0x01 0x02, followed by 0xFF.
  EXPECT_EQ(received.readAll().left(3), QByteArray("\x01\x02\xFF", 3));
}

}  // namespace
}  // namespace ravok::test
