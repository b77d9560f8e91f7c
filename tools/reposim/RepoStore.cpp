#include "tools/reposim/RepoStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>

namespace ravok::repo {

const char* ErrText(int code) {
  switch (code) {
    case kOk:
      return "ok";
    case kAccessDenied:
      return "access denied";
    case kBadName:
      return "bad name";
    case kBadTarget:
      return "bad device or type";
    case kNotFound:
      return "not found";
    case kTooLarge:
      return "too large";
    case kNotConfiguration:
      return "not a configuration";
    case kStorageFailure:
      return "storage failure";
    case kNotFirmware:
      return "not a firmware";
  }
  return "error";
}

bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.') return false;
  if (name.find("..") != std::string::npos) return false;
  if (name.ends_with(kDescriptionSuffix)) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  QStringDecoder utf8(QStringDecoder::Utf8);
  (void)QString(utf8(QByteArrayView(name.data(), qsizetype(name.size()))));
  return !utf8.hasError();
}

QString PasswordDigest(const QString& password) {
  return QString::fromLatin1(
      QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

bool Users::Load(const QString& file, QString* error) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = file + QStringLiteral(": ") + f.errorString();
    return false;
  }
  int lineNo = 0;
  while (!f.atEnd()) {
    ++lineNo;
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const bool hexDigest = parts.size() == 2 && parts[1].size() == 32 &&
                           std::all_of(parts[1].begin(), parts[1].end(), [](QChar c) {
                             const char16_t u = c.toLower().unicode();
                             return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f');
                           });
    if (!hexDigest || !ValidName(parts[0].toStdString())) {
      *error =
          QStringLiteral("%1:%2: expected NAME and a 32-digit MD5 digest").arg(file).arg(lineNo);
      return false;
    }
    Add(parts[0], parts[1]);
  }
  return true;
}

void Users::Add(const QString& user, const QString& digest) {
  digests_[user] = digest.toLatin1().toUpper();
}

bool Users::Check(const std::string& user, const std::string& digest) const {
  const auto it = digests_.find(QString::fromStdString(user));
  if (it == digests_.end() || digest.size() != size_t(it->second.size())) return false;
  // Compare every digit whatever the first difference, so timing tells nothing.
  unsigned diff = 0;
  for (size_t i = 0; i < digest.size(); ++i)
    diff |= unsigned(std::toupper(static_cast<unsigned char>(digest[i])) ^
                     static_cast<unsigned char>(it->second[qsizetype(i)]));
  return diff == 0;
}

int CheckDocument(const std::string& body, size_t limit, const char* element, int deviceType,
                  int type, QString& description) {
  if (body.size() > limit) return kTooLarge;
  const int refused = std::string_view(element) == "firmware" ? kNotFirmware : kNotConfiguration;
  QXmlStreamReader xml(QByteArray::fromRawData(body.data(), qsizetype(body.size())));
  bool found = false;
  int depth = 0;
  bool inMatchingConfig = false;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      ++depth;
      const auto name = xml.name();
      if (depth == 1 && name != u"ravok") return refused;
      if (depth == 2 && name == QLatin1StringView(element)) {
        const auto a = xml.attributes();
        inMatchingConfig = a.value(QStringLiteral("device")).toInt() == deviceType &&
                           a.value(QStringLiteral("type")).toInt() == type;
        found = found || inMatchingConfig;
      }
      if (depth == 3 && inMatchingConfig && name == u"description")
        description = xml.readElementText(QXmlStreamReader::IncludeChildElements), --depth;
    } else if (token == QXmlStreamReader::EndElement) {
      if (depth == 2) inMatchingConfig = false;
      --depth;
    }
  }
  if (xml.hasError()) return refused;
  return found ? kOk : refused;
}

QString RepoStore::ShelfDir(const Shelf& shelf) const {
  const QString kind = shelf.firmwareType == 0
                           ? QStringLiteral("config")
                           : QStringLiteral("firmware%1").arg(shelf.firmwareType);
  return QStringLiteral("%1/%2/%3/%4").arg(root_, shelf.user).arg(shelf.deviceType).arg(kind);
}

namespace {

QString EntryPath(const QString& dir, const std::string& name) {
  return dir + QLatin1Char('/') + QString::fromStdString(name);
}

QString DescriptionPath(const QString& entryPath) {
  return entryPath + QLatin1String(kDescriptionSuffix);
}

// Writes a hidden temporary file beside path, flushes it to disk and renames it over path,
// so a crash or a concurrent writer never leaves part of a file under the entry's name.
bool WriteWhole(const QString& path, const QByteArray& bytes) {
  static std::atomic<unsigned> counter{0};
  const QFileInfo info(path);
  const QByteArray temp = QFile::encodeName(
      QStringLiteral("%1/.tmp-%2-%3").arg(info.path()).arg(getpid()).arg(counter++));
  const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  const bool written = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (written && ::rename(temp.constData(), QFile::encodeName(path).constData()) == 0) return true;
  ::unlink(temp.constData());
  return false;
}

}  // namespace

std::vector<Entry> RepoStore::List(const Shelf& shelf) const {
  std::vector<Entry> entries;
  const QDir dir(ShelfDir(shelf));
  // Sorted here by code unit: the same order on every machine, whatever the locale.
  QStringList files = dir.entryList(QDir::Files, QDir::Unsorted);
  std::sort(files.begin(), files.end());
  for (const QString& file : files) {
    if (!ValidName(file.toStdString())) continue;  // descriptions, temporary and odd files
    Entry entry{file, {}};
    QFile description(DescriptionPath(dir.filePath(file)));
    if (description.open(QIODevice::ReadOnly)) {
      const QString text = QString::fromUtf8(description.read(kMaxDescriptionBytes));
      entry.description = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      for (QString& line : entry.description)
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::string> RepoStore::Get(const Shelf& shelf, const std::string& name) const {
  QFile f(EntryPath(ShelfDir(shelf), name));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = f.readAll();
  return bytes.toStdString();
}

int RepoStore::Put(const Shelf& shelf, const std::string& name, const std::string& document,
                   const QString& description) {
  const QString dir = ShelfDir(shelf);
  const QString path = EntryPath(dir, name);
  std::lock_guard lock(writeLock_);
  if (!QDir().mkpath(dir)) return kStorageFailure;
  // The description first: a reader that sees the new document sees its description.
  const bool ok =
      WriteWhole(DescriptionPath(path), description.toUtf8()) &&
      WriteWhole(path, QByteArray::fromRawData(document.data(), qsizetype(document.size())));
  return ok ? kOk : kStorageFailure;
}

int RepoStore::Remove(const Shelf& shelf, const std::string& name) {
  const QString path = EntryPath(ShelfDir(shelf), name);
  std::lock_guard lock(writeLock_);
  if (!QFile::exists(path)) return kNotFound;
  if (!QFile::remove(path)) return kStorageFailure;
  QFile::remove(DescriptionPath(path));
  return kOk;
}

}  // namespace ravok::repo
