// A repository that answers every request with one crafted HTTP answer (or never answers),
// for answer shapes the real service never gives: no result element, other errcodes, a
// body that is not XML or is cut short, a redirect, a host that accepts and stays silent.
// Runs on the test's main loop; keeps the raw requests it received.
#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

namespace ravok::test {

class CannedHttp {
 public:
  // answer: the raw bytes sent back once a whole request arrived; empty: never answer.
  explicit CannedHttp(QByteArray answer) : answer_(std::move(answer)) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(&server_);
        requests.append(QByteArray());
        const qsizetype index = requests.size() - 1;
        QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, index] {
          requests[index] += socket->readAll();
          if (!answer_.isEmpty() && Complete(requests[index])) {
            socket->write(answer_);
            socket->disconnectFromHost();
          }
        });
      }
    });
  }

  int Port() const { return server_.serverPort(); }

  // A 200 answer with this body.
  static QByteArray Ok(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }

  QList<QByteArray> requests;

 private:
  // Headers and as many body bytes as Content-Length says.
  static bool Complete(const QByteArray& request) {
    const qsizetype end = request.indexOf("\r\n\r\n");
    if (end < 0) return false;
    qsizetype length = 0;
    for (const QByteArray& line : request.left(end).split('\n'))
      if (line.toLower().startsWith("content-length:"))
        length = line.mid(15).trimmed().toLongLong();
    return request.size() >= end + 4 + length;
  }

  QByteArray answer_;
  QTcpServer server_;
};

}  // namespace ravok::test
