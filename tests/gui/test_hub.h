#pragma once

// A small HTTPS server on 127.0.0.1 for the update-client tests, served by the event loop of
// the thread that made it (the client's blocking calls run that loop while they wait). Its
// certificates come from tests/data/tls (scripts/make-test-certs).

#include <map>

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace mobrik::test {

inline QString tls_fixture(const QString& name) {
  return QString(MOBRIK_TEST_DATA) + "/tls/" + name;
}

class TestHub : public QObject {
 public:
  struct Answer {
    int status = 200;
    QByteArray body;
    bool hang = false;  ///< read the request and never answer
    bool cut = false;   ///< send the headers and half the body, then fall silent
  };

  /// Serves with the certificate `cert` (a file of tests/data/tls).
  explicit TestHub(const QString& cert = "server.pem") {
    QSslConfiguration tls;
    tls.setLocalCertificate(QSslCertificate::fromPath(tls_fixture(cert)).value(0));
    QFile key(tls_fixture("server.key"));
    key.open(QIODevice::ReadOnly);
    tls.setPrivateKey(QSslKey(&key, QSsl::Rsa));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    _server.setSslConfiguration(tls);
    connect(&_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
      while (QTcpSocket* s = _server.nextPendingConnection()) _serve(s);
    });
    _server.listen(QHostAddress::LocalHost, 0);
  }

  QString url() const { return QString("https://127.0.0.1:%1").arg(_server.serverPort()); }

  std::map<QString, Answer> routes;  ///< by request path; others get 404
  QStringList paths;                 ///< every request's path, in order
  QStringList agents;                ///< every request's User-Agent, in order

 private:
  void _serve(QTcpSocket* socket) {
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
      QByteArray& buf = _pending[socket];
      buf += socket->readAll();
      const auto end = buf.indexOf("\r\n\r\n");
      if (end < 0) return;
      const QList<QByteArray> lines = buf.left(end).split('\n');
      const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
      const QString path = QString::fromUtf8(request.value(1));
      paths << path;
      QString agent;
      for (const QByteArray& line : lines)
        if (line.toLower().startsWith("user-agent:")) agent = QString(line.mid(11).trimmed());
      agents << agent;
      _pending.erase(socket);
      const auto it = routes.find(path);
      const Answer answer = it == routes.end() ? Answer{404, "not here"} : it->second;
      if (answer.hang) return;
      socket->write(QString("HTTP/1.1 %1 X\r\nContent-Length: %2\r\nConnection: close\r\n\r\n")
                        .arg(answer.status)
                        .arg(answer.body.size())
                        .toLatin1() +
                    (answer.cut ? answer.body.left(answer.body.size() / 2) : answer.body));
      if (!answer.cut) socket->disconnectFromHost();
    });
  }

  QSslServer _server;
  std::map<QTcpSocket*, QByteArray> _pending;
};

/// Accepts connections and never says a word, not even the TLS handshake.
class SilentServer {
 public:
  SilentServer() { _server.listen(QHostAddress::LocalHost, 0); }
  QString url() const { return QString("https://127.0.0.1:%1").arg(_server.serverPort()); }

 private:
  QTcpServer _server;  // pending connections stay queued, unanswered
};

}  // namespace mobrik::test
