#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <map>
#include <string>

#include "support/EventLoopWait.h"
#include "web/WebUsers.h"

// HTTP as the web page's tests speak it: one request as raw bytes on a connection of its own.
namespace kvortel::testing {

struct Response {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool closed = false;  // the server hung up within closeWaitMs of answering

  std::string Header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string("(none)") : found->second;
  }
};

inline bool Whole(const QByteArray& bytes) {
  const int end = bytes.indexOf("\r\n\r\n");
  if (end < 0) return false;
  const QByteArray head = bytes.left(end).toLower();
  const int length = head.indexOf("\r\ncontent-length:");
  if (length < 0) return true;
  const int lineEnd = head.indexOf("\r\n", length + 2);
  const int size =
      head.mid(length + 17, lineEnd < 0 ? -1 : lineEnd - length - 17).trimmed().toInt();
  return bytes.size() >= end + 4 + size;
}

inline Response Parse(const QByteArray& bytes) {
  Response response;
  const int end = bytes.indexOf("\r\n\r\n");
  if (end < 0) return response;
  const QList<QByteArray> lines = bytes.left(end).split('\n');
  response.status = lines.front().split(' ').value(1).toInt();
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const int colon = lines[i].indexOf(':');
    response.headers.emplace(lines[i].left(colon).trimmed().toLower().toStdString(),
                             lines[i].mid(colon + 1).trimmed().toStdString());
  }
  response.body = bytes.mid(end + 4).toStdString();
  return response;
}

// One request as raw bytes on a connection of its own, read back until the answer is whole; over
// TLS when a CA to trust is given.
inline Response Exchange(quint16 port, const QByteArray& request, int closeWaitMs = 0,
                         const std::string& ca = {}) {
  QSslSocket socket;
  if (ca.empty()) {
    socket.connectToHost(QHostAddress::LocalHost, port);
  } else {
    QSslConfiguration tls = socket.sslConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(ca)));
    socket.setSslConfiguration(tls);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
  }
  socket.write(request);
  QByteArray answer;
  SpinUntil([&] {
    answer += socket.readAll();
    return Whole(answer) || socket.state() == QAbstractSocket::UnconnectedState;
  });
  Response response = Parse(answer);
  response.closed =
      SpinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, closeWaitMs);
  return response;
}

inline QByteArray Request(quint16 port, const QByteArray& method, const QByteArray& path,
                          const QByteArray& body = {}, const QByteArray& extra = {}) {
  QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:";
  request += QByteArray::number(port) + "\r\n" + extra;
  if (method == "POST") {
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ";
    request += QByteArray::number(body.size()) + "\r\n";
  }
  return request + "\r\n" + body;
}

// anna is an operator, bob a viewer; their hashes are made once, they take a while.
inline const WebUsers& Users() {
  static const WebUsers users = [] {
    WebUsers made;
    made.Set("anna", WebRole::kOperator, "correct horse");
    made.Set("bob", WebRole::kViewer, "battery staple");
    return made;
  }();
  return users;
}

// The session cookie ("kvortel=...") of a sign-in, empty when refused.
inline QByteArray SignIn(quint16 port, const QByteArray& form) {
  const Response response = Exchange(port, Request(port, "POST", "/login", form));
  const std::string cookie = response.Header("set-cookie");
  if (response.status != 303 || cookie == "(none)") return {};
  return QByteArray::fromStdString(cookie.substr(0, cookie.find(';')));
}

}  // namespace kvortel::testing
