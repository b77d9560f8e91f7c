// ravokctl --config: the Configuration tab's editing operations on a file, run as a program.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The exit code and the standard output of one run.
struct Run {
  int code;
  QString out;
};

Run Ctl(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(RAVOKCTL_PATH), args);
  // Waits up to 30 s; exit code and output are read afterwards in any case.
  p.waitForFinished(30000);
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

TEST(RavokctlConfigTest, EditsAFileAsTheEditorDoes) {
  QTemporaryDir dir;
  const QString file = dir.filePath("truck.xml");
  struct Step {
    QStringList args;
    int code;
    QString list;  // the file's lines afterwards
  } steps[] = {
      {{"add", "GprsLogin", "abc"}, 0, "GprsLogin=abc\n"},
      {{"add", "Description", "Van 3"}, 0, "Description=Van 3\nGprsLogin=abc\n"},
      {{"add", "GprsLogin", "xyz"}, 0, "Description=Van 3\nGprsLogin=xyz\n"},
      {{"add", "Description", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"},
       1,
       "Description=Van 3\nGprsLogin=xyz\n"},
      {{"delete", "Description"}, 0, "GprsLogin=xyz\n"},
      {{"delete", "HeartBeat"}, 1, "GprsLogin=xyz\n"},
  };
  // Each step is run, then a separate list run shows the file's lines. Adding an existing name
  // replaces its value; a rejected add or a delete of an absent name exits with 1 and leaves the
  // file as it was.
  for (const Step& s : steps) {
    EXPECT_EQ(Ctl(QStringList{"--config", file} + s.args).code, s.code)
        << s.args.join(' ').toStdString();
    EXPECT_EQ(Ctl({"--config", file, "list"}).out, s.list) << s.args.join(' ').toStdString();
  }

  // Export appends ".xml" to a name without extension; import keeps what the file lacks
  // unless --replace.
  ASSERT_EQ(Ctl({"--config", file, "export", dir.filePath("copy")}).code, 0);
  ASSERT_TRUE(QFile::exists(dir.filePath("copy.xml")));
  const QString other = dir.filePath("other.xml");
  ASSERT_EQ(Ctl({"--config", other, "add", "HeartBeat", "60"}).code, 0);
  // Importing adds HeartBeat, which the file lacks, and keeps GprsLogin.
  ASSERT_EQ(Ctl({"--config", file, "import", other}).code, 0);
  EXPECT_EQ(Ctl({"--config", file, "list"}).out, "GprsLogin=xyz\nHeartBeat=60\n");
  // --replace leaves only what copy.xml holds, which removes HeartBeat.
  ASSERT_EQ(Ctl({"--config", file, "--replace", "import", dir.filePath("copy.xml")}).code, 0);
  EXPECT_EQ(Ctl({"--config", file, "list"}).out, "GprsLogin=xyz\n");
}

}  // namespace
