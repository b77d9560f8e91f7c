// The connection, the login dialogue and the transaction engine against a scripted server.
#include <QElapsedTimer>

#include "remotelink/ServerLink.h"
#include "tests/remotelink/Fixture.h"

namespace ravok::test {
namespace {

using namespace std::chrono_literals;

// Pumps Qt until the Fifo holds n lines or the real time runs out.
void WaitForLines(const std::deque<QString>& fifo, size_t n, int ms = 3000) {
  // The limit is real time and not the fake clock, because the server thread sends on real timers.
  QElapsedTimer t;
  t.start();
  while (fifo.size() < n && t.elapsed() < ms) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(2ms);
  }
}

// Opens the bare remote connection without a login. Every line handed over goes into fifo, and
// every connection error code goes into codes.
class RemoteTest : public LinkTest {
 protected:
  // Returns RemoteOpen's result. The two callbacks receive each complete line and each error code.
  bool Open(const ScriptedServer& server) {
    return link.remote().RemoteOpen(
        "127.0.0.1", QString::fromStdString(server.portText()),
        [this](const QString& l) { fifo.push_back(l); }, [this](int32_t c) { codes.push_back(c); });
  }
  std::deque<QString> fifo;
  std::vector<int32_t> codes;
};

TEST_F(RemoteTest, CutsLinesAtLfDropsCrAndHandsOverAPartialLineAfterQuiet) {
  // A CR is dropped wherever it appears, so "x\ry" followed by "z\n" becomes "xyz". "prompt:" has
  // no LF and is handed over only once no data has come for kPartialLineDelay.
  ScriptedServer server([](const Command&) { return Reply{}; },
                        Reply{{{"a\r\nb\n"}, {"x\ry", 30}, {"z\n", 30}, {"prompt:"}}});
  ASSERT_TRUE(Open(server));
  QElapsedTimer t;
  t.start();
  WaitForLines(fifo, 4);
  EXPECT_EQ(fifo, (std::deque<QString>{"a", "b", "xyz", "prompt:"}));
  // The 100 ms of slack covers timer granularity.
  EXPECT_GE(t.elapsed(), kPartialLineDelay.count() - 100);  // the prompt waited for quiet
}

TEST_F(RemoteTest, OverlongLineIsCutAtTheLimitAndTheNextLineIsWhole) {
  // The line is three times the limit. Only the first kMaxLineLength characters are kept, the rest
  // up to the LF is dropped, and exactly two lines arrive.
  const std::string huge(3 * kMaxLineLength, 'x');
  ScriptedServer server([](const Command&) { return Reply{}; }, Reply{{{huge + "\nnext\n"}}});
  ASSERT_TRUE(Open(server));
  WaitForLines(fifo, 2);
  ASSERT_EQ(fifo.size(), 2u);
  EXPECT_EQ(fifo[0], QString(kMaxLineLength, QLatin1Char('x')));
  EXPECT_EQ(fifo[1], "next");
}

TEST_F(RemoteTest, SingleByteTextBothWays) {
  // The server echoes each line back. The byte 0xE9 must travel as one Latin-1 byte in both
  // directions, and not as a two-byte UTF-8 sequence.
  ScriptedServer server([](const Command& c) { return Lines({c[0]}); }, Reply{});
  ASSERT_TRUE(Open(server));
  EXPECT_TRUE(link.remote().RemoteSendLine(QString::fromLatin1("caf\xe9")));
  WaitForLines(fifo, 1);
  ASSERT_EQ(fifo.size(), 1u);
  EXPECT_EQ(fifo[0], QString::fromLatin1("caf\xe9"));
  EXPECT_EQ(server.lines(), (std::vector<std::string>{"caf\xe9"}));
}

TEST_F(RemoteTest, OpenCloseAndSendFollowTheOpenFlag) {
  ScriptedServer server([](const Command& c) { return Lines({"echo " + c[0]}); }, Reply{});
  // Close and send both fail while no connection is open.
  EXPECT_FALSE(link.remote().RemoteClose());
  EXPECT_FALSE(link.remote().RemoteSendLine("x"));
  ASSERT_TRUE(Open(server));
  EXPECT_TRUE(link.remote().RemoteActive());
  // A second open on an open connection returns false and leaves the first connection working, as
  // the send that follows shows.
  EXPECT_FALSE(Open(server));  // the open connection stays usable
  EXPECT_TRUE(link.remote().RemoteSendLine("one"));
  WaitForLines(fifo, 1);
  EXPECT_EQ(fifo, (std::deque<QString>{"echo one"}));
  EXPECT_TRUE(link.remote().RemoteClose());
  EXPECT_FALSE(link.remote().RemoteActive());
  EXPECT_FALSE(link.remote().RemoteSendLine("two"));
  // A port that is not a number makes the open fail.
  EXPECT_FALSE(link.remote().RemoteOpen("127.0.0.1", "notaport", {}, {}));
}

TEST_F(RemoteTest, ResetDropsThePartialLineAndReportsOnceOrderlyCloseReportsNothing) {
  {
    // "part" has no line end when the reset comes 50 ms later, so it is never handed over.
    // ECONNRESET is reported exactly once.
    ScriptedServer server([](const Command&) { return Reply{}; },
                          Reply{{{"whole\r\npart"}, {"", 50}}, End::Reset});
    ASSERT_TRUE(Open(server));
    // Asks for 3 lines, which never come, so the wait uses up its full 1500 ms and any extra line
    // or code would have time to appear.
    WaitForLines(fifo, 3, 1500);
    EXPECT_EQ(fifo, (std::deque<QString>{"whole"}));
    EXPECT_EQ(codes, (std::vector<int32_t>{ECONNRESET}));
    link.remote().RemoteClose();
  }
  fifo.clear();
  codes.clear();
  // After an orderly close the last whole line is still delivered, and no error code is reported.
  ScriptedServer server([](const Command&) { return Reply{}; }, Reply{{{"bye\r\n"}}, End::Close});
  ASSERT_TRUE(Open(server));
  WaitForLines(fifo, 3, 500);
  EXPECT_EQ(fifo, (std::deque<QString>{"bye"}));
  EXPECT_TRUE(codes.empty());
}

// A loopback port whose connects never complete: a listener with a backlog of one that is
// already taken by a connection nobody accepts drops every further handshake.
class BlackHole {
 public:
  // Binds to port 0 so that the system picks a free port, which getsockname reads back. The filler
  // connection is never accepted and takes the queue. filled_ records whether that connect
  // succeeded, since without it the port would not swallow later connects.
  BlackHole() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 0);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    filled_ = ::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Closing the filler and the listener ends the black hole.
  ~BlackHole() {
    ::close(filler_);
    ::close(listen_);
  }
  bool Ready() const { return filled_; }
  QString Port() const { return QString::number(port_); }

 private:
  int listen_ = -1;
  int filler_ = -1;
  uint16_t port_ = 0;
  bool filled_ = false;
};

// The connect runs on the clock while the main loop keeps turning: it ends at the connect
// time-out or at Terminate, in fake time, without blocking for real.
TEST_F(RemoteTest, ConnectThatNeverCompletesEndsAtTheTimeOutOrAtTerminate) {
  struct Case {
    const char* name;
    long terminateAtPump;  // 0: never
    Duration waited;       // on the fake clock
  };
  const Case cases[] = {
      {"time-out", 0, kConnectTimeout},
      {"Terminate", 5, 5 * 100ms},
  };
  BlackHole hole;
  ASSERT_TRUE(hole.Ready());
  // Each pump moves the fake clock by 100 ms, so a Terminate at pump 5 means 5 x 100 ms = 500 ms
  // of fake time.
  pumpStep = 100ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell.pumps = 0;
    // In the time-out case the flag is already set before the connect, yet the full
    // kConnectTimeout must pass. A press made before the connect therefore has to be cleared and
    // not acted on.
    shell.TerminateFlag = c.terminateAtPump == 0;  // a press before the connect is forgotten
    onPump = [&] {
      if (shell.pumps == c.terminateAtPump) shell.TerminateFlag = true;
    };
    QElapsedTimer real;
    real.start();
    const Duration start = clock.Now();
    EXPECT_FALSE(link.remote().RemoteOpen("127.0.0.1", hole.Port(), {}, {}));
    EXPECT_GE(clock.Now() - start, c.waited);
    // The wait ends within one pump step of the expected time, because the clock moves only in 100
    // ms steps.
    EXPECT_LT(clock.Now() - start, c.waited + pumpStep);
    // Real time stays under 3 s even though the fake clock runs the whole connect time-out.
    EXPECT_LT(real.elapsed(), 3000);
    EXPECT_FALSE(link.remote().RemoteActive());
  }
  onPump = nullptr;
  shell.TerminateFlag = false;

  // The login shows the message of a failed connect, and the link connects again later.
  EXPECT_FALSE(link.ServerLogin("127.0.0.1", hole.Port(), "tolmek", "user"));
  // The failed connect during a login shows only this one message.
  EXPECT_EQ(shell.Texts(), QStringList{"Can not get answer!"});
  ScriptedServer server(WithLogin([](const Command&) { return Reply{}; }));
  // A working server afterwards still accepts a login, so the failed connect leaves no state
  // behind.
  Login(server);
}

// --- login ---

TEST_F(LinkTest, LoginAnswersPromptsWithoutLineEndsAndDropsBanners) {
  // The "username:" and "passwd:" prompts come without a line end, so they reach the link only
  // after the partial-line delay. RealPace lets that delay pass in real time. The "welcome" banner
  // after the password is dropped and shows no message.
  ScriptedServer server(
      [](const Command& c) -> Reply {
        if (c[0] == "user") return {{{"passwd:"}}};
        return Lines({"welcome", "command:"});
      },
      Reply{{{"Ravok command port\r\nversion 4\r\n"}, {"username:", 20}}});
  RealPace();
  EXPECT_TRUE(
      link.ServerLogin("127.0.0.1", QString::fromStdString(server.portText()), "tolmek", "user"));
  // The server receives the user name first and then the password.
  EXPECT_EQ(server.lines(), (std::vector<std::string>{"user", "tolmek"}));
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_TRUE(link.remote().RemoteActive());
}

TEST_F(LinkTest, LoginSendsEmptyFieldsAsEmptyLines) {
  ScriptedServer server(WithLogin([](const Command&) { return Reply{}; }, "", ""));
  EXPECT_TRUE(link.ServerLogin("127.0.0.1", QString::fromStdString(server.portText()), "", ""));
  // Empty user and password still go out as two empty lines.
  EXPECT_EQ(server.lines(), (std::vector<std::string>{"", ""}));
}

// Each case builds its own shell, clock and link, so the messages and the log begin empty. Each
// failure must show exactly one message and leave the connection closed.
TEST_F(LinkTest, LoginFailuresShowTheirReasonOnceAndCloseTheConnection) {
  struct Case {
    const char* name;
    Reply greeting;
    bool refusePort;
    const char* message;
    const char* reason;  // %1 is the port
  };
  const Case cases[] = {
      {"refused connect", {}, true, "Can not get answer!", "connection refused on 127.0.0.1:%1"},
      {"silent server", Reply{{{"hello\r\n"}}}, false, "Recceived timeout answer!",
       "no command prompt from 127.0.0.1:%1"},
      {"wrong password", Reply{{{"username:\r\n"}}}, false, "Received error answer!",
       "127.0.0.1:%1 refused the login of user \"user\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShell s;
    FakeClock clk;
    ProgressDisplay pd(s);
    ServerLink l(s, pd, clk);
    s.onProcessMessages = [&] {
      QCoreApplication::processEvents();
      clk.Advance(1ms);
    };
    l.sleep = [&](Duration d) {
      clk.Advance(d);
      std::this_thread::sleep_for(d / 10);
    };
    QString port;
    {
      ScriptedServer server(WithLogin([](const Command&) { return Reply{}; }, "user", "other"),
                            c.greeting);
      port = QString::fromStdString(server.portText());
      if (!c.refusePort) {
        EXPECT_FALSE(l.ServerLogin("127.0.0.1", port, "tolmek", "user"));
      }
    }
    // The server's scope has ended here, so nothing listens on the port any more and the connect
    // is refused.
    if (c.refusePort) EXPECT_FALSE(l.ServerLogin("127.0.0.1", port, "tolmek", "user"));
    EXPECT_EQ(s.Texts(), QStringList{c.message});
    // QList::value gives an empty string for the index -1 of an empty log, so a missing reason
    // fails the comparison and does not crash.
    EXPECT_EQ(s.log.value(s.log.size() - 1), QString::fromUtf8(c.reason).arg(port));
    EXPECT_FALSE(l.remote().RemoteActive());
  }
}

// --- transactions ---

struct ExecCase {
  const char* name;
  Reply reply;
  bool ok;
  QStringList answer;
  QStringList messages;
};

TEST_F(LinkTest, ExecuteResultsFromTheAnswerLines) {
  // The answer keeps the lines before the prompt. The first line starting with lowercase "error"
  // ends what is kept, and "errors" also counts. "Error" in capitals is kept as data. "busy"
  // without a prompt reports busy, not the time-out. Packets split mid-line are joined before they
  // are cut at the line end.
  const ExecCase cases[] = {
      {"prompt only", Lines({"command:"}), true, {}, {}},
      {"header and items kept",
       Lines({"configuration: 1", "item: 1,1,0A", "command:"}),
       true,
       {"configuration: 1", "item: 1,1,0A"},
       {}},
      {"error line ends what is kept",
       Lines({"a", "error: no tracker", "b", "command:"}),
       false,
       {"a"},
       {"Received error answer!"}},
      {"timeout line", Lines({"timeout", "command:"}), false, {}, {"Recceived timeout answer!"}},
      {"busy without prompt wins over the timeout",
       Lines({"busy"}),
       false,
       {},
       {"Received busy answer!"}},
      {"no prompt", Lines({"item: 1,0,"}), false, {"item: 1,0,"}, {"Can not get answer!"}},
      {"split packets",
       Reply{{{"item: 1,2,A"}, {"BCD\r\ncomm", 40}, {"and:\r\n", 40}}},
       true,
       {"item: 1,2,ABCD"},
       {}},
      {"errors is still an error line",
       Lines({"errors", "command:"}),
       false,
       {},
       {"Received error answer!"}},
      {"Error in capitals is kept", Lines({"Error", "command:"}), true, {"Error"}, {}},
  };
  for (const ExecCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(WithLogin([&](const Command&) { return c.reply; }));
    Login(server);
    shell.messages.clear();
    // 20 ms per pump lets the server time-out run out in few pumps. It is set only after the login
    // and set back to 1 ms at the end of each case.
    pumpStep = 20ms;
    QStringList answer;
    EXPECT_EQ(link.ServerCommand("data 1", answer, true), c.ok);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(shell.Texts(), c.messages);
    // After every command the progress bar is back at 0, whatever the outcome.
    EXPECT_EQ(progress.StatusMax2nd, 0);
    EXPECT_EQ(shell.ProgressText(), "0");
    // Closing the connection makes the next case log in on a new connection.
    link.remote().RemoteClose();
    pumpStep = 1ms;
  }
}

TEST_F(LinkTest, TheServersErrorLineFollowsTheMessageInTheLog) {
  ScriptedServer server(
      WithLogin([](const Command&) { return Lines({"error: device not connected", "command:"}); }));
  Login(server);
  shell.messages.clear();
  pumpStep = 20ms;
  QStringList answer;
  EXPECT_FALSE(link.ServerCommand("data 1", answer, true));
  EXPECT_EQ(shell.Texts(), QStringList{"Received error answer!"});
  // The server's own error line goes to the log after the fixed text "Server answered: ".
  EXPECT_EQ(shell.log.value(shell.log.size() - 1),
            "Server answered: error: device not connected");
}

TEST_F(LinkTest, NoPromptWithinTheServerTimeoutFromTheEndOfSending) {
  ScriptedServer server(WithLogin([](const Command&) { return Reply{}; }));
  Login(server);
  pumpStep = 100ms;
  const Duration start = clock.Now();
  QStringList answer;
  EXPECT_FALSE(link.ServerExecute({"writecfg 1,1", "item: 1,0,"}, answer, true));
  // Two kLineSendPause are subtracted, one for each line sent. What remains is the time from the
  // end of sending to giving up, which must lie between kServerTimeout and 1 s more.
  const Duration waited = clock.Now() - start - 2 * kLineSendPause;
  EXPECT_GT(waited, kServerTimeout);
  EXPECT_LT(waited, kServerTimeout + 1s);
  EXPECT_EQ(shell.Texts(), QStringList{"Can not get answer!"});
}

TEST_F(LinkTest, ConnectionResetEndsTheCommandWithOnlyTheConnectionMessage) {
  // The reset comes in the middle of an answer, after a whole item and a partial line.
  ScriptedServer server(WithLogin([](const Command&) {
    return Reply{{{"item: 1,0,\r\npart"}, {"", 50}}, End::Reset};
  }));
  Login(server);
  QStringList answer;
  EXPECT_FALSE(link.ServerCommand("readcfg 1", answer, true));
  // Only the connection message, carrying the ECONNRESET code, is shown. The no-prompt message
  // does not follow it.
  EXPECT_EQ(shell.Texts(), QStringList{QString("Server connection error: %1").arg(ECONNRESET)});
  EXPECT_TRUE(link.ErrorFlag());
}

TEST_F(LinkTest, TerminateSendsBreakOnceAndEndsSilentlyOrWithTheBreakAnswer) {
  // The answer never ends with a prompt, so the command is still waiting when Terminate is set at
  // pump 20. The link sends "break" exactly once and fails either way. Only an error answer to the
  // break shows a message.
  for (const bool failBreak : {false, true}) {
    SCOPED_TRACE(failBreak);
    ScriptedServer server(WithLogin([&](const Command& c) -> Reply {
      if (c[0] != "break") return Lines({"item: 1,0,"});  // a long answer, no prompt yet
      return failBreak ? Lines({"error", "command:"}) : Lines({"command:"});
    }));
    Login(server);
    shell.messages.clear();
    onPump = [&] {
      if (shell.pumps == 20) shell.TerminateFlag = true;  // the operator presses Terminate
    };
    QStringList answer;
    EXPECT_FALSE(link.ServerCommand("data 1", answer, true));
    onPump = nullptr;
    EXPECT_EQ(AfterLogin(server), (std::vector<std::string>{"data 1", "break"}));
    EXPECT_EQ(shell.Texts(), failBreak ? QStringList{"Received error answer!"} : QStringList{});
    link.remote().RemoteClose();
    // The pump count and the flag are reset so that the next iteration's Terminate again comes at
    // pump 20.
    shell.pumps = 0;
    shell.TerminateFlag = false;
  }
}

TEST_F(LinkTest, MultiLineCommandsFillTheFirstHalfOfTheBarWhileSending) {
  ScriptedServer server(WithLogin([](const Command&) { return Lines({"command:"}); }));
  Login(server);
  shell.progressHistory.clear();
  QStringList answer;
  // Sending fills the first half of the bar: each of the two lines adds 25, and the bar drops back
  // to 0 at the end.
  EXPECT_TRUE(link.ServerExecute({"writecfg 1,1", "item: 1,0,"}, answer, true));
  ASSERT_GE(shell.progressHistory.size(), 3);
  EXPECT_EQ(shell.progressHistory[0], "25");
  EXPECT_EQ(shell.progressHistory[1], "50");
  EXPECT_EQ(shell.progressHistory.back(), "0");
}

TEST(ItemField, FieldsSplitAtCommas) {
  // Fields are numbered from 1 and split at every comma. An empty field, a number past the last
  // field, or 0 gives an empty string.
  struct Case {
    const char* item;
    int n;
    const char* field;
  } const cases[] = {
      {"1,2,,4", 1, "1"}, {"1,2,,4", 2, "2"}, {"1,2,,4", 3, ""}, {"1,2,,4", 4, "4"},
      {"1,2,,4", 9, ""},  {"", 1, ""},        {"abc", 1, "abc"}, {"a,b", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ItemField(c.item, c.n), c.field) << c.item << " " << c.n;
}

}  // namespace
}  // namespace ravok::test
