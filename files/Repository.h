// The repository client: lists, fetches, uploads and deletes configurations and firmware on
// the repository HTTP service. Every request waits with the suite's one wait, so the main
// loop runs and Terminate cancels it; every failure is shown once through the shell.
#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>

#include "core/Clock.h"
#include "core/FirmwareImage.h"
#include "files/ConfigXml.h"

namespace ravok {

class Shell;

// How long one request may take before it counts as a transport failure.
constexpr Duration kRepositoryTimeout = std::chrono::seconds(30);
// Largest answer body accepted; a larger answer is a transport failure (a firmware
// document of 516,096 bytes as hex text is about 1 MB).
constexpr qint64 kMaxRepositoryAnswerBytes = 16 << 20;

inline const QString kMsgCannotConnectRepository = QStringLiteral("Can not connect to repository");
inline const QString kMsgCannotGetAnswer = QStringLiteral("Can not get answer");
inline const QString kMsgRepositoryError = QStringLiteral("Repository error: ");
inline const QString kMsgCannotRemoveData = QStringLiteral("Can not remove data (errcode:");

inline const QString kRepositoryAccept = QStringLiteral("text/html, */*");
inline const QString kRepositoryUserAgent =
    QStringLiteral("Mozilla/3.0 (compatible; Indy Library)");
inline const QString kRepositoryContentType = QStringLiteral("text/xml");

// Where the repository is and who the operator is there (the Settings tab), and the
// selected device type number (4..13).
struct RepositoryAccess {
  QString address = QStringLiteral("127.0.0.1");
  QString port = QStringLiteral("6000");
  QString user = QStringLiteral("user");
  QString password = QStringLiteral("tolmek");
  int deviceType = kDefaultDeviceType;
};

// Configurations (firmwareType 0) or firmware of one type (1 to 6).
struct RepositoryTarget {
  int firmwareType = 0;

  static RepositoryTarget Configurations() { return {0}; }
  static RepositoryTarget Firmware(int type) { return {type}; }
  bool IsFirmware() const { return firmwareType != 0; }
  // The type number the service is asked for: 1 for configurations.
  int TypeNumber() const { return IsFirmware() ? firmwareType : 1; }
};

enum class RepositoryService { List, Get, Upload, Delete };

// MD5 of the password as 32 upper-case hexadecimal digits. Characters outside ASCII are
// digested as their UTF-8 bytes, so one password gives one digest on every machine.
QString RepositoryPasswordDigest(const QString& password);

// The request URL: http://ADDRESS:PORT/services/SERVICE.aspx?u=USER&p=DIGEST&device=N&type=T
// and, for one entry, &name=NAME. Each value is percent-encoded on its own, so "&", "#",
// "+" or "%" in a user or entry name reach the service as part of that value.
QUrl RepositoryUrl(const RepositoryAccess& access, RepositoryService service,
                   RepositoryTarget target, const QString& name = {});

// ".xml" appended when the name has no extension (export under a typed name).
QString WithXmlExtension(const QString& name);

// Lets the operator pick an entry of a list answer (the import/export dialog in the
// window). readOnlyFlag: a new name may be typed; configFlag: entries may be removed.
class RepositoryChooser {
 public:
  virtual ~RepositoryChooser() = default;
  // True and the chosen or typed name when the operator pressed OK.
  virtual bool Choose(const QDomDocument& list, bool readOnlyFlag, bool configFlag,
                      QString& name) = 0;
};

class RepositoryClient {
 public:
  explicit RepositoryClient(Shell& shell, const Clock& clock = SteadyClock::Instance())
      : shell_(shell), clock_(clock) {}

  // Read at every request; the window fills it from its controls before each operation.
  RepositoryAccess access;

  // The list answer of a target. False after "Can not connect to repository" (or the
  // loader's message when the answer is not XML, or "Repository error: " when the
  // repository answered a result with an errcode instead of a list, e.g. a wrong password).
  bool FetchList(RepositoryTarget target, QDomDocument& list);
  // Fetches the list and lets the operator choose; true with the name on OK.
  bool RepositoryList(RepositoryTarget target, bool readOnlyFlag, bool configFlag,
                      RepositoryChooser& chooser, QString& name);
  // The stored document of one entry (and its bytes as received, when asked); a result
  // with an errcode in place of the document is refused as the list's is.
  bool RepositoryGet(RepositoryTarget target, const QString& name, QDomDocument& doc,
                     QByteArray* bytes = nullptr);
  // Uploads configuration XML bytes (ConfigXmlBytes) under name; true when accepted.
  bool RepositoryUpload(const QString& name, const QByteArray& configXml);
  // Uploads a firmware XML document as firmware of its type; true when accepted.
  bool RepositoryUploadFirmware(int firmwareType, const QString& name,
                                const QByteArray& firmwareXml);
  // Deletes the configuration FileName; true when the repository deleted it.
  bool CloudDelete(const QString& FileName);

  // A configuration of the repository as the parameter lines a write sends, read as a
  // configuration file is: imported as Import does it in Replace mode for the selected
  // device type (catalogue order, the last value of a name wins); *description receives
  // its description when given. False after the fetch's message, or after "Error in line: "
  // when a line does not encode; an empty configuration is no error.
  bool GetConfigLines(const QString& name, QStringList& lines, QString* description = nullptr);
  // A configuration of the repository imported into the grid as Import does it (the
  // grid's device type and write mode). False when the fetch failed or nothing was taken.
  bool ImportConfig(const QString& name, ConfigGrid& grid);
  // A firmware of the repository decoded into image (at most limit bytes). A fetch or
  // decoding failure shows "Can not read firmware!" (after the fetch's own message).
  bool GetFirmware(int firmwareType, const QString& name, int limit, FirmwareImage& image);
  // The grid uploaded as configuration XML.
  bool UploadConfig(const QString& name, const ConfigGrid& grid);

  // True when the last request was ended by Terminate (it showed nothing).
  bool Cancelled() const { return cancelled_; }

 private:
  struct Answer {
    int status = 0;  // HTTP status; 0 for a transport failure, a time-out or Terminate
    QByteArray body;
    QString failure;  // why there is no answer, or which status came, for the operator
  };

  Answer Send(RepositoryService service, RepositoryTarget target, const QString& name,
              const QByteArray* body = nullptr);
  bool Upload(RepositoryTarget target, const QString& name, const QByteArray& document);
  // Status 200 and an XML body into doc; otherwise the failure's message and false.
  bool Load(const Answer& answer, QDomDocument& doc);
  // True after "Repository error: " when doc is a result with a non-zero errcode.
  bool Refused(const QDomDocument& doc);
  void ShowRefusal(int errcode, const QString& msg);
  // The errcode of an upload or delete answer (-1 without a result element) and its msg.
  bool ReadResult(const Answer& answer, int& errcode, QString& msg);

  Shell& shell_;
  const Clock& clock_;
  bool cancelled_ = false;
};

}  // namespace ravok
