// TestCertificates: a certificate authority and server certificates made at
// test time, for TLS tests on loopback.
//
// TestPki() makes them once per process (EC P-256 keys, SHA-256 signatures)
// on its first call, which is thread-safe, and writes every one as PEM into a
// private temporary directory that is removed when the process exits. The
// returned objects live until then; callers never free or change them.
//
// Trusting the CA: point SSL_CERT_FILE at CaFile() (or load it into a client
// context). Every server certificate is a leaf (CA:FALSE, serverAuth) whose
// only fault is the one its name says:
//   valid       signed by the CA, now within its validity, subjectAltName
//               IP:127.0.0.1 and DNS:localhost;
//   expired     as valid, but its validity ended a day ago;
//   otherName   signed by the CA, valid, but for DNS:other.example only;
//   selfSigned  as valid, but signed by its own key, not by the CA.
#ifndef FERRET_TESTS_SUPPORT_TESTCERTIFICATES_H_
#define FERRET_TESTS_SUPPORT_TESTCERTIFICATES_H_

#include <string>

// One certificate and its private key, in memory and in files (servers such
// as nginx read files).
struct TestCertificate {
  std::string name;             // "valid", "expired", ...: for messages
  std::string certificatePem;   // "-----BEGIN CERTIFICATE-----..."
  std::string keyPem;           // "-----BEGIN PRIVATE KEY-----..." (PKCS#8)
  std::string certificateFile;  // absolute path of a file holding certificatePem
  std::string keyFile;          // absolute path of a file holding keyPem (mode 0600)
};

struct TestPkiSet {
  TestCertificate ca;  // self-signed, CA:TRUE; its certificateFile is the trust file
  TestCertificate valid;
  TestCertificate expired;
  TestCertificate otherName;
  TestCertificate selfSigned;

  // The PEM file holding just the CA certificate: the value for SSL_CERT_FILE.
  const std::string& CaFile() const { return ca.certificateFile; }
};

// The process's set, made on first use. Ends the process if OpenSSL or the
// file system fails, since no TLS test could run without it.
const TestPkiSet& TestPki();

#endif  // FERRET_TESTS_SUPPORT_TESTCERTIFICATES_H_
