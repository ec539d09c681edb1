/*
 * Reports two troubles with a PEM certificate, a key that does not fit it and an expiry date past
 * or near, as plain sentences. The pair is read with OpenSSL and the date with Qt, so neither
 * function needs the other to have run. A file that cannot be read or parsed also yields an empty
 * string, so empty alone does not prove a usable pair.
 */
#include "web/WebCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QFile>
#include <QSslCertificate>
#include <cstdio>
#include <memory>

namespace kvortel {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The e flag closes the handle on exec, so a child program does not inherit the open key file.
File Open(const std::string& name) {
  return File(std::fopen(name.c_str(), "re"));
}

}  // namespace

std::string CertificateProblem(const std::string& certFile, const std::string& keyFile) {
  const File certificateFile = Open(certFile);
  const File privateKeyFile = Open(keyFile);
  if (!certificateFile || !privateKeyFile) return {};  // told by the loading itself
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(
      PEM_read_X509(certificateFile.get(), nullptr, nullptr, nullptr), &X509_free);
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_PrivateKey(privateKeyFile.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  if (!certificate || !key) return {};
  if (X509_check_private_key(certificate.get(), key.get()) == 1) return {};
  std::string text = "Web: the key in ";
  text += keyFile;
  text += " is not the key of the certificate in ";
  text += certFile;
  text += ": every TLS handshake would fail";
  return text;
}

std::string CertificateExpiry(const std::string& certFile, const QDateTime& now) {
  const QList<QSslCertificate> chain = QSslCertificate::fromPath(QString::fromLocal8Bit(certFile));
  if (chain.isEmpty()) return {};
  // The first certificate in the file is the one dated; later ones are not looked at.
  const QDateTime expiry = chain.first().expiryDate();
  const std::string date = expiry.toUTC().toString(Qt::ISODate).toStdString();
  if (now >= expiry) {
    return "Web: the certificate in " + certFile + " expired on " + date +
           ": browsers refuse the page until it is renewed";
  }
  // daysTo counts calendar days, not spans of 24 hours: from 1 March 00:00 to 31 March 23:59 is 30
  // and still warns.
  if (now.daysTo(expiry) <= 30) {
    return "Web: the certificate in " + certFile + " expires on " + date + ": renew it";
  }
  return {};
}

}  // namespace kvortel
