#pragma once

#include <QDateTime>
#include <string>

namespace kvortel {

// Checks of the page's TLS certificate (PEM files, as [Web] names them).

// Why the pair cannot be served: the key is not the certificate's (every handshake would fail);
// empty when it can.
std::string CertificateProblem(const std::string& certFile, const std::string& keyFile);

// What the journal should say of the certificate's expiry at `now`: an error once it has expired
// (browsers refuse the page), a warning within 30 days of it; empty otherwise.
std::string CertificateExpiry(const std::string& certFile, const QDateTime& now);

}  // namespace kvortel
