// The settings file and the exported settings file: defaults, the Default buttons' writes
// that leave the other groups alone, and the exported file's signature rules.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "operations/ManagerSettings.h"

namespace ravok {
namespace {

// A file that cannot be opened reads as empty bytes.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT here returns from this helper only; the calling test goes on.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

TEST(ManagerSettingsTest, DefaultsWithoutAFileAndWithMissingKeys) {
  QTemporaryDir dir;
  // A missing file gives the default settings.
  const ManagerSettings none = ReadSettings(dir.filePath("missing.ini"));
  EXPECT_EQ(none, ManagerSettings{});
  EXPECT_EQ(none.server, (ServerFields{"127.0.0.1", "9001", "user", "tolmek"}));
  EXPECT_EQ(none.repository.port, "6000");
  EXPECT_FALSE(none.slow);

  const QString ini = dir.filePath("m.ini");
  // Port is read from a section written [server], so section names match regardless of case.
  // Values keep everything after the first '='.
  WriteAll(ini, "[server]\r\nPort=9100\r\nSlow=2\r\n[Options]\r\nStyle=x\r\n[Repository]\r\n"
                "Passwd=a,b=c\r\nPreferred=3\r\n");
  const ManagerSettings s = ReadSettings(ini);
  EXPECT_EQ(s.server, (ServerFields{"127.0.0.1", "9100", "user", "tolmek"}));
  EXPECT_TRUE(s.slow);           // any integer but 0
  EXPECT_EQ(s.style, 0);         // not a number: the default
  EXPECT_EQ(s.repository.password, "a,b=c");
  EXPECT_EQ(s.preferred, 3);
}

// The two writes keep the comment and the other groups as they were and append [Server] then
// [Options] with CRLF lines. The unsaved repository host never reaches the file.
TEST(ManagerSettingsTest, EachDefaultButtonWritesOnlyItsGroup) {
  QTemporaryDir dir;
  const QString ini = dir.filePath("m.ini");
  WriteAll(ini, "; kept\r\n[Repository]\r\nHost=repo.lan\r\n[Other]\r\nX=1\r\n");
  ManagerSettings s;
  s.server = {"10.0.0.5", "9100", "op", "pa=ss"};
  s.slow = true;
  s.repository.host = "changed-but-not-saved";
  s.style = 4;
  ASSERT_TRUE(WriteServerDefaults(ini, s));
  ASSERT_TRUE(WriteStyleDefault(ini, 4));
  const ManagerSettings back = ReadSettings(ini);
  EXPECT_EQ(back.server, s.server);
  // Slow is written as 1 and reads back true.
  EXPECT_TRUE(back.slow);
  EXPECT_EQ(back.repository.host, "repo.lan");
  EXPECT_EQ(back.style, 4);
  EXPECT_EQ(ReadAll(ini),
            "; kept\r\n[Repository]\r\nHost=repo.lan\r\n[Other]\r\nX=1\r\n[Server]\r\n"
            "Host=10.0.0.5\r\nPort=9100\r\nUser=op\r\nPasswd=pa=ss\r\nSlow=1\r\n[Options]\r\n"
            "Style=4\r\n");
}

// The exported file opens with the RavokManager=4 signature on CRLF lines. Loading reads only the
// lines after it, leaves fields it lacks empty, and on failure keeps the fields unchanged.
TEST(ManagerSettingsTest, ExportedSettingsFile) {
  const ServerFields start{"1.2.3.4", "1", "u", "p"};
  EXPECT_EQ(ExportedSettings({"10.0.0.5", "9100", "op", "a=b"}),
            "RavokManager=4\r\nAddress=10.0.0.5\r\nPort=9100\r\nUser=op\r\nPassword=a=b\r\n");
  struct Case {
    const char* name;
    QByteArray file;
    bool ok;
    ServerFields fields;
  } cases[] = {
      {"round trip with = in the password",
       ExportedSettings({"10.0.0.5", "9100", "op", "a=b=c"}), true,
       {"10.0.0.5", "9100", "op", "a=b=c"}},
      {"lines before the signature are ignored",
       "Port=9100\r\nRavokManager=4\r\nAddress=10.0.0.5\r\n", true, {"10.0.0.5", "", "", ""}},
      {"wrong signature value", "RavokManager=5\r\nAddress=10.0.0.5\r\n", false, start},
      {"names are case-sensitive", "ravokmanager=4\r\nAddress=x\r\n", false, start},
      {"LF lines and unknown names", "RavokManager=4\nUser=z\nColour=red\n", true,
       {"", "", "z", ""}},
      {"empty file", "", false, start},
  };
  for (const Case& c : cases) {
    // Non-empty starting fields show both what a load clears and that a refused file changes
    // nothing.
    ServerFields f = start;
    EXPECT_EQ(LoadExportedSettings(c.file, f), c.ok) << c.name;
    EXPECT_EQ(f, c.fields) << c.name;
  }
}

}  // namespace
}  // namespace ravok
