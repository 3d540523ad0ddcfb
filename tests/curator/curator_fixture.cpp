/*
 * Turns short lists of paths into the exact bytes of database pairs and site files, and runs
 * curator on them in a temporary folder. The pair builders put a header record first, so entry
 * positions count from 1; tests use them both for the files they write and for the bytes they
 * expect afterwards. Curator is driven in one of two ways: under a pseudo-terminal, where keys and
 * screen texts alternate, or through pipes, where the keys are fixed beforehand and the whole
 * output comes back with the exit code.
 */
#include "tests/curator/curator_fixture.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>

namespace curatortest {

DataRecord Dat(const std::string& path, const std::string& server) {
    DataRecord r;
    r.server = server;
    r.path = path;
    // The directory part keeps its separator: "/a/b.html" splits into "/a/" and "b.html",
    // "/p1.html" into "/" and "p1.html". A path without a separator, such as an empty one, leaves
    // both parts at their defaults.
    size_t cut = path.find_last_of("/\\");
    if (cut != std::string::npos) {
        r.PathDir = path.substr(0, cut + 1);
        r.PathName = path.substr(cut + 1);
    }
    r.year = 1996;
    return r;
}

// The position is stored unchecked, so a test can build a broken pointer such as 0 or 99.
IndexRecord Ndx(const std::string& path, int32_t datPos) {
    IndexRecord r;
    r.path = path;
    r.DatPos = datPos;
    return r;
}

std::string DatFile(const std::vector<DataRecord>& entries) {
    std::string out;
    std::array<unsigned char, common::kDataRecordSize> buf{};
    common::EncodeData(common::DataHeader(), buf);
    out.append(reinterpret_cast<const char*>(buf.data()), buf.size());
    for (const DataRecord& r : entries) {
        // One buffer serves all entries; zeroing it keeps text of the previous entry out of bytes
        // the encoder may leave alone.
        buf.fill(0);
        common::EncodeData(r, buf);
        out.append(reinterpret_cast<const char*>(buf.data()), buf.size());
    }
    return out;
}

std::string NdxFile(const std::vector<IndexRecord>& entries) {
    std::string out;
    std::array<unsigned char, common::kIndexRecordSize> buf{};
    common::EncodeIndex(common::IndexHeader(), buf);
    out.append(reinterpret_cast<const char*>(buf.data()), buf.size());
    for (const IndexRecord& r : entries) {
        buf.fill(0);
        common::EncodeIndex(r, buf);
        out.append(reinterpret_cast<const char*>(buf.data()), buf.size());
    }
    return out;
}

std::vector<DataRecord> DatEntries(const std::vector<std::string>& paths) {
    std::vector<DataRecord> out;
    for (const std::string& p : paths) out.push_back(Dat(p));
    return out;
}

std::vector<IndexRecord> NdxEntries(const std::vector<std::string>& paths) {
    std::vector<IndexRecord> out;
    // Record 0 of the data file is the header, hence the i + 1: paths[0] belongs to position 1.
    for (size_t i = 0; i < paths.size(); ++i)
        out.push_back(Ndx(paths[i], static_cast<int32_t>(i + 1)));
    return out;
}

std::vector<std::string> Paths(int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back("/p" + std::to_string(i) + ".html");
    return out;
}

std::string SiteBytes(const common::SiteConfig& site) {
    std::array<unsigned char, common::kSiteRecordSize> buf{};
    common::EncodeSite(site, buf);
    return std::string(reinterpret_cast<const char*>(buf.data()), buf.size());
}

std::string SiteFile(const std::vector<common::SiteConfig>& sites) {
    std::string out;
    for (const auto& s : sites) out += SiteBytes(s);
    return out;
}

common::SiteConfig Site(const std::string& nickname, const std::string& server,
                        std::vector<std::string> exclusions) {
    common::SiteConfig s;
    s.nickname = nickname;
    s.server = server;
    s.RemPath = "/index.html";
    s.LocalPath = "/mirror/" + nickname;
    s.RecDepth = 3;
    s.MaxNrLinks = 200;
    s.MaxNrPics = 100;
    for (size_t i = 0; i < exclusions.size(); ++i) s.DoNotGet[i + 1] = exclusions[i];
    common::SetExclusionCount(s, static_cast<int>(exclusions.size()));
    return s;
}

Folder::Folder() {
    Write("Trawler.cfg", "PATH .\r\n");
    Write(common::kSiteFileName, "");
}

void Folder::Write(const std::string& name, const std::string& bytes) const {
    testsupport::WriteFile(dir_ / name, bytes);
}

std::string Folder::Read(const std::string& name) const {
    return testsupport::ReadFile(dir_ / name);
}

void Folder::WritePair(const std::string& base, const std::vector<DataRecord>& dat,
                       const std::vector<IndexRecord>& ndx) const {
    Write(base + ".dat", DatFile(dat));
    Write(base + ".ndx", NdxFile(ndx));
}

std::unique_ptr<testsupport::PtySession> StartCurator(const Folder& folder,
                                                      const std::vector<std::string>& args,
                                                      bool keysThroughPipe) {
    testsupport::PtyOptions options;
    options.cwd = folder.Path();
    options.keysThroughPipe = keysThroughPipe;
    return std::make_unique<testsupport::PtySession>(testsupport::ProgramPath("curator"), args,
                                                     options);
}

std::unique_ptr<testsupport::PtySession> StartInDatabaseMenu(const Folder& folder) {
    // These are EXPECTs because a gtest ASSERT cannot return from a function with a result. After
    // a missed screen the failure is recorded and the session is still handed back.
    auto s = StartCurator(folder);
    EXPECT_SCREEN(*s, "robot.ndx are in");
    s->SendKeys(" ");
    EXPECT_SCREEN(*s, "What would you like to do?");
    s->SendKeys("d");
    EXPECT_SCREEN(*s, "(c)reate a new one");
    return s;
}

Transcript RunPlain(const Folder& folder, const std::vector<std::string>& args,
                    const std::string& keys, long long fileSizeLimit) {
    int in[2], out[2];
    // Without pipes nothing runs, and the default exit code -1 comes back.
    if (pipe(in) != 0 || pipe(out) != 0) return {};
    std::string program = testsupport::ProgramPath("curator");
    std::vector<std::string> argvText = {program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into argvText, which must not change from here until execv.
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.Path().c_str()) != 0) _exit(127);
        if (fileSizeLimit > 0) {
            // The write then fails with EFBIG instead of raising SIGXFSZ.
            const rlimit limit{static_cast<rlim_t>(fileSizeLimit),
                               static_cast<rlim_t>(fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
            signal(SIGXFSZ, SIG_IGN);
        }
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(in[0]);
        // With the write end of its own input still open, the child would never see the end of its
        // input.
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    // The keys go in before any output is read, so they must fit into the pipe's buffer. Closing
    // the end afterwards is what ends the input.
    if (!keys.empty() && write(in[1], keys.data(), keys.size()) < 0) keys.size();
    close(in[1]);
    Transcript t;
    char buf[4096];
    // The output is drained before waitpid: a child blocked on a full pipe could not exit.
    for (ssize_t got; (got = read(out[0], buf, sizeof buf)) > 0;) t.text.append(buf, got);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is reported as 128 plus the signal's number, so signal 9 gives 137.
    t.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return t;
}

}  // namespace curatortest
