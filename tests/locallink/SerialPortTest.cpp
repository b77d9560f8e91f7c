// The serial link over a pseudo-terminal pair: this test holds the master side and plays the
// tracker; the link under test opens the slave side by its path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <thread>
#include <vector>

#include "core/EventPump.h"
#include "locallink/LocalProtocol.h"
#include "locallink/SerialLink.h"
#include "tests/support/FakeShell.h"

namespace ravok {
namespace {

using Bytes = std::vector<uint8_t>;

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

struct PtyPair {
  int master = -1, slave = -1;
  QString path;
  PtyPair() {
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = QString::fromLocal8Bit(name);
  }
  ~PtyPair() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

// Well below the shortest answer time-out (1.728 s): a vanished port is reported at once.
constexpr int kVanishedWithinMs = 500;

// Runs the event loop until n frames arrived or ms milliseconds passed.
void PumpUntil(const std::vector<Bytes>& frames, size_t n, int ms = 1000) {
  QElapsedTimer t;
  t.start();
  while (frames.size() < n && t.elapsed() < ms) QCoreApplication::processEvents();
}

TEST(SerialPortTest, DevicePath) {
  EXPECT_EQ(SerialDevicePath("ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(SerialDevicePath("/dev/pts/7"), "/dev/pts/7");
  EXPECT_EQ(SerialDevicePath("./tracker"), "./tracker");
}

TEST(SerialPortTest, SpeedsOfTheSpeedBox) {
  EXPECT_EQ(SerialSpeedOfEntry(0), 9600);
  EXPECT_EQ(SerialSpeedOfEntry(1), 230400);
  EXPECT_EQ(SerialSpeedOfEntry(-1), 9600);  // nothing selected
  for (int baud : {9600, 230400}) EXPECT_TRUE(IsSerialSpeed(baud)) << baud;
  for (int baud : {0, 19200, 115200}) EXPECT_FALSE(IsSerialSpeed(baud)) << baud;
}

TEST(SerialPortTest, FramesAcrossReadsOnePortAndClose) {
  App();
  PtyPair pty;
  ASSERT_FALSE(pty.path.isEmpty());
  test::FakeShell shell;
  SerialLink port(shell);
  std::vector<Bytes> frames;
  auto collect = [&](const TBuffer& d, int len) {
    frames.emplace_back(d.begin(), d.begin() + len);
  };
  ASSERT_TRUE(port.SerialOpen(pty.path, 230400, collect));
  EXPECT_TRUE(port.SerialIsOpen());

  // A second open of the same link is refused and leaves the first port working.
  PtyPair other;
  EXPECT_FALSE(port.SerialOpen(other.path, 9600, collect));

  const Bytes a = BuildFrame({1, 1, 5, 0x14, 0, 0x0B});
  const Bytes b = BuildFrame({1, 1, 5, 0x14, 1, 0x28, 0x64, 'x'});
  // Noise, the first frame in pieces of 1, 7 and the rest, then both frames in one write.
  ASSERT_EQ(write(pty.master, "\xFF\x03", 2), 2);
  ASSERT_EQ(write(pty.master, a.data(), 1), 1);
  PumpUntil(frames, 1, 50);
  ASSERT_EQ(write(pty.master, a.data() + 1, 7), 7);
  PumpUntil(frames, 1, 50);
  ASSERT_EQ(write(pty.master, a.data() + 8, a.size() - 8), ssize_t(a.size() - 8));
  PumpUntil(frames, 1);
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  ASSERT_EQ(write(pty.master, both.data(), both.size()), ssize_t(both.size()));
  PumpUntil(frames, 3);
  EXPECT_EQ(frames, (std::vector<Bytes>{a, a, b}));

  // Writing reaches the other side whole.
  const Bytes request = BuildFrame({1, 1, 5, 0x0A, 0, 0x28, 0x64});
  EXPECT_TRUE(port.SerialWrite(request.data(), request.size()));
  Bytes got(request.size());
  size_t have = 0;
  while (have < got.size()) {
    const ssize_t n = read(pty.master, got.data() + have, got.size() - have);
    ASSERT_GT(n, 0);
    have += size_t(n);
  }
  EXPECT_EQ(got, request);

  EXPECT_TRUE(port.SerialClose());
  EXPECT_FALSE(port.SerialIsOpen());
  EXPECT_FALSE(port.SerialClose());
  EXPECT_FALSE(port.SerialWrite(request.data(), request.size()));

  // Reopening starts with an empty assembler: half a frame before the close is forgotten.
  ASSERT_TRUE(port.SerialOpen(pty.path, 9600, collect));
  frames.clear();
  ASSERT_EQ(write(pty.master, a.data(), 5), 5);
  PumpUntil(frames, 1, 50);
  port.SerialClose();
  ASSERT_TRUE(port.SerialOpen(pty.path, 9600, collect));
  ASSERT_EQ(write(pty.master, a.data() + 5, a.size() - 5), ssize_t(a.size() - 5));
  ASSERT_EQ(write(pty.master, b.data(), b.size()), ssize_t(b.size()));
  PumpUntil(frames, 1);
  EXPECT_EQ(frames, (std::vector<Bytes>{b}));
  port.SerialClose();
  EXPECT_TRUE(shell.log.isEmpty()) << "no port error on a working line";
}

TEST(SerialPortTest, CallbackMayClosePort) {
  App();
  PtyPair pty;
  test::FakeShell shell;
  SerialLink port(shell);
  std::vector<Bytes> frames;
  ASSERT_TRUE(port.SerialOpen(pty.path, 9600, [&](const TBuffer& d, int len) {
    frames.emplace_back(d.begin(), d.begin() + len);
    port.SerialClose();  // e.g. the operator disconnects from a message shown for this frame
  }));
  const Bytes a = BuildFrame({1, 1, 5, 0x14, 0, 0x0B});
  Bytes both = a;
  both.insert(both.end(), a.begin(), a.end());
  ASSERT_EQ(write(pty.master, both.data(), both.size()), ssize_t(both.size()));
  PumpUntil(frames, 2, 200);
  EXPECT_EQ(frames.size(), 1u) << "nothing is delivered once the port is closed";
  EXPECT_FALSE(port.SerialIsOpen());
}

TEST(SerialPortTest, MissingPortFails) {
  App();
  test::FakeShell shell;
  SerialLink port(shell);
  EXPECT_FALSE(port.SerialOpen("/dev/ravok-no-such-port", 9600, [](const TBuffer&, int) {}));
  EXPECT_FALSE(port.SerialIsOpen());
}

TEST(SerialPortTest, TwoLinksServeTwoPortsAtOnce) {
  App();
  PtyPair ptyA, ptyB;
  test::FakeShell shell;
  SerialLink a(shell), b(shell);
  std::vector<Bytes> framesA, framesB;
  ASSERT_TRUE(a.SerialOpen(ptyA.path, 9600, [&](const TBuffer& d, int len) {
    framesA.emplace_back(d.begin(), d.begin() + len);
  }));
  ASSERT_TRUE(b.SerialOpen(ptyB.path, 9600, [&](const TBuffer& d, int len) {
    framesB.emplace_back(d.begin(), d.begin() + len);
  }));
  const Bytes ack = BuildFrame({1, 1, 5, 0x14, 0, 0x0B});
  const Bytes ident = BuildFrame({1, 1, 5, 0x14, 1, 0x28, 0x64, 'x'});
  ASSERT_EQ(write(ptyA.master, ack.data(), ack.size()), ssize_t(ack.size()));
  ASSERT_EQ(write(ptyB.master, ident.data(), ident.size()), ssize_t(ident.size()));
  PumpUntil(framesA, 1);
  PumpUntil(framesB, 1);
  EXPECT_EQ(framesA, (std::vector<Bytes>{ack}));
  EXPECT_EQ(framesB, (std::vector<Bytes>{ident}));
}

// The tracker side of a request: reads from the master until one whole frame has come.
Bytes ReadRequest(int master) {
  Bytes got;
  uint8_t buf[kMaxFrameSize];
  QElapsedTimer t;
  t.start();
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  while (t.elapsed() < 1000) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) got.insert(got.end(), buf, buf + n);
    if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (got.size() >= 3 && got.size() >= size_t(got[1] | (got[2] << 8)) + kFrameOverhead) break;
  }
  return got;
}

// The other end goes away while a request waits for its answer: the request ends at once
// with "no answer", the system's reason is in the debug log, and the next request does not
// wait either. The time-outs are on the real clock, so "at once" is well below them.
TEST(SerialPortTest, PortThatVanishesEndsTheWaitingRequestAtOnce) {
  App();
  PtyPair pty;
  ASSERT_FALSE(pty.path.isEmpty());
  test::FakeShell shell;
  EventPump pump;
  shell.onProcessMessages = [&] { pump.Run(); };
  SerialLink port(shell);
  LocalProtocol proto(shell, port);
  ASSERT_TRUE(port.SerialOpen(pty.path, 9600,
                              [&](const TBuffer& d, int len) { proto.FrameReceived(d, len); }));
  // The tracker reads the request and is unplugged before it answers.
  int master = pty.master;
  pty.master = -1;
  std::thread tracker([master] {
    ReadRequest(master);
    close(master);
  });
  // The slave side this test held open would keep the line up; only the link's stays.
  close(pty.slave);
  pty.slave = -1;

  QElapsedTimer t;
  t.start();
  QString ident;
  EXPECT_EQ(proto.ReadDeviceIdent(ident), result::kDeviceNotRespond);
  EXPECT_LT(t.elapsed(), kVanishedWithinMs);
  tracker.join();
  EXPECT_TRUE(port.Lost());
  ASSERT_EQ(shell.log.size(), 1);
  EXPECT_TRUE(shell.log[0].startsWith(kSerialErrorLogPrefix)) << shell.log[0].toStdString();
  EXPECT_GT(shell.log[0].size(), kSerialErrorLogPrefix.size()) << "the system's reason";

  // A transaction on the lost port shows the message of a missing answer once, at once.
  t.restart();
  TDataList list;
  EXPECT_FALSE(proto.ReadConfiguration(list));
  EXPECT_LT(t.elapsed(), kVanishedWithinMs);
  EXPECT_EQ(shell.Texts(), QStringList{"Device not respond"});
  EXPECT_EQ(shell.log.size(), 1) << "the reason is logged once";

  // Closing forgets the loss.
  EXPECT_TRUE(port.SerialClose());
  EXPECT_FALSE(port.Lost());
}

}  // namespace
}  // namespace ravok
