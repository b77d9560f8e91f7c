// ravokctl --serial against ravok-tracker-sim on a pseudo-terminal: each case starts its
// own simulator (faults included), runs one command and checks stdout, stderr, the exit
// status and what the tracker ended up holding.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>

// Readable failure output.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// GoogleTest prints failing QString and QStringList values as quoted text through these overloads,
// instead of as raw object bytes.
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '"' << l.join("\", \"").toStdString() << '"';
}

namespace {

// The two program paths come from macros that the build defines. Every test runs these two
// binaries.
const QString kCtl = QStringLiteral(RAVOKCTL_PATH);
const QString kSim = QStringLiteral(TRACKER_SIM_PATH);

// The simulator on its own pseudo-terminal; stopped (SIGTERM) when it goes out of scope.
class Sim {
 public:
  // The simulator's first line on stdout is the path of its pseudo-terminal. The constructor waits
  // up to 5 s for the start and up to 5 s for each read until a whole line is there. If either
  // wait fails, path stays empty, which the tests assert against.
  explicit Sim(const QStringList& args) {
    proc_.setProcessChannelMode(QProcess::SeparateChannels);
    proc_.start(kSim, QStringList{"--serial"} + args);
    if (!proc_.waitForStarted(5000)) return;
    while (!proc_.canReadLine() && proc_.waitForReadyRead(5000)) {
    }
    // trimmed() drops the line's newline, so path can be passed straight to --serial.
    path = QString::fromUtf8(proc_.readLine()).trimmed();
  }
  ~Sim() { Stop(); }
  // Stop returns at once when the process has already ended. Tests can therefore call it early,
  // and the destructor then calls it again without harm. SIGTERM gets 5 s before the process is
  // killed.
  void Stop() {
    if (proc_.state() == QProcess::NotRunning) return;
    proc_.terminate();
    if (!proc_.waitForFinished(5000)) proc_.kill();
    proc_.waitForFinished(1000);
  }
  QString path;

 private:
  QProcess proc_;
};

struct Result {
  // rc stays -1 when ravokctl does not end normally, for example by a crash, so such a run never
  // looks like a real exit status.
  int rc = -1;
  QString out, err;
};

// Runs ravokctl --serial PORT args...; onStarted may act on the running process.
Result Ctl(const QString& port, const QStringList& args,
           const std::function<void(QProcess&)>& onStarted = {}) {
  QProcess p;
  p.start(kCtl, QStringList{"--serial", port} + args);
  p.waitForStarted(5000);
  // onStarted runs on the test thread after the start and before the wait. It can stop the
  // simulator or signal ravokctl while the command is in progress, and the wait for the exit
  // begins only after it returns.
  if (onStarted) onStarted(p);
  // 90 s is the limit for the whole command. Stdout and stderr are read only after this wait, so
  // they hold everything the run wrote.
  p.waitForFinished(90000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Empty parts are skipped, so a trailing newline adds no empty entry and no output compares equal
// to an empty list.
QStringList Lines(const QString& text) { return text.split('\n', Qt::SkipEmptyParts); }

QStringList Sorted(QStringList l) {
  l.sort();
  return l;
}

class SerialE2E : public ::testing::Test {
 protected:
  // With the default null contents nothing is written and only the path is returned. This gives a
  // place for the simulator's --save output, or a file that does not exist, as in the diff test. A
  // literal "" is not null, so it would create an empty file.
  QString File(const QString& name, const QByteArray& contents = {}) {
    const QString path = dir_.filePath(name);
    if (!contents.isNull()) {
      QFile f(path);
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(contents);
    }
    return path;
  }
  QByteArray Read(const QString& name) {
    QFile f(dir_.filePath(name));
    // A missing file reads as an empty array, so a comparison then fails on the contents and not
    // on an error.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // A small configuration in an order that is not the catalogue's.
  QStringList SmallConfig() {
    // config.txt is written again on each call. The simulator holds the records in this file
    // order, which differs from the catalogue order that read prints.
    return {"--config", File("config.txt", "ServerPort=9000\nDescription=Van 12\nHeartBeat=300\n"
                                           "APN=internet\nPIN=1234\n")};
  }
  QTemporaryDir dir_;
};

// This is the catalogue order in which read must list the small configuration, although the file
// names ServerPort first.
const QStringList kSmallConfigRead = {"Description=Van 12", "APN=internet", "PIN=1234",
                                      "ServerPort=9000", "HeartBeat=300"};

TEST_F(SerialE2E, ReadCases) {
  struct Case {
    const char* name;
    QStringList simArgs, ctlArgs;
    int rc;
    QStringList out;
    QString err;
  };
  // The record numbers of the faults follow the simulator's file order. Silence at record 3
  // therefore leaves ServerPort and Description, which are printed in catalogue order. An error at
  // record 2 hits Description. Record 0 is the count, so a bad checksum there shows nothing. A
  // 1000 ms delay is still answered in time, but a 2000 ms delay is not.
  const Case cases[] = {
      {"whole configuration in catalogue order", {}, {}, 0, kSmallConfigRead, ""},
      {"230400 baud, paced and split", {"--baud", "230400", "--split"}, {"--speed", "230400"}, 0,
       kSmallConfigRead, ""},
      {"9600 baud, answers 1 s late", {"--baud", "9600", "--delay", "1000"}, {}, 0,
       kSmallConfigRead, ""},
      {"no answer at record 3: records 1 and 2 shown", {"--silent-at", "3"}, {}, 1,
       {"Description=Van 12", "ServerPort=9000"}, "Device not respond\n"},
      // A record answered with an error holds no value: it is named, not listed empty (writing
      // an empty one back would blank the tracker's).
      {"error answer at record 2: named on stderr, the others shown", {"--error-at", "2:102"}, {},
       1, {"APN=internet", "PIN=1234", "ServerPort=9000", "HeartBeat=300"},
       "Parameter not exists\nDescription: not read (error 102: Parameter not exists)\n"},
      {"one JSON document", {}, {"--json"}, 0,
       {R"j({"ok":true,"parameters":[{"name":"Description","value":"Van 12"},)j"
        R"j({"name":"APN","value":"internet"},{"name":"PIN","value":"1234"},)j"
        R"j({"name":"ServerPort","value":"9000"},{"name":"HeartBeat","value":"300"}],)j"
        R"j("unread":[]})j"},
       ""},
      {"bad checksum on the count", {"--bad-checksum-at", "0"}, {}, 1, {}, "Device not respond\n"},
      {"answers after the time-out", {"--delay", "2000"}, {}, 1, {}, "Device not respond\n"},
  };
  for (const Case& c : cases) {
    // Each case starts its own simulator, so a fault given in one case never carries into the
    // next.
    Sim sim(SmallConfig() + c.simArgs);
    ASSERT_FALSE(sim.path.isEmpty()) << c.name;
    const Result r = Ctl(sim.path, c.ctlArgs + QStringList{"read"});
    EXPECT_EQ(r.rc, c.rc) << c.name;
    EXPECT_EQ(Lines(r.out), c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

TEST_F(SerialE2E, ReadListsParametersOutsideTheCatalogueLast) {
  // A key outside the catalogue comes back exactly as the file gives it, listed after the
  // catalogue keys.
  Sim sim({"--config", File("raw.txt", "03E70002=01AB\nHeartBeat=300\nDescription=X\n")});
  const Result r = Ctl(sim.path, {"read"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(Lines(r.out), QStringList({"Description=X", "HeartBeat=300", "03E70002=01AB"}));
}

TEST_F(SerialE2E, WriteInsertReplaceAndFaults) {
  const QString lines = File("new.txt", "Description=New van\nHeartBeat=60\nPIN=9999\n");
  struct Case {
    const char* name;
    QStringList simArgs, ctlArgs;
    int rc;
    QString err;
    QStringList saved;
  };
  // Without --yes the PIN prompt is answered no, and the answer is echoed as "[no]". Insert keeps
  // the unnamed parameters, while replace deletes them but still keeps a PIN it may not write.
  // When the second write is refused, Description is stored, HeartBeat stays 300, and the PIN
  // after it is never sent.
  const Case cases[] = {
      {"insert; the PIN needs consent", {}, {}, 0,
       "Do you want to save the current PIN to the device? [no]\nPIN not written\n"
       "~ Description: Van 12 -> New van\n~ HeartBeat: 300 -> 60\n"
       "Wrote 2 parameters, deleted 0\n",
       {"APN=internet", "Description=New van", "HeartBeat=60", "PIN=1234", "ServerPort=9000"}},
      {"replace with consent: everything else deleted", {}, {"--replace", "--yes"}, 0,
       "Do you want to save the current PIN to the device? [yes]\n"
       "~ Description: Van 12 -> New van\n~ HeartBeat: 300 -> 60\n~ PIN: 1234 -> 9999\n"
       "- ServerPort=9000\n- APN=internet\nWrote 3 parameters, deleted 2\n",
       {"Description=New van", "HeartBeat=60", "PIN=9999"}},
      {"replace keeps a PIN it may not write", {}, {"--replace"}, 0,
       "Do you want to save the current PIN to the device? [no]\nPIN not written\n"
       "~ Description: Van 12 -> New van\n~ HeartBeat: 300 -> 60\n- ServerPort=9000\n"
       "- APN=internet\nWrote 2 parameters, deleted 2\n",
       {"Description=New van", "HeartBeat=60", "PIN=1234"}},
      {"second write refused", {"--error-at", "w2:103"}, {"--yes"}, 1,
       "Do you want to save the current PIN to the device? [yes]\n"
       "~ Description: Van 12 -> New van\n~ HeartBeat: 300 -> 60\n~ PIN: 1234 -> 9999\n"
       "Authorization error\n",
       {"APN=internet", "Description=New van", "HeartBeat=300", "PIN=1234", "ServerPort=9000"}},
  };
  for (const Case& c : cases) {
    const QString saved = File("saved.txt");
    {
      Sim sim(SmallConfig() + QStringList{"--save", saved} + c.simArgs);
      const Result r = Ctl(sim.path, c.ctlArgs + QStringList{"write", lines});
      EXPECT_EQ(r.rc, c.rc) << c.name;
      EXPECT_EQ(r.err, c.err) << c.name;
    }
    EXPECT_EQ(Sorted(Lines(QString::fromLatin1(Read("saved.txt")))), c.saved) << c.name;
  }
}

TEST_F(SerialE2E, ReplaceNeverDeletesPinOrAccessKey) {
  const QString config = File("secrets.txt", "PIN=1234\nAccessKey=$0001,$0002\nHeartBeat=300\nAPN=x\n");
  struct Case {
    const char* name;
    QByteArray lines;
    QString err;
    QStringList saved;
  };
  // With --replace, APN is the only key deleted. The PIN and the AccessKey survive whether or not
  // the new file names them. Only the AccessKey is asked about, because this file names no PIN.
  const Case cases[] = {
      {"neither named", "HeartBeat=60\n", "~ HeartBeat: 300 -> 60\n- APN=x\nWrote 1 parameters, deleted 1\n",
       {"AccessKey=$0001,$0002", "HeartBeat=60", "PIN=1234"}},
      {"AccessKey named, not confirmed", "AccessKey=3,4\nHeartBeat=60\n",
       "Do you want to save the current AccessKey to the device? [no]\nAccessKey not written\n"
       "~ HeartBeat: 300 -> 60\n- APN=x\nWrote 1 parameters, deleted 1\n",
       {"AccessKey=$0001,$0002", "HeartBeat=60", "PIN=1234"}},
  };
  for (const Case& c : cases) {
    const QString saved = File("saved.txt");
    {
      Sim sim({"--config", config, "--save", saved});
      const Result r = Ctl(sim.path, {"--replace", "write", File("new.txt", c.lines)});
      EXPECT_EQ(r.rc, 0) << c.name;
      EXPECT_EQ(r.err, c.err) << c.name;
    }
    EXPECT_EQ(Sorted(Lines(QString::fromLatin1(Read("saved.txt")))), c.saved) << c.name;
  }
}

TEST_F(SerialE2E, WriteStopsAtALineThatDoesNotEncode) {
  const QString saved = File("saved.txt");
  {
    Sim sim(SmallConfig() + QStringList{"--save", saved});
    const Result r = Ctl(sim.path, {"write", File("bad.txt", "Description=ok\nHeartBeat=abc\n")});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "Error in line 2 (HeartBeat)!\n");
  }
  EXPECT_EQ(Sorted(Lines(QString::fromLatin1(Read("saved.txt")))), Sorted(kSmallConfigRead));
}

TEST_F(SerialE2E, EmptyConfigurationAsksFirstAndReplaceThenKeepsOnlyThePin) {
  // "\n" is a file with no records, which triggers the empty-configuration prompt.
  const QString empty = File("empty.txt", "\n");
  struct Case {
    const char* name;
    QStringList ctlArgs;
    int rc;
    QString err;
    QStringList saved;
  };
  // Refusing ends with exit status 1 and leaves the tracker as it was. A confirmed replace deletes
  // the four other records and keeps only the PIN.
  const Case cases[] = {
      {"refused", {}, 1, "The configuration is empty. Continue? [no]\nNothing written\n", Sorted(kSmallConfigRead)},
      {"confirmed replace", {"--replace", "--yes"}, 0,
       "The configuration is empty. Continue? [yes]\n- ServerPort=9000\n- Description=Van 12\n"
       "- HeartBeat=300\n- APN=internet\nWrote 0 parameters, deleted 4\n",
       {"PIN=1234"}},
  };
  for (const Case& c : cases) {
    const QString saved = File("saved.txt");
    {
      Sim sim(SmallConfig() + QStringList{"--save", saved});
      const Result r = Ctl(sim.path, c.ctlArgs + QStringList{"write", empty});
      EXPECT_EQ(r.rc, c.rc) << c.name;
      EXPECT_EQ(r.err, c.err) << c.name;
    }
    EXPECT_EQ(Sorted(Lines(QString::fromLatin1(Read("saved.txt")))), c.saved) << c.name;
  }
}

TEST_F(SerialE2E, WriteFromConfigurationXmlTakesTheSelectedDeviceType) {
  // The file holds two config elements. --device-type 12 selects the second one, so its
  // HeartBeat=60 is written and the HeartBeat=99 of device 8 is ignored.
  const QString xml = File("config.xml",
                           "<?xml version=\"1.0\"?><ravok ver=\"1\">"
                           "<config device=\"8\" type=\"1\"><record key=\"HeartBeat\" value=\"99\"/></config>"
                           "<config device=\"12\" type=\"1\"><record key=\"HeartBeat\" value=\"60\"/>"
                           "<record key=\"APN\" value=\"fleet\"/></config></ravok>");
  const QString saved = File("saved.txt");
  {
    Sim sim(SmallConfig() + QStringList{"--save", saved});
    const Result r = Ctl(sim.path, {"--device-type", "12", "write", xml});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err, "~ APN: internet -> fleet\n~ HeartBeat: 300 -> 60\nWrote 2 parameters, deleted 0\n");
  }
  EXPECT_EQ(Sorted(Lines(QString::fromLatin1(Read("saved.txt")))),
            QStringList({"APN=fleet", "Description=Van 12", "HeartBeat=60", "PIN=1234",
                         "ServerPort=9000"}));
}

TEST_F(SerialE2E, WriteListsTheDifferenceAndChecksWhatTheTrackerTook) {
  // 70000 does not fit 16 bits: 70000 − 65536 = 4464, which is what the diff reports and what the
  // tracker stores. The "Wrote 3" lines show that once anything differs, every line of the file is
  // sent, HeartBeat=300 included though it is unchanged.
  const QString lines = File("new.txt", "Description=New van\nServerPort=70000\nHeartBeat=300\n");
  const QString diff =
      "~ Description: Van 12 -> New van\n~ ServerPort: 9000 -> 70000 (stored as 4464)\n";
  const QStringList written = {"APN=internet", "Description=New van", "HeartBeat=300",
                               "PIN=1234", "ServerPort=4464"};
  const QStringList dropped = {"APN=internet", "Description=Van 12", "HeartBeat=300",
                               "PIN=1234", "ServerPort=4464"};
  struct Case {
    const char* name;
    QStringList simArgs, ctlArgs;
    int rc;
    QString out, err;
    QStringList saved;
  };
  // --drop-param makes the simulator ignore the Description write. The read-back then finds Van 12
  // and exits with status 3, while --no-check skips that read and exits with 0.
  const Case cases[] = {
      {"--diff: the difference on stdout, nothing sent", {}, {"--diff"}, 0, diff, "",
       Sorted(kSmallConfigRead)},
      {"the difference on stderr, written and read back", {}, {}, 0, "",
       diff + "Wrote 3 parameters, deleted 0\n", written},
      {"a parameter the tracker drops: exit status 3", {"--drop-param", "Description"}, {}, 3,
       "",
       diff + "Written, but 1 parameters differ on the tracker\n"
              "Description: written New van, tracker has Van 12\n"
              "Wrote 3 parameters, deleted 0\n",
       dropped},
      {"--no-check: not read back", {"--drop-param", "Description"}, {"--no-check"}, 0, "",
       diff + "Wrote 3 parameters, deleted 0\n", dropped},
      {"an unchanged file: nothing sent", {}, {}, 0, "",
       "Nothing to change on the tracker\nWrote 0 parameters, deleted 0\n",
       Sorted(kSmallConfigRead)},
  };
  for (const Case& c : cases) {
    const QString saved = File("saved.txt");
    // One case needs a file equal to the tracker's values, and it is picked by the prefix of its
    // name.
    const QString file = QString(c.name).startsWith("an unchanged")
                             ? File("same.txt", "ServerPort=9000\nAPN=internet\n")
                             : lines;
    {
      Sim sim(SmallConfig() + QStringList{"--save", saved} + c.simArgs);
      const Result r = Ctl(sim.path, c.ctlArgs + QStringList{"write", file});
      EXPECT_EQ(r.rc, c.rc) << c.name;
      EXPECT_EQ(r.out, c.out) << c.name;
      EXPECT_EQ(r.err, c.err) << c.name;
    }
    EXPECT_EQ(Sorted(Lines(QString::fromLatin1(Read("saved.txt")))), c.saved) << c.name;
  }
}

TEST_F(SerialE2E, DiffComparesTwoConfigurationFiles) {
  const QString a = File("a.txt", "ServerPort=9000\nDescription=Van 12\nAPN=internet\n");
  const QString b = File("b.xml",
                         "<?xml version=\"1.0\"?><ravok ver=\"1\"><config device=\"4\" type=\"1\">"
                         "<record key=\"Description\" value=\"Van 12\"/>"
                         "<record key=\"ServerPort\" value=\"70000\"/>"
                         "<record key=\"HeartBeat\" value=\"60\"/></config></ravok>");
  struct Case {
    QStringList args;
    int rc;
    QString out, err;
  };
  // Against a: ServerPort differs, HeartBeat is only in b and APN is only in a, while the equal
  // Description is not listed. Identical files exit with 0 and an unreadable file exits with 2.
  const Case cases[] = {
      {{a, b}, 1, "~ ServerPort: 9000 -> 70000 (stored as 4464)\n+ HeartBeat=60\n- APN=internet\n", ""},
      {{a, a}, 0, "", ""},
      {{a, File("none.txt")}, 2, "", "Can not process the selected file\n"},
  };
  for (const Case& c : cases) {
    // diff compares two files and opens no port, so no simulator is started.
    QProcess p;
    p.start(kCtl, QStringList{"diff"} + c.args);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), c.rc) << c.args.join(' ').toStdString();
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), c.out);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), c.err);
  }
}

TEST_F(SerialE2E, StatusLiveIdentDebugAndTextCommands) {
  // One simulator serves every command in this test in turn, so it must accept one connection
  // after another.
  Sim sim({"--imei", "123456789012345"});
  for (const char* table : {"status", "live"}) {
    const Result r = Ctl(sim.path, {table, "--icon", "--locale", "C"});
    EXPECT_EQ(r.rc, 0) << table;
    EXPECT_EQ(r.err, "") << table;
    const QStringList lines = Lines(r.out);
    EXPECT_GT(lines.size(), 3) << table;
    // Each table line must hold a '=' and end in a tab followed by digits.
    for (const QString& l : lines) EXPECT_TRUE(l.contains('=') && l.contains(QRegularExpression("\t\\d+$"))) << l.toStdString();
  }
  Result r = Ctl(sim.path, {"ident"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "IMEI: 123456789012345\n");
  r = Ctl(sim.path, {"debug"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_FALSE(r.out.isEmpty());
  for (const char* cmd : {"blackbox", "settings"}) {
    // Only the exit status and an empty stderr are checked for these two commands.
    r = Ctl(sim.path, {cmd, "123456789012345678"});
    EXPECT_EQ(r.rc, 0) << cmd;
    EXPECT_EQ(r.err, "") << cmd;
  }
}

TEST_F(SerialE2E, NoTracker) {
  Result r = Ctl("/dev/ravok-no-such-port", {"read"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err,
            "Can not open serial port: /dev/ravok-no-such-port\n"
            "/dev/ravok-no-such-port: No such file or directory\n");
  // A pseudo-terminal with nobody answering on the other side.
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  for (const char* cmd : {"ident", "read", "status"}) {
    r = Ctl(name, {cmd});
    EXPECT_EQ(r.rc, 1) << cmd;
    EXPECT_EQ(r.out, "") << cmd;
    EXPECT_EQ(r.err, "Device not respond\n") << cmd;
  }
  close(slave);
  close(master);
}

// The tracker goes away while ravokctl waits for its answer: the request ends at once with
// the message of a missing answer instead of running into its 1.728 s time-out.
TEST_F(SerialE2E, TrackerThatGoesAwayEndsTheWaitingRequestAtOnce) {
  // A 5000 ms delay means the simulator never answers in time. After the 300 ms sleep about 1.4 s
  // of the 1.728 s time-out is still left, so staying under 1000 ms shows that the early end came
  // from the lost tracker.
  constexpr int kAtOnceMs = 1000;  // well below the time-out still left at the unplugging
  Sim sim({"--delay", "5000"});
  ASSERT_FALSE(sim.path.isEmpty());
  QElapsedTimer sinceGone;
  const Result r = Ctl(sim.path, {"ident"}, [&](QProcess&) {
    QThread::msleep(300);
    sim.Stop();
    // The timer starts only after Stop has returned, so it measures just the time after the
    // simulator exited.
    sinceGone.start();
  });
  EXPECT_LT(sinceGone.elapsed(), kAtOnceMs);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Device not respond\n");
}

// Intel HEX of `bytes` from address 0, 32 bytes per record.
QByteArray IntelHex(const QByteArray& bytes) {
  QByteArray out;
  for (int a = 0; a < bytes.size(); a += 32) {
    const int n = std::min<int>(32, int(bytes.size()) - a);
    QByteArray rec;
    rec.append(char(n)).append(char(a >> 8)).append(char(a & 0xFF)).append('\0');
    rec.append(bytes.mid(a, n));
    int sum = 0;
    for (char c : rec) sum += uint8_t(c);
    rec.append(char((-sum) & 0xFF));
    out += ":" + rec.toHex().toUpper() + "\n";
  }
  return out + ":00000001FF\n";
}

TEST_F(SerialE2E, UpgradeSendsTheImageAfterTheBootArea) {
  QByteArray image(8192 + 1000, '\0');
  // The byte values change from one position to the next, with wraparound mod 256, so a block sent
  // at the wrong offset shows up in the comparison.
  for (int i = 0; i < image.size(); ++i) image[i] = char(i * 13 + 1);
  const QString hex = File("fw.hex", IntelHex(image));
  // The first 8192 bytes, the boot area, are not sent. The remaining 1000 bytes reach the tracker
  // padded with 0xFF up to 1024.
  QByteArray expected = image.mid(8192);
  expected.append(QByteArray(1024 - 1000, char(0xFF)));
  struct Case {
    const char* name;
    QStringList simArgs, ctlArgs;
    int rc;
    QString err;
  };
  const Case cases[] = {
      {"Ravok-12 end frame", {"--device-type", "12"}, {"--device-type", "12"}, 0, ""},
      {"Ravok-8 end frame at 230400", {"--device-type", "8", "--baud", "230400"},
       {"--device-type", "8", "--speed", "230400"}, 0, ""},
      {"block 2 refused", {"--error-at", "b2:3"}, {}, 1, "Received error answer!\n"},
      {"end frame unanswered", {"--silent-at", "b4"}, {}, 1, "Device not respond\n"},
  };
  for (const Case& c : cases) {
    // The old image is removed first, so a case can never pass on the output of the case before
    // it. The image is compared only when the upgrade succeeded.
    QFile::remove(dir_.filePath("image.bin"));
    Sim sim(c.simArgs + QStringList{"--image-out", dir_.filePath("image.bin")});
    const Result r = Ctl(sim.path, c.ctlArgs + QStringList{"upgrade", hex});
    EXPECT_EQ(r.rc, c.rc) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    sim.Stop();
    if (c.rc == 0) EXPECT_EQ(Read("image.bin"), expected) << c.name;
  }
}

TEST_F(SerialE2E, UpgradeStoppedWithCtrlC) {
  // With 16384 bytes after the boot area and 100 ms per answer, the transfer is still running when
  // SIGINT arrives at 700 ms. The expected rc of 1, rather than -1, means ravokctl catches the
  // signal and exits normally.
  QByteArray image(8192 + 64 * 256, 'x');
  const QString hex = File("fw.hex", IntelHex(image));
  Sim sim({"--delay", "100"});
  const Result r = Ctl(sim.path, {"upgrade", hex}, [](QProcess& p) {
    QThread::msleep(700);
    ::kill(pid_t(p.processId()), SIGINT);
  });
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "Terminated!\n");
}

TEST_F(SerialE2E, DallasSendsTheKeyListWithItsNumber) {
  const QString xml = File("keys.xml",
                           "<?xml version=\"1.0\"?><ravok><data type=\"2\" crcc=\"7\">"
                           "<text>0123456789ABCDEF</text><text>FEDCBA9876543210</text>"
                           "</data></ravok>");
  {
    Sim sim({"--image-out", dir_.filePath("image.bin")});
    const Result r = Ctl(sim.path, {"dallas", xml});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err, "");
  }
  // The two texts are sent as their ASCII characters in file order, 32 bytes, and are padded with
  // 0xFF up to 256.
  QByteArray expected = "0123456789ABCDEFFEDCBA9876543210";
  expected.append(QByteArray(256 - 32, char(0xFF)));
  EXPECT_EQ(Read("image.bin"), expected);

  // This second simulator starts only after the first one has been ended by its block. It sees a
  // document with no key records, and the error names the file path.
  Sim sim({});
  const QString empty = File("empty.xml", "<ravok/>");
  const Result r = Ctl(sim.path, {"dallas", empty});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "Can not read dallas list!\n" + empty + ": no key list records in the document\n");
}

}  // namespace
