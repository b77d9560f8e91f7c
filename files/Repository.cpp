/*
 * Talks to the repository HTTP service for the client class. RepositoryUrl builds each request's
 * address with the user, password digest, device and type. Send performs one request, waiting
 * through WaitFor so Terminate or the time-out can end it, and records status, body and a failure
 * text. Load, Refused and ReadResult turn an answer into a parsed document or an errcode and show
 * each failure through the shell, and the public operations chain Send with these and with the XML
 * readers. Each Send sets cancelled_, which Load and GetFirmware read so they stay silent after
 * Terminate.
 */
#include "files/Repository.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

#include "core/Shell.h"
#include "core/Wait.h"
#include "files/FirmwareXml.h"
#include "files/XmlWalk.h"

namespace ravok {
namespace {

const char* ServicePath(RepositoryService service, RepositoryTarget target) {
  switch (service) {
    case RepositoryService::List:
      return target.IsFirmware() ? "/services/firm_list.aspx" : "/services/config_list.aspx";
    case RepositoryService::Get:
      return target.IsFirmware() ? "/services/firm_get.aspx" : "/services/config_get.aspx";
    case RepositoryService::Upload:
      return target.IsFirmware() ? "/services/firm_upload.aspx" : "/services/config_upload.aspx";
    // Only List, Get and Upload tell firmware from configurations; Delete always uses the
    // configuration path.
    case RepositoryService::Delete:
      return "/services/config_del.aspx";
  }
  return "";
}

QByteArray Encoded(const QString& value) {
  // Every byte outside the unreserved set is percent-encoded, so a name such as "a&b" is sent as
  // "a%26b".
  return QUrl::toPercentEncoding(value);
}

}  // namespace

QString RepositoryPasswordDigest(const QString& password) {
  // UTF-8 for every character: ASCII passwords digest as their plain bytes, others the
  // same way on every machine whatever its code page.
  const QByteArray digest =
      QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex().toUpper();
  return QString::fromLatin1(digest);
}

QUrl RepositoryUrl(const RepositoryAccess& access, RepositoryService service,
                   RepositoryTarget target, const QString& name) {
  QString host = access.address.trimmed();
  // An address holding a colon is taken as IPv6 and bracketed, so "::1" becomes "[::1]" and its
  // colons are not read as the port separator.
  if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
    host = QLatin1Char('[') + host + QLatin1Char(']');
  // Address and port go in as UTF-8 without encoding; only the user and the name are
  // percent-encoded, and the digest and the numbers need none.
  QByteArray url = "http://" + host.toUtf8() + ':' + access.port.trimmed().toUtf8() +
                   ServicePath(service, target) + "?u=" + Encoded(access.user) +
                   "&p=" + RepositoryPasswordDigest(access.password).toLatin1() +
                   "&device=" + QByteArray::number(access.deviceType) +
                   "&type=" + QByteArray::number(target.TypeNumber());
  // The list request names no entry.
  if (service != RepositoryService::List) url += "&name=" + Encoded(name);
  // StrictMode makes a malformed address or port give an invalid URL, which Send refuses.
  return QUrl::fromEncoded(url, QUrl::StrictMode);
}

QString WithXmlExtension(const QString& name) {
  return QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".xml") : name;
}

RepositoryClient::Answer RepositoryClient::Send(RepositoryService service, RepositoryTarget target,
                                                const QString& name, const QByteArray* body) {
  // Each request clears both the cancelled mark and the shell's terminate flag, so a Terminate
  // from an earlier operation does not end this one.
  cancelled_ = false;
  shell_.TerminateFlag = false;
  Answer answer;
  const QUrl url = RepositoryUrl(access, service, target, name);
  const QString where = access.address + QLatin1Char(':') + access.port;
  // A URL without a usable port (port() -1 or 0) is refused like an invalid one, before any
  // request is made.
  if (!url.isValid() || url.port() <= 0) {
    answer.failure = QStringLiteral("invalid repository address ") + where;
    return answer;
  }

  QNetworkRequest request(url);
  request.setRawHeader("Accept", kRepositoryAccept.toLatin1());
  request.setHeader(QNetworkRequest::UserAgentHeader, kRepositoryUserAgent);
  // A redirect is an answer other than 200, as the service itself gave it.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  if (service == RepositoryService::Upload || service == RepositoryService::Delete)
    request.setHeader(QNetworkRequest::ContentTypeHeader, kRepositoryContentType);

  // One manager per request: nothing is kept between requests and the connection closes
  // with it.
  QNetworkAccessManager network;
  // NoProxy sends the request straight to the address, whatever proxy the system sets.
  network.setProxy(QNetworkProxy::NoProxy);
  // The reply is freed on every return, and because it is declared after network it is destroyed
  // before its manager.
  std::unique_ptr<QNetworkReply> reply(body ? network.post(request, *body) : network.get(request));
  bool tooLarge = false;
  WaitOptions options;
  options.watchTerminate = true;
  const WaitEnd end = WaitFor(
      shell_, clock_, kRepositoryTimeout,
      [&] {
        // Nothing reads the reply during the wait, so bytesAvailable is the body received so far.
        tooLarge = reply->bytesAvailable() > kMaxRepositoryAnswerBytes;
        return reply->isFinished() || tooLarge;
      },
      options);
  if (end != WaitEnd::Done || tooLarge) {
    reply->abort();
    // Only Terminate marks the request cancelled; a time-out or a too-large answer is shown by
    // Load like any other failure.
    cancelled_ = end == WaitEnd::Terminated;
    answer.failure = tooLarge ? QStringLiteral("the answer of %1 is too large").arg(where)
                              : QStringLiteral("no answer from %1 in time").arg(where);
    return answer;
  }
  // A reply cut short (connection lost mid-body) is a transport failure even after a 200.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // A cut-short reply leaves status at 0 in the answer, so Load treats it as a failure and shows
  // the network's error text.
  const bool cutShort = reply->error() != QNetworkReply::NoError && status == 200;
  if (!cutShort) {
    answer.status = status;
    answer.body = reply->readAll();
  }
  // One failure text is kept, in this order: a refused connection, then no status or a cut-short
  // reply (the network's own error text), then any status other than 200.
  if (reply->error() == QNetworkReply::ConnectionRefusedError)
    answer.failure = QStringLiteral("connection refused on ") + where;
  else if (status == 0 || cutShort)
    answer.failure = QStringLiteral("%1: %2").arg(where, reply->errorString());
  else if (status != 200)
    answer.failure = QStringLiteral("HTTP status %1 from %2").arg(status).arg(where);
  return answer;
}

bool RepositoryClient::Load(const Answer& answer, QDomDocument& doc) {
  // After Terminate nothing is shown; Cancelled() tells the caller why.
  if (cancelled_) return false;
  if (answer.status != 200) {
    shell_.ShowError(kMsgCannotConnectRepository);
    if (!answer.failure.isEmpty()) shell_.ShowReason(answer.failure);
    return false;
  }
  QString error;
  if (ParseXml(answer.body, doc, &error)) return true;
  shell_.ShowError(error);
  return false;
}

bool RepositoryClient::ReadResult(const Answer& answer, int& errcode, QString& msg) {
  QDomDocument doc;
  if (!Load(answer, doc)) return false;
  // -1 marks an answer without a result element; when several results are visited, the last one's
  // errcode and msg are kept.
  errcode = -1;
  bool found = false;
  ForEachSection(doc, QStringLiteral("result"), [&](const QDomElement& result) {
    found = true;
    errcode = AttributeInt(result, QStringLiteral("errcode"));
    msg = result.attribute(QStringLiteral("msg"));
  });
  // A well-formed answer without any result element shows "Can not get answer".
  if (!found) {
    shell_.ShowError(kMsgCannotGetAnswer);
    return false;
  }
  return true;
}

bool RepositoryClient::FetchList(RepositoryTarget target, QDomDocument& list) {
  // Refused runs only on a parsed list, so a connection failure shows one message, not two.
  return Load(Send(RepositoryService::List, target, {}), list) && !Refused(list);
}

bool RepositoryClient::Refused(const QDomDocument& doc) {
  // errcode starts at 0, so a document without a result element, or one whose errcode is missing
  // or unreadable (AttributeInt gives 0), is not a refusal.
  int errcode = 0;
  QString msg;
  ForEachSection(doc, QStringLiteral("result"), [&](const QDomElement& result) {
    errcode = AttributeInt(result, QStringLiteral("errcode"));
    msg = result.attribute(QStringLiteral("msg"));
  });
  if (errcode == 0) return false;
  ShowRefusal(errcode, msg);
  return true;
}

void RepositoryClient::ShowRefusal(int errcode, const QString& msg) {
  shell_.ShowError(kMsgRepositoryError + msg + QStringLiteral(" (") + QString::number(errcode) +
                   QLatin1Char(')'));
}

bool RepositoryClient::RepositoryList(RepositoryTarget target, bool readOnlyFlag, bool configFlag,
                                      RepositoryChooser& chooser, QString& name) {
  QDomDocument list;
  // The chooser runs only when the list was fetched and not refused.
  if (!FetchList(target, list)) return false;
  return chooser.Choose(list, readOnlyFlag, configFlag, name);
}

bool RepositoryClient::RepositoryGet(RepositoryTarget target, const QString& name,
                                     QDomDocument& doc, QByteArray* bytes) {
  const Answer answer = Send(RepositoryService::Get, target, name);
  if (!Load(answer, doc) || Refused(doc)) return false;
  // bytes is written only on success and holds the body exactly as received.
  if (bytes) *bytes = answer.body;
  return true;
}

bool RepositoryClient::Upload(RepositoryTarget target, const QString& name,
                              const QByteArray& document) {
  int errcode = -1;
  QString msg;
  if (!ReadResult(Send(RepositoryService::Upload, target, name, &document), errcode, msg))
    return false;
  // Any errcode but 0 is a refusal, a negative one too.
  if (errcode == 0) return true;
  ShowRefusal(errcode, msg);
  return false;
}

bool RepositoryClient::RepositoryUpload(const QString& name, const QByteArray& configXml) {
  return Upload(RepositoryTarget::Configurations(), name, configXml);
}

bool RepositoryClient::RepositoryUploadFirmware(int firmwareType, const QString& name,
                                                const QByteArray& firmwareXml) {
  return Upload(RepositoryTarget::Firmware(firmwareType), name, firmwareXml);
}

bool RepositoryClient::CloudDelete(const QString& FileName) {
  int errcode = -1;
  QString msg;
  if (!ReadResult(Send(RepositoryService::Delete, RepositoryTarget::Configurations(), FileName),
                  errcode, msg))
    return false;
  // A delete failure shows errcode and msg in its own message rather than through ShowRefusal.
  if (errcode == 0) return true;
  shell_.ShowError(kMsgCannotRemoveData + QString::number(errcode) + QStringLiteral(" msg:") + msg +
                   QLatin1Char(')'));
  return false;
}

bool RepositoryClient::GetConfigLines(const QString& name, QStringList& lines,
                                      QString* description) {
  QDomDocument doc;
  // lines is cleared first, so every false return leaves it empty.
  lines.clear();
  if (!RepositoryGet(RepositoryTarget::Configurations(), name, doc)) return false;
  QStringList documentLines;
  // This first read only finds out whether the document holds any line for the device type and
  // fills *description; the lines returned come from the import below.
  ReadConfigXml(doc, access.deviceType, documentLines, description);
  if (documentLines.isEmpty()) return true;  // an empty configuration
  ConfigGrid grid;
  grid.deviceType = access.deviceType;
  // Replace keeps no grid rows, and the fresh grid has none anyway; the import sorts by catalogue
  // position and a repeated name keeps its last value.
  grid.writeMode = WriteMode::Replace;
  if (ImportConfigXml(shell_, doc, grid) == 0) return false;
  lines = grid.Lines();
  return true;
}

bool RepositoryClient::ImportConfig(const QString& name, ConfigGrid& grid) {
  QDomDocument doc;
  return RepositoryGet(RepositoryTarget::Configurations(), name, doc) &&
         ImportConfigXml(shell_, doc, grid) == 1;
}

bool RepositoryClient::GetFirmware(int firmwareType, const QString& name, int limit,
                                   FirmwareImage& image) {
  QDomDocument doc;
  if (!RepositoryGet(RepositoryTarget::Firmware(firmwareType), name, doc)) {
    // After Terminate the read message is not shown either; otherwise it follows the fetch's own
    // message.
    if (!cancelled_) shell_.ShowError(kMsgCannotReadFirmware);
    return false;
  }
  return LoadFirmwareDocument(shell_, doc, access.deviceType, firmwareType, limit, image);
}

bool RepositoryClient::UploadConfig(const QString& name, const ConfigGrid& grid) {
  // The bytes come from ConfigXmlBytes, not from a DOM, so attributes reach the repository in
  // their fixed order.
  return RepositoryUpload(name, ConfigXmlBytes(grid));
}

}  // namespace ravok
