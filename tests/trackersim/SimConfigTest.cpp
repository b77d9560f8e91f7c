// Command line and configuration files of the simulator program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "params/Params.h"
#include "tests/trackersim/SimTestSupport.h"
#include "tools/trackersim/SimConfig.h"

namespace ravok::sim::test {
namespace {

namespace fs = std::filesystem;

// Parses arguments that must be accepted. A refusal fails the calling test with the parser's error
// text, but the partly filled options are still returned, so the caller's checks still run.
ProgramOptions Parse(std::vector<std::string> args) {
  ProgramOptions o;
  std::string error;
  EXPECT_TRUE(ParseArgs(args, o, error)) << error;
  return o;
}

// A plain fault position goes to the top-level fault fields of SimOptions, "w" sends it to
// writeFaults and "b" to imageFaults; for example "b10:3" becomes imageFaults.errorAt {10: 3}.
// Repeated --error-at options of one kind add to the same map, and "3:102" splits into position 3
// and code 102.
TEST(SimArgs, FaultsByKindOfRequest) {
  const auto o = Parse({"--serial", "--silent-at", "5", "--error-at", "3:102", "--error-at", "7:255",
                        "--bad-checksum-at", "0", "--silent-at", "w2", "--error-at", "w4:101",
                        "--error-at", "b10:3", "--bad-checksum-at", "b11", "--delay", "250", "--baud",
                        "230400", "--split", "--chatter", "--imei", "123456789012345", "--device-type", "12"});
  const SimOptions& s = o.sim;
  EXPECT_TRUE(o.serial);
  EXPECT_EQ(s.silentAt, 5);
  EXPECT_EQ(s.errorAt, (std::map<int, uint8_t>{{3, 102}, {7, 255}}));
  EXPECT_EQ(s.badChecksumAt, 0);
  EXPECT_EQ(s.writeFaults.silentAt, 2);
  EXPECT_EQ(s.writeFaults.errorAt, (std::map<int, uint8_t>{{4, 101}}));
  EXPECT_EQ(s.imageFaults.errorAt, (std::map<int, uint8_t>{{10, 3}}));
  EXPECT_EQ(s.imageFaults.badChecksumAt, 11);
  // No --silent-at with a "b" prefix was given, so the image faults keep no silent position.
  EXPECT_FALSE(s.imageFaults.silentAt);
  EXPECT_EQ(s.delay, milliseconds(250));
  EXPECT_EQ(s.baud, 230400);
  EXPECT_TRUE(s.split && s.chatter);
  EXPECT_EQ(s.imei, "123456789012345");
  EXPECT_EQ(s.deviceType, 12);
}

// --drop-param takes either a catalogue name or an 8-hex-digit header, and both are kept as the
// text typed. An unknown name refuses the whole command line with the quoted message.
TEST(SimArgs, DroppedParametersByNameOrHeader) {
  const auto o = Parse({"--serial", "--drop-param", "ServerPort", "--drop-param", "03E70002"});
  EXPECT_EQ(o.sim.dropParams, (std::set<std::string>{"ServerPort", "03E70002"}));
  ProgramOptions refused;
  std::string error;
  EXPECT_FALSE(ParseArgs({"--serial", "--drop-param", "NoSuchParam"}, refused, error));
  EXPECT_EQ(error, "--drop-param: a parameter name or 8 hex digits expected: NoSuchParam");
}

// Only the files are given here, so fifo and spinUs take their defaults, kDefaultFifo and 0.
TEST(SimArgs, WhereItListens) {
  auto o = Parse({"--serial", "--link", "/tmp/x", "--config", "c.txt", "--save", "s.txt", "--image-out", "i.bin"});
  EXPECT_EQ(o.link, "/tmp/x");
  EXPECT_EQ(o.configFile, "c.txt");
  EXPECT_EQ(o.saveFile, "s.txt");
  EXPECT_EQ(o.imageOut, "i.bin");
  EXPECT_EQ(o.fifo, kDefaultFifo);
  EXPECT_EQ(o.spinUs, 0);
  // The --port form needs no --serial and carries its own speed, fifo depth and spin time.
  o = Parse({"--port", "/dev/ttyUSB0", "--speed", "9600", "--fifo", "1", "--spin", "150"});
  EXPECT_EQ(o.port, "/dev/ttyUSB0");
  EXPECT_EQ(o.speed, 9600);
  EXPECT_EQ(o.fifo, 1);
  EXPECT_EQ(o.spinUs, 150);
  EXPECT_TRUE(Parse({"--help"}).help);
}

TEST(SimArgs, Refused) {
  // Each row must be refused with a non-empty error. The rows cover: no mode at all, two modes
  // together, an unknown option, a delay that is missing, negative or has a unit, zero baud, an
  // error code with no ":code" or above 255, an unknown or bare fault prefix, position 70000, an
  // IMEI that is too long or not all digits, device type 3, fifo 0 and a negative spin.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--serial", "--port", "/dev/ttyS0"},
      {"--port", "/dev/ttyS0", "--link", "/tmp/x"},
      {"--serial", "--bogus"},
      {"--serial", "--delay"},
      {"--serial", "--delay", "-1"},
      {"--serial", "--delay", "10ms"},
      {"--serial", "--baud", "0"},
      {"--serial", "--error-at", "3"},
      {"--serial", "--error-at", "3:256"},
      {"--serial", "--error-at", "x3:1"},
      {"--serial", "--silent-at", "w"},
      {"--serial", "--silent-at", "70000"},
      {"--serial", "--imei", "12345678901234567"},
      {"--serial", "--imei", "35693803564380A"},
      {"--serial", "--device-type", "3"},
      {"--serial", "--fifo", "0"},
      {"--serial", "--spin", "-5"},
  };
  for (const auto& args : bad) {
    ProgramOptions o;
    std::string error;
    std::string joined;
    // The joined arguments label each failure, so the row that was wrongly accepted can be told
    // apart.
    for (const auto& a : args) joined += a + " ";
    EXPECT_FALSE(ParseArgs(args, o, error)) << joined;
    EXPECT_FALSE(error.empty()) << joined;
  }
}

// Each test gets its own folder under the system temporary folder, named after the process id, and
// TearDown removes it with everything in it.
class SimConfigFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("trackersim-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    const auto p = (dir_ / name).string();
    // The temporary ofstream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned. Binary mode keeps "\r\n" exactly as written.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  fs::path dir_;
};

TEST_F(SimConfigFiles, ParameterLinesLoadAndSaveBack) {
  // CRLF endings, a blank line and a key given as a hex header must all load. The saved copy comes
  // back with LF endings only and without the blank line.
  const std::string lines = "Description=Van 12\r\n\nServerPort=9000\n03E70002=01AB\n";
  TDataList records;
  std::string error;
  ASSERT_TRUE(LoadConfigFile(Write("c.txt", lines), 0, records, error)) << error;
  EXPECT_EQ(records, SmallConfig());
  const auto out = (dir_ / "saved.txt").string();
  ASSERT_TRUE(SaveConfigFile(out, records, error)) << error;
  std::ifstream f(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "Description=Van 12\nServerPort=9000\n03E70002=01AB\n");
}

TEST_F(SimConfigFiles, ConfigurationXmlOfTheDeviceType) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ravok ver=\"1\">"
      "<config device=\"7\" type=\"1\"><record key=\"ServerPort\" value=\"7000\"/></config>"
      "<config device=\"8\" type=\"1\"><record key=\"Description\" value=\"Van 12\"/>"
      "<record key=\"ServerPort\" value=\"9000\"/><description>car 12</description></config></ravok>\n";
  const auto file = Write("c.xml", xml);
  TDataList records;
  std::string error;
  ASSERT_TRUE(LoadConfigFile(file, 8, records, error)) << error;
  // Only the records of the config section with device="8" are loaded. The description element of
  // that section adds no record.
  EXPECT_EQ(records, (TDataList{SmallConfig()[0], SmallConfig()[1]}));
  // Without a device type the first type that has a configuration is taken.
  ASSERT_TRUE(LoadConfigFile(file, 0, records, error)) << error;
  // With type 0, device 7's section is used. Its ServerPort value 7000 is 0x1B58, which is stored
  // low byte first as {0x58, 0x1B}.
  EXPECT_EQ(records, (TDataList{Rec(7, 2, {0x58, 0x1B})}));
  // No section has device 9, so the load fails.
  EXPECT_FALSE(LoadConfigFile(file, 9, records, error));
}

// Lines of only whitespace count as empty. The list that was filled before the call ends up
// cleared, not merged with the file.
TEST_F(SimConfigFiles, EmptyFileIsATrackerWithoutParameters) {
  TDataList records = SmallConfig();
  std::string error;
  ASSERT_TRUE(LoadConfigFile(Write("empty.txt", "\n \n"), 0, records, error)) << error;
  EXPECT_TRUE(records.empty());
}

TEST_F(SimConfigFiles, RefusedFiles) {
  TDataList records = SmallConfig();
  std::string error;
  // A file that does not exist is refused.
  EXPECT_FALSE(LoadConfigFile((dir_ / "missing.txt").string(), 0, records, error));
  EXPECT_FALSE(LoadConfigFile(Write("bad.txt", "Description=Van 12\nServerPort=lots\n"), 0, records, error));
  // The error names the 1-based line that holds the bad value.
  EXPECT_NE(error.find("parameter line 2"), std::string::npos) << error;
  // Truncated XML is refused.
  EXPECT_FALSE(LoadConfigFile(Write("bad.xml", "<ravok><config"), 0, records, error));
  EXPECT_EQ(records, SmallConfig());  // untouched on failure
}

// The default configuration must hold every catalogue default that encodes, with strictly
// increasing IndexOfPid. Strictly increasing also means no pid appears twice.
TEST(SimDefaults, EveryCatalogueDefaultThatEncodes) {
  TrackerCore t;
  // The catalogue's three empty defaults of required values do not encode.
  ASSERT_EQ(t.Configuration().size(), static_cast<size_t>(kParamRows - 3));
  // In catalogue order.
  for (size_t i = 1; i < t.Configuration().size(); ++i)
    EXPECT_LT(IndexOfPid(t.Configuration()[i - 1].Hdr.Pid), IndexOfPid(t.Configuration()[i].Hdr.Pid));
}

}  // namespace
}  // namespace ravok::sim::test
