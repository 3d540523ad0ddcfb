// HTTPS for end-to-end tests: certificate authorities and server
// certificates made at test time with the openssl command, and a TLS
// server on 127.0.0.1 that serves a folder.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

struct CertFiles {
    std::string cert;  // PEM
    std::string key;   // PEM, unencrypted
};

// A certificate authority in `folder` (made there on construction) that
// signs server certificates.
class TestAuthority {
  public:
    TestAuthority(const std::string& folder, const std::string& name);
    const std::string& CertFile() const { return ca_.cert; }  // to trust it
    // A server certificate for `subjectAltName` (e.g. "IP:127.0.0.1").
    CertFiles Issue(const std::string& name, const std::string& subjectAltName) const;

  private:
    std::string folder_;
    CertFiles ca_;
};

class TlsServer {
  public:
    // Serves the files below `root` with `cert`; stopped by the destructor.
    TlsServer(const std::string& root, const CertFiles& cert);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    int Port() const { return port_; }
    std::string HostPort() const;  // "127.0.0.1:<port>"

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// The files below `root` served over https three times: with a certificate
// that `authority` signed for 127.0.0.1, and with the two ways of being
// wrong: signed by another authority, or made out for another host.
struct HttpsSites {
    HttpsSites(const std::string& certFolder, const std::string& root);
    TestAuthority authority;
    TestAuthority stranger;
    TlsServer good;
    TlsServer foreign;
    TlsServer misnamed;
};

}  // namespace testsupport
