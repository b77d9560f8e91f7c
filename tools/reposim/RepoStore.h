// The repository's storage: a folder per user and device type, configurations in one
// folder and firmware of each type (1 to 6) in its own, each entry a file named as the entry
// with its description in "<name>.description" beside it. Users come from a file of user
// names and password digests. Safe to use from several threads at once.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/DeviceType.h"

namespace ravok::repo {

// The errcode of every answer; 0 is success.
enum ErrCode {
  kOk = 0,
  kAccessDenied = 1,
  kBadName = 2,
  kBadTarget = 3,  // device type not 4..13, or a type outside its kind
  kNotFound = 4,
  kTooLarge = 5,
  kNotConfiguration = 6,
  kStorageFailure = 7,
  kNotFirmware = 8,
};

// The msg text of each errcode.
const char* ErrText(int code);

// Largest configuration document an upload may carry.
constexpr size_t kMaxUploadBytes = 1 << 20;
// Largest firmware document "add" stores (516,096 bytes as hex text, with room for markup).
constexpr size_t kMaxFirmwareBytes = 4 << 20;
// Longest entry name, in UTF-8 bytes (file systems allow 255; the suffix must fit too).
constexpr size_t kMaxNameBytes = 200;
// Longest description read for a list answer; the rest of a longer one is left out.
constexpr size_t kMaxDescriptionBytes = 4096;
constexpr int kConfigType = 1;
constexpr int kFirstFirmwareType = 1;
constexpr int kLastFirmwareType = 6;

inline constexpr char kDescriptionSuffix[] = ".description";

// Configurations (firmwareType 0) or firmware of one type, of one user and device type.
struct Shelf {
  QString user;
  int deviceType = 0;
  int firmwareType = 0;
};

struct Entry {
  std::string name;                      // UTF-8
  std::vector<std::string> description;  // one line each, UTF-8 as stored
};

// True when name can be a file name inside its folder: valid UTF-8, 1 to kMaxNameBytes
// bytes, no "/", "\", "..", NUL or other control character, not starting with "." (the
// store's own temporary files) and not ending with the description suffix.
bool ValidName(const std::string& name);

// MD5 of the password's UTF-8 bytes as 32 upper-case hexadecimal digits.
QString PasswordDigest(const QString& password);

// The users: one "NAME DIGEST" per line, "#" starts a comment line, blank lines skipped.
class Users {
 public:
  // False with *error when the file cannot be read or a line is malformed.
  bool Load(const QString& file, QString* error);
  void Add(const QString& user, const QString& digest);
  // True when user exists and digest is its password digest (hex case ignored).
  bool Check(const std::string& user, const std::string& digest) const;
  bool empty() const { return digests_.empty(); }

 private:
  std::map<QString, QByteArray> digests_;
};

// What a stored document must be: a well-formed document of at most limit bytes with the
// root "ravok" holding an element (config or firmware) for this device type and type.
// description receives the text of that element's description, when it has one.
// Refused: kTooLarge, or kNotConfiguration / kNotFirmware by element.
int CheckDocument(const std::string& body, size_t limit, const char* element, int deviceType,
                  int type, QString& description);

class RepoStore {
 public:
  explicit RepoStore(QString root) : root_(std::move(root)) {}

  const QString& Root() const { return root_; }
  // The folder of a shelf (not created).
  QString ShelfDir(const Shelf& shelf) const;

  // The entries of a shelf by name (a missing folder is an empty shelf).
  std::vector<Entry> List(const Shelf& shelf) const;
  // The stored document: kNotFound when there is no such entry, kTooLarge when a file
  // dropped into the folder is larger than any document the service accepts.
  int Get(const Shelf& shelf, const std::string& name, std::string& document) const;
  // Stores a document (already checked) and its description; an entry of that name is
  // replaced. Each file is written to a temporary file and renamed, and the pair is
  // written under one lock, so readers and concurrent writers always see whole files.
  int Put(const Shelf& shelf, const std::string& name, const std::string& document,
          const QString& description);
  int Remove(const Shelf& shelf, const std::string& name);

 private:
  QString root_;
  std::mutex writeLock_;
};

}  // namespace ravok::repo
