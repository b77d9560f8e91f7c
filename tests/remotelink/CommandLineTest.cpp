// ravokctl --server against the scripted server: what goes to stdout, stderr and the exit
// status.
#ifdef RAVOKCTL_PATH

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>

#include "tests/remotelink/Fixture.h"

namespace ravok::test {
namespace {

// Result of one ravokctl run: the exit code, or -1 when the process did not end with a normal
// exit, together with everything it wrote to stdout and stderr, decoded as UTF-8.
struct CtlRun {
  int status;
  QString out;
  QString err;
};

CtlRun Ctl(const ScriptedServer& server, QStringList args,
           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  EnsureApp();
  // The prepends come in reverse order so that --server ends up first, with the address right
  // after it.
  args.prepend(QString("127.0.0.1:%1").arg(server.port()));
  args.prepend("--server");
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(RAVOKCTL_PATH, args);
  p.waitForFinished(60000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Scripted answers keyed by the command's header line; any other header gets an empty answer.
// Tracker 356002 has every list field and two configuration records. Tracker 356001 has only three
// list fields and a configuration that announces three records but sends one.
Reply Tracker(const Command& c) {
  // The items come in the reverse of the expected output, so the "list" case shows that the tool
  // reorders the rows and prints the missing fields of 356001 as empty or 0.
  if (c[0] == "list")
    return Answer({"item: 356002,beta,7,8948,7001002,1,2,10.0.0.2,5000,2026-12-11 10:00,30",
                   "item: 356001,Alpha,9"});
  if (c[0] == "readcfg 356002")
    return Answer({"configuration: 2", "item: 900,1,2A", "item: 1,16,547275636B0000000000000000000000"});
  // The announced 3 against the 1 record sent gives the "1/3" error and exit status 1, while the
  // record that did arrive is still printed.
  if (c[0] == "readcfg 356001") return Answer({"configuration: 3", "item: 900,1,2A"});
  // Only parameter id 4 has an answer. The "Distance Set/Get" case passes only if the tool turns
  // that name into id 4, and the "18" case gets the empty answer, which the tool reports as
  // unreadable.
  if (c[0] == "getparam 356002,4") return Answer({"getparam", "item: 4,123456,0,0,0"});
  if (c[0] == "readfirm 356002") return Answer({"firmware: 1", "item: 2,2,0700"});
  return Answer({});
}

TEST(CommandLine, OutputAndExitStatusOfServerCommands) {
  struct Case {
    QStringList args;
    int status;
    QString out;
    QString err;
  };
  // 999 is not among the listed trackers, so getparam stops with "Device is not selected". setmode
  // succeeds on the empty answer and prints nothing.
  const Case cases[] = {
      {{"list"},
       0,
       "356001,Alpha,9,,0,0,0,,0,,0\n356002,beta,7,8948,7001002,1,2,10.0.0.2,5000,2026-12-11 "
       "10:00,30\n",
       ""},
      {{"read", "356002"}, 0, "Description=Truck\n03840001=2A\n", ""},
      {{"read", "356001"}, 1, "03840001=2A\n", "The number of parameters is incorrect: 1/3\n"},
      {{"getparam", "356002", "Distance Set/Get"}, 0, "beta Get Distance: 123456\n", ""},
      {{"getparam", "356002", "18"}, 1, "", "Can not read this parameter\n"},
      {{"getparam", "999", "3"}, 1, "", "Device is not selected\n"},
      {{"info", "356002"}, 0, "Firmware: Counter=7\n", ""},
      {{"setmode", "356002", "UDP"}, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    // A fresh server per case keeps each case's command log and login separate.
    ScriptedServer server(WithLogin(Tracker));
    const CtlRun r = Ctl(server, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(CommandLine, LoginFailureAndUsageErrors) {
  // The server expects a password that the tool does not send, so every login fails.
  ScriptedServer refusing(WithLogin(Tracker, "user", "secret"));
  const CtlRun r = Ctl(refusing, {"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, QString("Received error answer!\n127.0.0.1:%1 refused the login of user "
                           "\"user\"\n")
                       .arg(refusing.port()));
  // Usage errors exit with 2, apart from the 1 used when the server refuses or fails: "read"
  // without a tracker, and an unknown command.
  EXPECT_EQ(Ctl(refusing, {"read"}).status, 2);
  EXPECT_EQ(Ctl(refusing, {"frobnicate"}).status, 2);
}

TEST(CommandLine, InterruptedUpgradeResumesInTheNextRun) {
  QTemporaryDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The resume state lives in a temporary directory, so it survives from the first run to the
  // second but not beyond this test.
  env.insert("RAVOKCTL_STATE_DIR", dir.path());
  // Three batches of eight blocks and a last block: four writefirm transactions.
  const QString firmware = dir.filePath("fw.xml");
  QFile f(firmware);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The record is hex, two characters per byte: 3 * 2048 + 1 = 6145 bytes, that is 24 blocks of
  // 256 bytes and a 25th block of one byte.
  f.write("<ravok><firmware device=\"8\" type=\"1\"><record>" +
          QByteArray(2 * (3 * 2048 + 1), 'A') + "</record></firmware></ravok>");
  f.close();
  // Atomics, because the handler runs on the server's thread while the test thread changes
  // failSecond between the runs.
  std::atomic<int> writes{0};
  std::atomic<bool> failSecond{true};
  auto handler = [&](const Command& c) -> Reply {
    // An rfind at position 0 is a prefix test for the "writefirm " header.
    if (c[0].rfind("writefirm ", 0) == 0) {
      const int n = ++writes;
      if (failSecond && n == 2) return Answer({"error"});
      return Answer({});
    }
    return Tracker(c);
  };
  // Collects the first item of each writefirm transaction up to its first comma, for example
  // "item: 9" from "item: 9,256,...". That is the block number that starts each batch.
  auto firstItems = [](const ScriptedServer& server) {
    std::vector<std::string> items;
    for (const Command& c : server.commands())
      if (c[0].rfind("writefirm ", 0) == 0) items.push_back(c[1].substr(0, c[1].find(',')));
    return items;
  };
  {
    ScriptedServer server(WithLogin(handler));
    const CtlRun r = Ctl(server, {"--device-type", "8", "upgrade", "356002", firmware}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Received error answer!\nServer answered: error\n");
    // The batch at block 9 fails, so the first run sends nothing after it.
    EXPECT_EQ(firstItems(server), (std::vector<std::string>{"item: 1", "item: 9"}));
  }
  failSecond = false;
  {
    ScriptedServer server(WithLogin(handler));
    // --yes answers the resume question. The second run starts again at block 9, the failed batch,
    // and not at block 1, then goes on to 17 and 25.
    const CtlRun r = Ctl(server, {"--yes", "--device-type", "8", "upgrade", "356002", firmware}, env);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, "Continue the process from the last position? [yes]\n");
    EXPECT_EQ(firstItems(server), (std::vector<std::string>{"item: 9", "item: 17", "item: 25"}));
  }
}

TEST(CommandLine, InterruptSendsBreak) {
  ScriptedServer server(WithLogin([](const Command& c) -> Reply {
    if (c[0] == "break") return Answer({});
    // The command gets no answer, so ravokctl stays waiting in the transaction until the signal
    // arrives.
    return {};  // readcfg: no answer until the break
  }));
  EnsureApp();
  QProcess p;
  p.start(RAVOKCTL_PATH, {"--server", QString("127.0.0.1:%1").arg(server.port()), "read", "35"});
  // Polls for up to 500 x 10 ms = 5 s until the server has seen the login and the readcfg. The
  // SIGINT then lands while the tool waits for the answer, not before the command has gone out.
  for (int i = 0; i < 500 && server.lines() != std::vector<std::string>{"user", "tolmek", "readcfg 35"}; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(static_cast<pid_t>(p.processId()), SIGINT);
  ASSERT_TRUE(p.waitForFinished(20000));
  // The tool catches SIGINT, sends "break" once and exits with status 1 instead of being ended by
  // the signal.
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_EQ(server.lines(), (std::vector<std::string>{"user", "tolmek", "readcfg 35", "break"}));
}

}  // namespace
}  // namespace ravok::test

#endif
