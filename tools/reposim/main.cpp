// ravok-repo: the configuration and firmware repository the manager talks to, storing into
// a folder.
//   ravok-repo --root DIR [--listen HOST:PORT] [--users FILE]
//   ravok-repo add --root DIR --user U --device N --type T FILE [NAME] [--description TEXT]
//   ravok-repo digest USER PASSWORD
#include <pthread.h>
#include <signal.h>

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/Version.h"
#include "tools/reposim/RepoServer.h"
#include "tools/reposim/RepoStore.h"

namespace ravok::repo {
namespace {

// Process exit status: 2 for a command line that was misused, 1 for a failure while running.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr char kDefaultListen[] = "127.0.0.1:6000";
// Without a users file: the manager's default repository user and password.
constexpr char kDefaultUser[] = "user";
constexpr char kDefaultPassword[] = "tolmek";

constexpr char kUsage[] =
    "usage:\n"
    "  ravok-repo --root DIR [--listen HOST:PORT] [--users FILE]\n"
    "      serve DIR (default 127.0.0.1:6000, port 0: a free one). FILE holds one\n"
    "      \"USER MD5DIGEST\" per line; without it DIR/users, else the user \"user\"\n"
    "      with the password \"tolmek\". SIGTERM or Ctrl-C stops the service.\n"
    "  ravok-repo add --root DIR --user U --device N --type T FILE [NAME]\n"
    "                 [--description TEXT]\n"
    "      store a firmware XML file as firmware of type T (1..6) for device type N\n"
    "      (4..13); NAME defaults to the file's name. Dropping the file into\n"
    "      DIR/U/N/firmwareT/ does the same.\n"
    "  ravok-repo digest USER PASSWORD\n"
    "      print the users-file line for USER\n";

int Usage(const std::string& message) {
  std::fprintf(stderr, "ravok-repo: %s\n%s", message.c_str(), kUsage);
  return kExitUsage;
}

int Fail(const QString& message) {
  std::fprintf(stderr, "ravok-repo: %s\n", message.toUtf8().constData());
  return kExitFailed;
}

// std::stoi throws on text with no digits or out of int range, and "used" rejects trailing
// characters: "12" parses, "12x" and "" do not.
bool ParseInt(const std::string& text, int& out) {
  try {
    size_t used = 0;
    out = std::stoi(text, &used);
    return used == text.size();
  } catch (...) {
    return false;
  }
}

// Options as "--key value" pairs plus the words that are not options.
struct Parsed {
  std::string root, listen = kDefaultListen, users, user, description;
  int device = 0, type = 0;
  std::vector<std::string> words;
};

// Every argument starting with "--" takes the next argument as its value; everything else becomes
// a word, the first of which selects the command.
bool Parse(const std::vector<std::string>& args, Parsed& p, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!a.starts_with("--")) {
      p.words.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) {
      error = a + " needs a value";
      return false;
    }
    const std::string& v = args[++i];
    if (a == "--root")
      p.root = v;
    else if (a == "--listen")
      p.listen = v;
    else if (a == "--users")
      p.users = v;
    else if (a == "--user")
      p.user = v;
    else if (a == "--description")
      p.description = v;
    else if (a == "--device" && ParseInt(v, p.device))
      continue;
    else if (a == "--type" && ParseInt(v, p.type))
      continue;
    else {
      error = "bad option " + a + " " + v;
      return false;
    }
  }
  return true;
}

int Add(const Parsed& p) {
  // words[0] is "add", words[1] is FILE and an optional words[2] is NAME.
  if (p.root.empty() || p.user.empty() || p.words.size() < 2 || p.words.size() > 3)
    return Usage("add needs --root, --user, --device, --type and FILE");
  if (!ValidName(p.user)) return Usage("bad user name");
  if (!IsDeviceType(p.device)) return Usage("--device is 4..13");
  if (p.type < kFirstFirmwareType || p.type > kLastFirmwareType) return Usage("--type is 1..6");
  const QString file = QString::fromStdString(p.words[1]);
  const std::string name =
      p.words.size() == 3 ? p.words[2] : QFileInfo(file).fileName().toStdString();
  if (!ValidName(name)) return Fail(QStringLiteral("bad entry name"));
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return Fail(file + QStringLiteral(": ") + f.errorString());
  // One byte more than the limit is read, so an oversized file exceeds the limit in CheckDocument
  // and is refused as too large instead of being cut off.
  const std::string document = f.read(qint64(kMaxFirmwareBytes) + 1).toStdString();
  // The description comes from --description, not from the document, so the one CheckDocument
  // extracts is discarded.
  QString unused;
  const int check =
      CheckDocument(document, kMaxFirmwareBytes, "firmware", p.device, p.type, unused);
  if (check != kOk)
    return Fail(file + QStringLiteral(": ") + ErrText(check) +
                QStringLiteral(" (a firmware XML with this device type and type)"));
  RepoStore store(QString::fromStdString(p.root));
  const Shelf shelf{QString::fromStdString(p.user), p.device, p.type};
  if (store.Put(shelf, name, document, QString::fromStdString(p.description)) != kOk)
    return Fail(QStringLiteral("can not store into ") + store.ShelfDir(shelf));
  std::printf("%s/%s\n", store.ShelfDir(shelf).toUtf8().constData(), name.c_str());
  return kExitOk;
}

// An explicit --users file wins, then ROOT/users when it exists; only when neither applies is the
// built-in default user added.
bool LoadUsers(const Parsed& p, Users& users, QString& error) {
  QString file = QString::fromStdString(p.users);
  if (file.isEmpty() && QFileInfo::exists(QString::fromStdString(p.root) + "/users"))
    file = QString::fromStdString(p.root) + "/users";
  if (!file.isEmpty()) return users.Load(file, &error);
  users.Add(kDefaultUser, PasswordDigest(kDefaultPassword));
  std::fprintf(stderr, "ravok-repo: no users file: user \"%s\", password \"%s\"\n", kDefaultUser,
               kDefaultPassword);
  return true;
}

// HOST:PORT or [V6]:PORT.
bool SplitListen(const std::string& text, std::string& host, int& port) {
  // The last colon is used, so "[::1]:6000" splits into "[::1]" and 6000, and the brackets are
  // stripped below to "::1".
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || !ParseInt(text.substr(colon + 1), port) || port < 0 ||
      port > 65535)
    return false;
  host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return !host.empty();
}

int Serve(const Parsed& p) {
  // Any word here means an unknown command, since "add" and "digest" were handled before Serve.
  if (p.root.empty() || !p.words.empty()) return Usage("serving needs --root DIR");
  std::string host;
  int port = 0;
  if (!SplitListen(p.listen, host, port)) return Usage("--listen needs HOST:PORT");
  Users users;
  QString error;
  if (!LoadUsers(p, users, error)) return Fail(error);

  // SIGTERM and SIGINT are taken by one thread that stops the service; the server's own
  // threads, started later, inherit the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // Blocked before the server exists, so neither the stopper nor the server's threads ever run a
  // default handler that would kill the process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  RepoStore store(QString::fromStdString(p.root));
  RepoServer server(store, users);
  const int bound = server.Bind(host, port);
  if (bound < 0) return Fail(QStringLiteral("can not listen on %1").arg(p.listen.c_str()));
  std::printf("ravok-repo: listening on %s:%d\n", host.c_str(), bound);
  std::fflush(stdout);

  std::thread stopper([&] {
    int signal = 0;
    // Blocks until SIGTERM or SIGINT arrives, then makes Run return.
    sigwait(&stopSignals, &signal);
    server.Stop();
  });
  const bool ran = server.Run();
  // The signal is still blocked, so sigwait consumes it and the stopper returns instead of the
  // process ending; the join then always finishes.
  pthread_kill(stopper.native_handle(), SIGTERM);  // wakes the stopper if Run ended itself
  stopper.join();
  std::fprintf(stderr, "ravok-repo: stopped\n");
  return ran ? kExitOk : kExitFailed;
}

}  // namespace
}  // namespace ravok::repo

int main(int argc, char** argv) {
  using namespace ravok::repo;
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Checked before parsing, so --help or --version anywhere, even in the place of an option's
  // value, wins.
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    if (a == "--version") {
      ravok::PrintVersion("ravok-repo");
      return kExitOk;
    }
  }
  Parsed p;
  std::string error;
  if (!Parse(args, p, error)) return Usage(error);
  if (!p.words.empty() && p.words[0] == "digest") {
    if (p.words.size() != 3) return Usage("digest needs USER PASSWORD");
    std::printf("%s %s\n", p.words[1].c_str(),
                PasswordDigest(QString::fromLocal8Bit(p.words[2].c_str())).toLatin1().constData());
    return kExitOk;
  }
  if (!p.words.empty() && p.words[0] == "add") return Add(p);
  // Everything else, including an empty command line, is treated as serving; Serve itself demands
  // --root and no stray words.
  return Serve(p);
}
