// The USB mode through the real programs: ravok-tracker-sim --usb SOCKET and ravokctl --usb
// --usb-sim SOCKET, checking stdout, stderr, the exit status and what the tracker saved.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

// gtest prints QString and QStringList values through these overloads, so failure messages show
// the text in quotes.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '"' << l.join("\", \"").toStdString() << '"';
}

namespace {

// The paths of both programs come from the macros RAVOKCTL_PATH and TRACKER_SIM_PATH.
const QString kCtl = QStringLiteral(RAVOKCTL_PATH);
const QString kSim = QStringLiteral(TRACKER_SIM_PATH);

struct Result {
  // rc stays -1 when the program did not end with a normal exit.
  int rc = -1;
  QString out, err;
};

QStringList Lines(const QString& text) {
  // Empty lines, including the one after a trailing newline, are dropped, so counts include only
  // lines with text.
  return text.split('\n', Qt::SkipEmptyParts);
}

class UsbPrograms : public ::testing::Test {
 protected:
  QString File(const QString& name, const QByteArray& contents) {
    const QString path = dir_.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(contents);
    return path;
  }

  // Starts the simulator's USB side on a socket of the temporary folder.
  void StartSim(const QStringList& args) {
    // The socket lives in the temporary folder and is removed with it.
    socket_ = dir_.filePath("usb");
    sim_.start(kSim, QStringList{"--usb", socket_} + args);
    ASSERT_TRUE(sim_.waitForStarted(5000));
    // The test waits for a complete line and requires it to be the socket path. Waiting here means
    // no ravokctl run starts before the simulator has printed it.
    while (!sim_.canReadLine() && sim_.waitForReadyRead(5000)) {
    }
    ASSERT_EQ(QString::fromUtf8(sim_.readLine()).trimmed(), socket_);
  }
  void StopSim() {
    // The simulator must exit with status 0 after the termination signal. The file given to --save
    // is read only after this point.
    sim_.terminate();
    ASSERT_TRUE(sim_.waitForFinished(5000));
    EXPECT_EQ(sim_.exitCode(), 0) << sim_.readAllStandardError().toStdString();
  }
  void TearDown() override {
    // A test that failed before StopSim leaves the simulator running; it is killed here so it does
    // not outlive the test.
    if (sim_.state() != QProcess::NotRunning) {
      sim_.kill();
      sim_.waitForFinished(5000);
    }
  }

  Result Ctl(const QStringList& args) {
    QProcess p;
    p.start(kCtl, QStringList{"--usb", "--usb-sim", socket_} + args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
  }

  QTemporaryDir dir_;
  QProcess sim_;
  QString socket_;
};

TEST_F(UsbPrograms, EveryCommandAgainstTheSimulatedTracker) {
  const QString config = File("start.txt", "Description=Truck 7\nPIN=1234\nGprsLogin=rvk\n");
  const QString saved = dir_.filePath("saved.txt");
  // The simulator is started with --chatter and with chunk 1 of every message lost.
  StartSim({"--config", config, "--save", saved, "--chatter", "--lose-chunk", "1"});

  Result r = Ctl({"read"});
  EXPECT_EQ(r.rc, 0) << r.err.toStdString();
  // PIN came before GprsLogin in the start file, but the read lists it after, so the output order
  // is not the file's order.
  EXPECT_EQ(Lines(r.out), (QStringList{"Description=Truck 7", "GprsLogin=rvk", "PIN=1234"}));

  r = Ctl({"write", File("new.txt", "Description=Truck 8\nServerPort=9000\n"), "--replace"});
  EXPECT_EQ(r.rc, 0) << r.err.toStdString();

  r = Ctl({"settings", "4294967297"});
  EXPECT_EQ(r.rc, 0) << r.err.toStdString();

  r = Ctl({"info"});
  // In USB mode, info is refused with exit status 1 and a single line on stderr.
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(Lines(r.err), QStringList{"Available only in serial or remote mode"});

  r = Ctl({"dump"});
  EXPECT_EQ(r.rc, 0) << r.err.toStdString();
  // The dump has six lines, and only the first is compared in full.
  ASSERT_EQ(Lines(r.out).size(), 6);
  EXPECT_EQ(Lines(r.out)[0],
            "IDLE = CurrentState:Ready, CurrentPriority:0, BasePriority:0, StackHighWaterMark:108");

  r = Ctl({"status"});
  EXPECT_EQ(r.rc, 0) << r.err.toStdString();
  EXPECT_GT(Lines(r.out).size(), 10);

  // Chunk 1 of every message is lost: the lines carry the lost-chunk mark.
  r = Ctl({"debug-stream", "2"});
  EXPECT_EQ(r.rc, 0) << r.err.toStdString();
  ASSERT_FALSE(r.out.isEmpty());
  EXPECT_TRUE(QRegularExpression(R"(^\d\d:\d\d:\d\d\.\d\d\d ISR: CAN1 rx  \.\.\. s lost$)")
                  .match(Lines(r.out)[0])
                  .hasMatch())
      << Lines(r.out)[0].toStdString();

  StopSim();
  QFile f(saved);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The replacing write kept the PIN and deleted GprsLogin.
  EXPECT_EQ(Lines(QString::fromUtf8(f.readAll())),
            (QStringList{"Description=Truck 8", "PIN=1234", "ServerPort=9000"}));
}

TEST_F(UsbPrograms, FailuresAndAMissingTracker) {
  // Request 2 is the first chunk of the first parameter.
  StartSim({"--silent-at", "2"});
  Result r = Ctl({"read"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(r.out.isEmpty());
  // The silent request turns into a generic failure: exit status 1, nothing on stdout and one line
  // on stderr.
  EXPECT_EQ(Lines(r.err), QStringList{"Can not execute command!"});
  StopSim();

  // With the simulator stopped, the socket no longer answers, and the error has two lines: the
  // tracker is not found, then the socket is named.
  r = Ctl({"read"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(Lines(r.err).value(0), "USB tracker not found");
  EXPECT_EQ(Lines(r.err).value(1), socket_ + ": no such socket (is the simulator running?)");

  r = Ctl({"debug-stream", "soon"});
  // A count that is not a number is a usage error with status 2, unlike the status 1 used for
  // device failures.
  EXPECT_EQ(r.rc, 2);
}

}  // namespace
