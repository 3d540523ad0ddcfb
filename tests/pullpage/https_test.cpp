// The fetcher over https against a server whose certificate authority the
// test made: trusted only when named through the usual CA variables.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/httpd.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"
#include "tests/support/tls.h"

using namespace testsupport;

TEST(PullpageHttps, TrustsTheNamedAuthorityAndRefusesWrongCertificates) {
    TempDir dir;
    WriteFile(dir / "site/page.html", "over tls");
    HttpsSites https(dir / "certs", dir / "site");
    HttpServer plain(dir / "plain");
    const std::string good = "https://" + https.good.HostPort() + "/page.html";
    plain.Route("/to-tls", HttpResponse{302, "", {{"Location", good}}, 0});
    // The variables as the environment may already hold them are replaced
    // in every case.
    const std::vector<std::string> trust = {"CURL_CA_BUNDLE=",
                                            "SSL_CERT_FILE=" + https.authority.CertFile()};
    // Neither variable set: the system's authorities, which know nothing
    // of the test's.
    const std::vector<std::string> none = {"SSL_CERT_FILE=", "CURL_CA_BUNDLE="};

    struct Case {
        std::string url;
        std::vector<std::string> env;
        int exitCode;
        std::string errHas;
    } cases[] = {
        {good, trust, 0, ""},
        {good, {"SSL_CERT_FILE=", "CURL_CA_BUNDLE=" + https.authority.CertFile()}, 0, ""},
        // Another port is another server, https or not.
        {"http://" + plain.HostPort() + "/to-tls", trust, 103, "redirected to another server"},
        {good, none, 60, "certificate"},
        {"https://" + https.foreign.HostPort() + "/page.html", trust, 60, "certificate"},
        {"https://" + https.misnamed.HostPort() + "/page.html", trust, 60, "127.0.0.1"},
        {"https://" + https.good.HostPort() + "/missing.html", trust, 100, "404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " " + testing::PrintToString(c.env));
        TempDir out;
        const std::string file = out / "page.html";
        RunOptions options;
        options.env = c.env;
        RunResult r = RunProgram(ProgramPath("pullpage"), {"-o", file, c.url}, options);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(ReadFile(file), "over tls");
            EXPECT_EQ(r.out.rfind(c.url + " -> " + file + ": 200, 8 bytes, ", 0), 0u) << r.out;
            EXPECT_EQ(r.err, "");
            continue;
        }
        // Refused: one line naming the address and the reason, nothing
        // left behind.
        EXPECT_TRUE(std::filesystem::is_empty(out.Path()));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("pullpage: " + c.url + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    }
}
