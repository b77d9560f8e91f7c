// The real repository service for tests: in-process on a free loopback port over a scratch
// folder, with two users, and its log lines kept.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/reposim/RepoServer.h"
#include "tools/reposim/RepoStore.h"

// Makes gtest failure messages show QString values as quoted text instead of raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}
// A list prints as its items in quotes, separated by commas.
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '"' << list.join(QStringLiteral("\", \"")).toStdString() << '"';
}

namespace ravok::test {

inline const QString kUser = QStringLiteral("user");
inline const QString kPassword = QStringLiteral("tolmek");
inline const QString kOtherUser = QStringLiteral("bob");
// A non-ASCII password, so the digest is exercised on text beyond ASCII.
inline const QString kOtherPassword = QStringLiteral("p\u00e4ssw\u00f6rd");
constexpr auto kServiceStartLimit = std::chrono::seconds(5);

class RepoService {
 public:
  // dir_ and users_ are declared before store_ and server_, so the folder and both users exist
  // when those are built. The log callback runs on the server thread, hence the lock. Binding to
  // port 0 takes a free port. The constructor then waits, up to the limit, for Run to report
  // running, so the first request does not race the start.
  RepoService() : store_(dir_.path()) {
    users_.Add(kUser, repo::PasswordDigest(kPassword));
    users_.Add(kOtherUser, repo::PasswordDigest(kOtherPassword));
    server_ = std::make_unique<repo::RepoServer>(store_, users_, [this](const std::string& line) {
      std::lock_guard lock(logLock_);
      log_.push_back(line);
    });
    port_ = server_->Bind("127.0.0.1", 0);
    EXPECT_GT(port_, 0);
    thread_ = std::thread([this] { server_->Run(); });
    const auto until = std::chrono::steady_clock::now() + kServiceStartLimit;
    while (!server_->Running() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Stop makes Run return so the join can finish. The thread is joined before server_ is
  // destroyed.
  ~RepoService() {
    server_->Stop();
    thread_.join();
  }

  int Port() const { return port_; }
  QString Root() const { return dir_.path(); }
  repo::RepoStore& Store() { return store_; }
  // Returns a copy taken under the lock, since the server thread may still be appending.
  std::vector<std::string> Log() {
    std::lock_guard lock(logLock_);
    return log_;
  }

  // Drops a file into a shelf folder the way an operator adds firmware.
  void Drop(const repo::Shelf& shelf, const QString& name, const QByteArray& bytes) {
    const QString dir = store_.ShelfDir(shelf);
    ASSERT_TRUE(QDir().mkpath(dir));
    QFile f(dir + QLatin1Char('/') + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

  // Every file under the root, relative, sorted.
  QStringList Files() const {
    QStringList out;
    QDir root(dir_.path());
    std::function<void(const QString&)> walk = [&](const QString& rel) {
      QDir d(root.filePath(rel));
      for (const QString& f : d.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        out << (rel.isEmpty() ? f : rel + QLatin1Char('/') + f);
      for (const QString& sub : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        walk(rel.isEmpty() ? sub : rel + QLatin1Char('/') + sub);
    };
    walk({});
    return out;
  }

 private:
  QTemporaryDir dir_;
  repo::Users users_;
  repo::RepoStore store_;
  std::unique_ptr<repo::RepoServer> server_;
  int port_ = -1;
  std::thread thread_;
  std::mutex logLock_;
  std::vector<std::string> log_;
};

// A configuration document for a device type, its description and a padding record of
// pad bytes (for large documents).
inline std::string ConfigDoc(int device, const std::string& description, size_t pad = 0) {
  // The description is inserted as is, so callers must escape XML themselves, as in "van &amp;
  // trailer". With pad 0 the Pad record's value is empty.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ravok ver=\"1\">\n  <config device=\"" +
         std::to_string(device) +
         "\" type=\"1\">\n    <record key=\"APN\" value=\"internet\"/>\n"
         "    <record key=\"Pad\" value=\"" +
         std::string(pad, 'x') + "\"/>\n    <description>" + description +
         "</description>\n  </config>\n</ravok>\n";
}

}  // namespace ravok::test
