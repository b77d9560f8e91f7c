// ravokctl explain / edit as operators and scripts call them: exact output and status.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

namespace {

// Upper bound for one ravokctl run; a run that has not finished by then leaves the status at -1
// and both outputs empty, so any expected status fails.
constexpr int kRunTimeoutMs = 10000;

// Outcome of one ravokctl run: the exit code (-1 until the process finishes in time) and the full
// standard output and standard error.
struct CtlRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Starts the binary at RAVOKCTL_PATH, writes all of `input` to its standard input and closes the
// channel, so a command that reads lines until end of input does not wait forever.
CtlRun Ravokctl(const QStringList& args, const QByteArray& input = {}) {
  QProcess p;
  p.start(QStringLiteral(RAVOKCTL_PATH), args);
  p.write(input);
  p.closeWriteChannel();
  CtlRun r;
  // Output is read only after the process has finished, so both streams are complete when
  // compared.
  if (!p.waitForFinished(kRunTimeoutMs)) return r;
  r.status = p.exitCode();
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

// One command line with its expected exit status and exact standard output; standard error is
// printed only when the status differs.
struct Case {
  const char* what;
  QStringList args;
  int status;
  std::string out;
};

// The expected statuses separate the failures: 1 for a name outside the catalogue, a missing value
// or a parameter without an editor, and 2 for an edit that names an unknown field; each failing
// case must print nothing on standard output.
TEST(RavokctlEditor, ExplainAndEdit) {
  const Case cases[] = {
      {"explain shows coded fields with their names",
       {"explain", "Can1Setup=250000,1,1,1"},
       0,
       "CanSpeed\t250000\nCanMode\t1 (FULL/EXTENDED)\nCanType\t1 (INTEL/FMS)\nCanID\t1\n"},
      {"explain adds the bit map",
       {"explain", "Can1Filter1=10,2,$F004,24,16,0,0,0,24,16,0,0.125,0"},
       0,
       "ParameterId\t10 (CanId,Spn190,Spn84,Spn917)\nParameterIndex\t2 (Engine speed)\n"
       "AddresValue\t$F004\nAddresStartBit\t24\nAddresBits\t16\nFrameValue\t0\n"
       "FrameStartBit\t0\nFrameBits\t0\nResultStartBit\t24\nResultBits\t16\n"
       "ResultType/BitNo\t0 (UNSIGNED/NORMAL)\nResultScale\t0.125\nResultOffset\t0\n"
       "I: 11111111 22222222 33333333 ******** ******** 66666666 77777777 88888888\n"},
      {"explain in the Motorola view",
       {"explain", "--motorola", "Can2Filter5=10,2,0,0,0,0,0,0,7,8,0,1,0"},
       0,
       "ParameterId\t10 (CanId,Spn190,Spn84,Spn917)\nParameterIndex\t2 (Engine speed)\n"
       "AddresValue\t0\nAddresStartBit\t0\nAddresBits\t0\nFrameValue\t0\nFrameStartBit\t0\n"
       "FrameBits\t0\nResultStartBit\t7\nResultBits\t8\nResultType/BitNo\t0 (UNSIGNED/NORMAL)\n"
       "ResultScale\t1\nResultOffset\t0\n"
       "M: 11111111 22222222 33333333 44444444 55555555 66666666 77777777 8*******\n"},
      {"explain as one JSON document",
       {"explain", "--json", "Can1Setup=250000,1,1,1"},
       0,
       R"j({"fields":[{"label":"CanSpeed","text":"250000"},)j"
       R"j({"label":"CanMode","text":"1 (FULL/EXTENDED)"},)j"
       R"j({"label":"CanType","text":"1 (INTEL/FMS)"},{"label":"CanID","text":"1"}],)j"
       R"j("name":"Can1Setup"})j" "\n"},
      {"explain a parameter without editor",
       {"explain", "APN=internet"},
       0,
       "Value\tinternet\nPid\t2\nLen\t24\nCode\t1\nCount\t1\nDefault\tinternet\nColor\t#0000FF\n"},
      {"explain a name outside the catalogue", {"explain", "Nothing=1"}, 1, ""},
      {"explain without a value", {"explain", "Can1Setup"}, 1, ""},
      {"edit names cells by label and takes list values",
       {"edit", "Can1Setup=250000,1,1,1", "CanMode=3", "CanSpeed=500000"},
       0,
       "Can1Setup=500000,3,1,1\n"},
      {"edit re-maps the index on a block change",
       {"edit", "Can1Filter1=10,2,$F004,24,16,0,0,0,24,16,0,0.125,0", "ParameterId=11"},
       0,
       "Can1Filter1=11,2,$F004,24,16,0,0,0,24,16,0,0.125,0\n"},
      {"edit names a repeated label by position",
       {"edit", "D8Filter3=10,3,4,8,1,0.5,-40", "ResultOffset#2=7", "ResultOffset=5"},
       0,
       "D8Filter3=10,3,5,8,1,0.5,7\n"},
      {"edit selects frame blocks by number",
       {"edit", "FrameConfig=1,2,99", "10=1", "2=0"},
       0,
       "FrameConfig=1,10\n"},
      {"edit takes a quoted label",
       {"edit", "CanlogParamCfg=0,0,0,0,0", "Fuel level (spn96)=1"},
       0,
       "CanlogParamCfg=0,0,0,1,0\n"},
      {"edit an unknown field", {"edit", "Can1Setup=250000,1,1,1", "Speed=1"}, 2, ""},
      {"edit a parameter without editor", {"edit", "APN=internet", "Value=x"}, 1, ""},
  };
  // SCOPED_TRACE names the case in every failure, since one loop checks them all.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CtlRun r = Ravokctl(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// Lines arrive on standard input through the "-" argument; each explanation is followed by an
// empty line.
TEST(RavokctlEditor, ExplainReadsLinesFromStdin) {
  const CtlRun r =
      Ravokctl({"explain", "-"}, "Dout=0,1,2,3\nNothing=1\nFrameConfig=1,2,3,4,5,6,7,8,9\n");
  // One bad line makes the status 1, yet the lines around it are still explained.
  EXPECT_EQ(r.status, 1);
  const std::string dout =
      "Dout0Config\t0 (DEFAULT)\nDout1Config\t1 (POSITIVE)\nDout2Config\t2 (NEGATIVE)\n"
      "Dout3Config\t3\n\n";
  // ASSERT stops the test early, because the substr calls after it depend on the first block
  // having matched.
  ASSERT_EQ(r.out.substr(0, dout.size()), dout);
  // The unknown name prints a line beginning with "ERROR: " on standard output, right after the
  // first explanation.
  EXPECT_EQ(r.out.substr(dout.size(), 7), "ERROR: ");
  EXPECT_TRUE(
      r.out.ends_with("30001: BleParam1,BleParam2,BleParam3,BleParam4,BleParam5,"
                      "BleParam6,BleParam7,BleParam8\t0\nFrame size: 88 bytes\n\n"));
}

// Selecting blocks 2 to 33 of Options as well as 1 gives a line that is still printed and exits 0,
// with a warning on standard error.
TEST(RavokctlEditor, EditWarnsWhenTheResultDoesNotEncode) {
  QStringList args{"edit", "Options=1"};
  // Each argument "N=1" selects block N, so the expected line lists 1 followed by 2 through 33.
  for (int id = 2; id <= 33; ++id) args << QString::number(id) + "=1";
  const CtlRun r = Ravokctl(args);
  EXPECT_EQ(r.status, 0);
  std::string expected = "Options=1";
  for (int id = 2; id <= 33; ++id) expected += "," + std::to_string(id);
  EXPECT_EQ(r.out, expected + "\n");
  // Only the start of the warning is fixed; the rest of standard error may change.
  EXPECT_TRUE(r.err.starts_with("warning: the line does not encode")) << r.err;
}

}  // namespace
