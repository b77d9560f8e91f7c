// The device operations through the USB adapter, against the simulated tracker's HID side
// in-process: what the flows get, and every failure shown once in the USB link's words.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "operations/DeviceOperations.h"
#include "operations/UsbDeviceLink.h"
#include "params/Params.h"
#include "tests/support/FakeShell.h"
#include "tools/trackersim/HidSimBackend.h"

namespace ravok::test {
namespace {

using namespace std::chrono_literals;

// The tracker's starting configuration when Connect is given none.
TDataList StartConfig() {
  TDataList records;
  for (const char* line : {"Description=Truck 7", "PIN=1234", "GprsLogin=rvk"}) {
    TData r;
    EXPECT_TRUE(EncodeParam(line, r).ok) << line;
    records.push_back(r);
  }
  return records;
}

// Takes the records by value and sorts that copy, so the caller's list keeps its order.
std::vector<std::string> Lines(TDataList records) {
  SortByCatalogue(records);
  std::vector<std::string> lines;
  for (const TData& r : records) lines.push_back(DecodeParam(r));
  return lines;
}

class UsbFlowsTest : public ::testing::Test {
 protected:
  // Rebuilds the whole chain for each call, so a test can connect again with other simulation
  // options.
  DeviceLink& Connect(sim::HidSimOptions opts = {}) {
    if (!opts.config) opts.config = StartConfig();
    usb.reset();
    hid.reset();  // the link lets go of its backend first
    backend.reset();
    tracker = std::make_unique<sim::HidTracker>(std::move(opts));
    backend = std::make_unique<sim::HidSimBackend>(*tracker, clock);
    hid = std::make_unique<HidLink>(shell, *backend, clock);
    usb = std::make_unique<UsbDeviceLink>(*hid);
    // Each message-processing step moves the fake clock by 1 ms and delivers the tracker's pending
    // reports.
    shell.onProcessMessages = [this] {
      clock.Advance(1ms);
      backend->Deliver();
    };
    EXPECT_TRUE(hid->HidAttach());
    return *usb;
  }

  // Checks that every operation ended cleanly: the status is Done, the semaphore is released, and
  // no message was shown twice.
  void ExpectOperationEnded() {
    EXPECT_EQ(shell.StatusText(), "Done");
    EXPECT_FALSE(shell.Semaphore());
    for (const QString& text : shell.Texts())
      EXPECT_TRUE(shell.ShownOnce(text)) << text.toStdString();
  }

  // A firmware XML file of device type 4 holding size bytes.
  QString FirmwareFile(int size) {
    const QString file = dir.filePath(QStringLiteral("fw%1.xml").arg(size));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<ravok><firmware device=\"4\" type=\"1\"><record>" + QByteArray(size, '\x5A').toHex() +
            "</record></firmware></ravok>");
    return file;
  }

  QTemporaryDir dir;
  FakeShell shell;
  FakeClock clock;
  std::unique_ptr<sim::HidTracker> tracker;
  std::unique_ptr<sim::HidSimBackend> backend;
  std::unique_ptr<HidLink> hid;
  std::unique_ptr<UsbDeviceLink> usb;
};

TEST_F(UsbFlowsTest, ReadAndWriteGoThroughTheHidTransfers) {
  DeviceLink& d = Connect();
  TDataList settings;
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadConfig(d, settings, lines));
  EXPECT_EQ(lines, Lines(StartConfig()));

  // Replace keeps the PIN; the description is rewritten, GprsLogin deleted.
  THeaderList deletions;
  // Replace with only Description: Description is rewritten, the PIN is kept, and GprsLogin is
  // deleted.
  ASSERT_TRUE(WriteConfig(d, {"Description=Truck 8"}, true, deletions, settings));
  EXPECT_EQ(Lines(tracker->Configuration()),
            (std::vector<std::string>{"Description=Truck 8", "PIN=1234"}));
  EXPECT_TRUE(shell.messages.empty());
  ExpectOperationEnded();
}

TEST_F(UsbFlowsTest, StatusAndLiveDataListTheTrackersTables) {
  DeviceLink& d = Connect();
  std::vector<TableLine> status, live;
  EXPECT_TRUE(ReadStatusLines(d, TextLocale{}, status));
  EXPECT_TRUE(ReadLiveLines(d, TextLocale{}, live));
  EXPECT_EQ(status.size(), tracker->Status().size());
  // The USB link asks for positions 1 to 256; the simulated tracker holds more live data.
  EXPECT_EQ(live.size(), static_cast<size_t>(hid::kTablePositions));
  EXPECT_GT(tracker->LiveData().size(), live.size());
  EXPECT_TRUE(shell.messages.empty());
}

TEST_F(UsbFlowsTest, ValueCommandsSendTheLow32BitsOfTheEntry) {
  struct Case {
    const char* entry;
    bool settings;
    sim::HidValue sent;
  };
  // The settings flag selects the first value sent (2 or 1); the second is the entry's low 32
  // bits, so 2^32+1 sends 1, -1 sends 0xFFFFFFFF, and any text that is not a 64-bit number sends
  // 0.
  const Case cases[] = {
      {"4294967297", true, {2, 1}},  // 2^32 + 1
      {"12345", false, {1, 12345}},
      {"-1", false, {1, 0xFFFFFFFF}},
      {"abc", true, {2, 0}},                    // not a number
      {"99999999999999999999", false, {1, 0}},  // not a 64-bit number
  };
  DeviceLink& d = Connect();
  std::vector<sim::HidValue> expected;
  for (const Case& c : cases) {
    EXPECT_TRUE(TextCommand(d, c.entry, c.settings)) << c.entry;
    expected.push_back(c.sent);
  }
  EXPECT_EQ(tracker->Values(), expected);
  EXPECT_TRUE(shell.messages.empty());
}

TEST_F(UsbFlowsTest, UpgradeSendsImagesAbove8192Bytes) {
  DeviceLink& d = Connect();
  // An 8000-byte image is refused before any request reaches the tracker.
  EXPECT_FALSE(Upgrade(d, FirmwareFile(8000), 4));
  EXPECT_EQ(shell.Texts(), QStringList{"Can not execute command!"});
  EXPECT_EQ(tracker->Requests(), 0);
  ExpectOperationEnded();

  shell.messages.clear();
  EXPECT_TRUE(Upgrade(d, FirmwareFile(9000), 4));
  EXPECT_EQ(tracker->Image(), sim::HidImageState::Good);
  // The accepted 9000-byte image arrives intact, in 36 blocks.
  EXPECT_EQ(tracker->ImageBlocks(), 36);
  EXPECT_TRUE(shell.messages.empty());
}

TEST_F(UsbFlowsTest, InfoAndKeyListsAreRefused) {
  DeviceLink& d = Connect();
  QString text;
  // Both operations are refused over USB without sending anything, and each shows one message.
  EXPECT_FALSE(ShowInfo(d, text));
  const QString keys = dir.filePath("keys.xml");
  QFile f(keys);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"(<?xml version="1.0"?><ravok><data type="2" crcc="7">)"
          R"(<text>0123456789ABCDEF</text></data></ravok>)");
  f.close();
  EXPECT_FALSE(UploadKeyList(d, keys));
  EXPECT_EQ(shell.Texts(),
            (QStringList{"Available only in serial or remote mode", "Can not execute command!"}));
  EXPECT_EQ(tracker->Requests(), 0);
  ExpectOperationEnded();
}

TEST_F(UsbFlowsTest, DumpFillsTheDebugLog) {
  DeviceLink& d = Connect();
  EXPECT_TRUE(DumpDebug(d));
  EXPECT_EQ(shell.log.size(), static_cast<qsizetype>(tracker->Tasks().size()));
  EXPECT_TRUE(shell.log.front().startsWith("IDLE = CurrentState:Ready, "));
}

TEST_F(UsbFlowsTest, FailuresAreShownOnceAndWhatWasReadIsListed) {
  // Requests: 1 header, 2 and 3 Description (16 bytes), 4 header, 5 PIN chunk: no answer.
  sim::HidSimOptions o;
  // The fifth request goes unanswered: by the request count above, that is the first PIN chunk, so
  // only Description is listed.
  o.silentAt = {5};
  DeviceLink& d = Connect(o);
  TDataList settings;
  std::vector<std::string> lines;
  EXPECT_FALSE(ReadConfig(d, settings, lines));
  EXPECT_EQ(lines, std::vector<std::string>{"Description=Truck 7"});
  EXPECT_EQ(shell.Texts(), QStringList{"Can not execute command!"});
  ExpectOperationEnded();

  // The unary plus turns each capture-less lambda into a function pointer, so both fit in one
  // initializer list.
  for (auto op : {+[](DeviceLink& d) { return DumpDebug(d); },
                  +[](DeviceLink& d) { return TextCommand(d, "1", false); }}) {
    sim::HidSimOptions silent;
    silent.silentAt = {1};
    shell.messages.clear();
    // Connect(silent) builds a fresh tracker whose very first request goes unanswered.
    EXPECT_FALSE(op(Connect(silent)));
    EXPECT_EQ(shell.Texts(), QStringList{"Can not execute command!"});
    ExpectOperationEnded();
  }
}

}  // namespace
}  // namespace ravok::test
