/*
 * Stores users' configuration and firmware documents as plain files, one folder per shelf. It also
 * validates entry names, user password digests and uploaded XML documents. Put and Remove
 * serialize on one mutex. Every file written goes through a hidden temporary file that is renamed
 * into place, and List skips those temporary names because ValidName refuses a leading dot. List,
 * Get and the checks take no lock; they rely on the renames to see either the old file or the new
 * one.
 */
#include "tools/reposim/RepoStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
  // Any code outside the enum, negative or future, gets this generic text rather than an empty
  // one.
  return "error";
}

namespace {

// True when text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view text) {
  // Smallest code point each sequence length may encode; anything below it is an overlong form,
  // e.g. C0 80 decodes to 0, below 0x80, and is refused.
  static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = text[i];
    const int extra = c < 0x80             ? 0
                      : (c & 0xE0) == 0xC0 ? 1
                      : (c & 0xF0) == 0xE0 ? 2
                      : (c & 0xF8) == 0xF0 ? 3
                                           : -1;
    // Refuses a bad lead byte and a sequence cut off at the end: a 2-byte lead needs at least 2
    // bytes left, so size - i must exceed 1.
    if (extra < 0 || text.size() - i <= size_t(extra)) return false;
    uint32_t code = extra == 0 ? c : c & (0x7F >> (extra + 1));
    for (int k = 1; k <= extra; ++k) {
      const unsigned char next = text[i + k];
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += size_t(extra) + 1;
  }
  return true;
}

}  // namespace

bool ValidName(const std::string& name) {
  // The leading-dot rule also keeps out ".", ".." and the ".tmp-" files of WriteWhole.
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.') return false;
  if (name.find("..") != std::string::npos) return false;
  if (name.ends_with(kDescriptionSuffix)) return false;
  // Bytes 0x80 and up pass here and are judged by IsUtf8 as a whole.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  return IsUtf8(name);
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
    // A line must be exactly two space-separated words, the second 32 hex digits in either case;
    // one bad line fails the whole load with its line number.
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
  // Stored upper-case so Check only has to upper-case the caller's side.
  digests_[user] = digest.toLatin1().toUpper();
}

bool Users::Check(const std::string& user, const std::string& digest) const {
  const auto it = digests_.find(QString::fromStdString(user));
  // An unknown user or a digest of the wrong length is refused at once, before any comparison.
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
  // Measured before parsing, so an oversized body never reaches the XML reader.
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
      // Only the root element is checked by name; any other root refuses the document at its first
      // tag.
      if (depth == 1 && name != u"ravok") return refused;
      if (depth == 2 && name == QLatin1StringView(element)) {
        const auto a = xml.attributes();
        // A missing or non-numeric attribute reads as 0, so it matches no device type or type the
        // callers pass; if several elements match, found stays true and the last matching
        // description wins.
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
  // Covers malformed and truncated XML, even when a matching element was already seen.
  if (xml.hasError()) return refused;
  return found ? kOk : refused;
}

QString RepoStore::ShelfDir(const Shelf& shelf) const {
  // Root "/r", user "u" and device type 5 give "/r/u/5/config" for firmwareType 0 and
  // "/r/u/5/firmware3" for type 3.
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
  // The process id and this counter make each temporary name distinct across processes and
  // threads; O_EXCL refuses one that already exists.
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
    // A zero-byte write or any other error ends the loop with done short, and the temporary file
    // is removed below.
    if (n <= 0) break;
    done += n;
  }
  // fsync before rename, so the new name never points at data still only in the page cache.
  const bool written = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (written && ::rename(temp.constData(), QFile::encodeName(path).constData()) == 0) return true;
  ::unlink(temp.constData());
  return false;
}

// The lines of an entry's description file (at most kMaxDescriptionBytes read; CR LF or LF).
std::vector<std::string> ReadDescription(const std::string& entryPath) {
  std::vector<std::string> lines;
  const int fd = ::open((entryPath + kDescriptionSuffix).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lines;
  // A fixed buffer caps the read; anything past kMaxDescriptionBytes is never read, and a
  // character cut at the limit is repaired below.
  char buffer[kMaxDescriptionBytes];
  ssize_t size = 0;
  while (size < ssize_t(sizeof buffer)) {
    const ssize_t n = ::read(fd, buffer + size, sizeof buffer - size_t(size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += n;
  }
  ::close(fd);
  std::string_view text(buffer, size_t(size));
  while (!text.empty()) {
    // With no newline left, find returns npos and min turns it into the rest of the text, so the
    // last unterminated line is kept.
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A description is written by hand beside firmware: bytes that are not UTF-8 (or a
    // character cut at the size limit) become U+FFFD so the list stays well-formed XML.
    if (!line.empty())
      lines.push_back(IsUtf8(line)
                          ? std::string(line)
                          : QString::fromUtf8(line.data(), qsizetype(line.size())).toStdString());
    // Skips the line and its newline, or empties the view when the line ran to the end.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

}  // namespace

std::vector<Entry> RepoStore::List(const Shelf& shelf) const {
  std::vector<Entry> entries;
  const QByteArray dir = QFile::encodeName(ShelfDir(shelf));
  DIR* folder = ::opendir(dir.constData());
  if (!folder) return entries;
  while (const dirent* e = ::readdir(folder)) {
    std::string name = e->d_name;
    // ValidName also drops ".", ".." and hidden files, so only real entry names survive.
    if (!ValidName(name)) continue;  // descriptions, temporary and odd files
    struct stat st {};
    // Some file systems report DT_UNKNOWN, so the type is then found by stat; stat follows a
    // symbolic link, so a link to a regular file counts as an entry.
    const bool file =
        e->d_type == DT_REG ||
        ((e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) &&
         ::stat((dir.toStdString() + '/' + name).c_str(), &st) == 0 && S_ISREG(st.st_mode));
    if (file) entries.push_back({std::move(name), {}});
  }
  ::closedir(folder);
  // Sorted by bytes: the same order on every machine, whatever the locale.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  // Descriptions are read after sorting, once per kept entry.
  for (Entry& entry : entries)
    entry.description = ReadDescription(dir.toStdString() + '/' + entry.name);
  return entries;
}

int RepoStore::Get(const Shelf& shelf, const std::string& name, std::string& document) const {
  QFile f(EntryPath(ShelfDir(shelf), name));
  // Any open failure is reported as not found.
  if (!f.open(QIODevice::ReadOnly)) return kNotFound;
  // Checked against the file's size before reading, so a large file dropped into the folder is
  // refused without being loaded.
  if (f.size() > qint64(kMaxFirmwareBytes)) return kTooLarge;
  document = f.read(qint64(kMaxFirmwareBytes)).toStdString();
  return kOk;
}

int RepoStore::Put(const Shelf& shelf, const std::string& name, const std::string& document,
                   const QString& description) {
  const QString dir = ShelfDir(shelf);
  const QString path = EntryPath(dir, name);
  // The lock covers folder creation and both writes, so two uploads of one name cannot interleave
  // their description and document.
  std::lock_guard lock(writeLock_);
  if (!QDir().mkpath(dir)) return kStorageFailure;
  // The description first: a reader that sees the new document sees its description.
  const bool ok =
      WriteWhole(DescriptionPath(path), description.toUtf8()) &&
      WriteWhole(path, QByteArray::fromRawData(document.data(), qsizetype(document.size())));
  // If the description was written but the document was not, the call still reports
  // kStorageFailure.
  return ok ? kOk : kStorageFailure;
}

int RepoStore::Remove(const Shelf& shelf, const std::string& name) {
  const QString path = EntryPath(ShelfDir(shelf), name);
  std::lock_guard lock(writeLock_);
  // Checked under the lock so a concurrent Put cannot create the file between the test and the
  // removal.
  if (!QFile::exists(path)) return kNotFound;
  if (!QFile::remove(path)) return kStorageFailure;
  // The result is ignored: an entry without a description file is still removed with kOk.
  QFile::remove(DescriptionPath(path));
  return kOk;
}

}  // namespace ravok::repo
