/*
 * Makes short-lived certificates by running the openssl program, and starts a Python HTTPS server
 * as a child process for each TlsServer. An authority writes its self-signed pair to a folder,
 * Issue signs further pairs with it, and TlsServer hands a pair's paths to the server script and
 * reads the port back from the script's output. HttpsSites depends on that order: authorities,
 * then certificates, then servers. A failed openssl run or server start throws.
 */
#include "tests/support/tls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/run.h"

namespace testsupport {

namespace {

constexpr char kOpenssl[] = "/usr/bin/openssl";
constexpr char kPython[] = "/usr/bin/python3";

void Openssl(const std::vector<std::string>& args) {
    RunResult r = RunProgram(kOpenssl, args);
    if (r.exitCode != 0) throw std::runtime_error("openssl failed: " + r.err);
}

// An elliptic-curve key is made in a few milliseconds.
const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TestAuthority::TestAuthority(const std::string& folder, const std::string& name)
    : folder_((std::filesystem::create_directories(folder), folder)),
      ca_{folder + "/" + name + ".pem", folder + "/" + name + ".key"} {
    Openssl(Join({"req", "-x509"},
                 Join(kNewKey, {"-keyout", ca_.key, "-out", ca_.cert, "-days", "2", "-subj",
                                "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE",
                                "-addext", "keyUsage=critical,keyCertSign,cRLSign"})));
}

// The files are named after `name` alone, so within one folder a repeated name, the authority's
// own included, overwrites the earlier pair.
CertFiles TestAuthority::Issue(const std::string& name, const std::string& subjectAltName) const {
    const std::string base = folder_ + "/" + name;
    CertFiles out{base + ".pem", base + ".key"};
    Openssl(Join({"req"}, Join(kNewKey, {"-keyout", out.key, "-out", base + ".csr", "-subj",
                                         "/CN=" + name})));
    WriteFile(base + ".ext", "subjectAltName=" + subjectAltName +
                                 "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    // The extensions are given at signing, from the .ext file, because the request made above does
    // not contain them.
    Openssl({"x509", "-req", "-in", base + ".csr", "-CA", ca_.cert, "-CAkey", ca_.key,
             "-CAcreateserial", "-out", out.cert, "-days", "2", "-extfile", base + ".ext"});
    return out;
}

TlsServer::TlsServer(const std::string& root, const CertFiles& cert) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("TlsServer: pipe");
    const std::string script = std::string(TEST_SOURCE_DIR) + "/tests/support/tls_server.py";
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("TlsServer: fork");
    if (pid_ == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(kPython, kPython, script.c_str(), cert.cert.c_str(), cert.key.c_str(), root.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // With this end left open, the read below would wait for ever if the child died before
    // printing its port.
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    if (!f || fscanf(f, "%d", &port_) != 1) {
        if (f) fclose(f);
        // No destructor runs for an object whose constructor throws, so the child is ended and
        // reaped here.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("TlsServer: the server did not start");
    }
    fclose(f);
}

TlsServer::~TlsServer() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

// Members are built in the order of their declaration, so both authorities exist before Issue is
// called; destruction runs backwards and stops the servers first.
HttpsSites::HttpsSites(const std::string& certFolder, const std::string& root)
    : authority(certFolder, "authority"),
      stranger(certFolder, "stranger"),
      good(root, authority.Issue("good", "IP:127.0.0.1")),
      foreign(root, stranger.Issue("foreign", "IP:127.0.0.1")),
      misnamed(root, authority.Issue("misnamed", "DNS:elsewhere.invalid")) {}

std::string TlsServer::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

}  // namespace testsupport
