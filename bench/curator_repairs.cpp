// Benchmark (not a test): the three repair passes of curator on a pair of
// 100,000 entries with a few per cent of damage, run in this process with
// the console kept in memory only.
//
//   curator_repairs_bench [entries] [folder]
//
// Damage: every 50th data record has an empty path; every 50th index entry
// (another set) names a path that no data record has; every 500th index
// entry points past the end; 2 % more data records stand behind the last
// indexed one without index entries (a robot run that ended before its
// index reached the disk). The correction of an out-of-range pointer
// waits for a key each time (the key wait polls every 10 ms), so those
// keys come from a pipe standing in for the keyboard.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/records.h"
#include "curator/database.h"
#include "curator/repairs.h"
#include "platform/console.h"

namespace {

using Clock = std::chrono::steady_clock;

void Put(std::ofstream& out, std::span<const unsigned char> bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

struct Damage {
    int empties = 0, wrongPaths = 0, badPointers = 0, unindexed = 0;
};

Damage BuildPair(const std::string& dat, const std::string& ndx, int n) {
    Damage d;
    std::ofstream datOut(dat, std::ios::binary | std::ios::trunc);
    std::ofstream ndxOut(ndx, std::ios::binary | std::ios::trunc);
    std::array<unsigned char, common::kDataRecordSize> db{};
    std::array<unsigned char, common::kIndexRecordSize> ib{};
    common::EncodeData(common::DataHeader(), db);
    Put(datOut, db);
    common::EncodeIndex(common::IndexHeader(), ib);
    Put(ndxOut, ib);
    int unindexed = n / 50;
    for (int i = 1; i <= n + unindexed; ++i) {
        std::string path =
            "/site/dir" + std::to_string(i % 97) + "/page" + std::to_string(i) + ".html";
        common::DataRecord r;
        r.server = "www.bench.example";
        r.path = (i <= n && i % 50 == 0) ? "" : path;
        r.year = 1996;
        db.fill(0);
        common::EncodeData(r, db);
        Put(datOut, db);
        if (i > n) {
            ++d.unindexed;
            continue;
        }
        if (i % 50 == 0) ++d.empties;
        common::IndexRecord x;
        x.path = path;
        x.DatPos = i;
        if (i % 50 == 25) {
            x.path = "/gone/" + std::to_string(i);
            ++d.wrongPaths;
        } else if (i % 500 == 7) {
            x.DatPos = n * 3 + i;
            ++d.badPointers;
        }
        ib.fill(0);
        common::EncodeIndex(x, ib);
        Put(ndxOut, ib);
    }
    return d;
}

template <typename F>
double Seconds(F&& f) {
    auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Report(const curator::DatabasePair& db, const char* what, double s) {
    std::printf("%-44s %8.3f s   data %7lld  index %7lld\n", what, s,
                static_cast<long long>(curator::DatCount(db)),
                static_cast<long long>(curator::NdxCount(db)));
}

}  // namespace

int main(int argc, char** argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::string dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
    std::string dat = dir + "/bench.dat", ndx = dir + "/bench.ndx";

    int keys[2];
    if (pipe(keys) != 0 || dup2(keys[0], STDIN_FILENO) < 0) return 1;
    con::InitForTest(80, 25);

    Damage d;
    double build = Seconds([&] { d = BuildPair(dat, ndx, n); });
    std::printf("entries %d: empty %d, wrong path %d, pointer past the end %d, unindexed data %d\n",
                n, d.empties, d.wrongPaths, d.badPointers, d.unindexed);
    std::printf("%-44s %8.3f s\n", "building the pair", build);

    curator::DatabasePair db;
    db.dataFileName = dat;
    db.indexFileName = ndx;
    if (!curator::OpenPair(db)) return 1;

    // One delete from a view on the fresh pair: the lookup tables are built
    // on the way.
    Report(db, "one entry deleted (tables built)", Seconds([&] { curator::DeleteEntry(db, 1); }));
    Report(db, "KillEmptyEntries", Seconds([&] { curator::KillEmptyEntries(db); }));

    std::string spaces(static_cast<size_t>(d.badPointers) * 2 + 16, ' ');
    if (write(keys[1], spaces.data(), spaces.size()) < 0) return 1;
    double bad = Seconds([&] { curator::DeleteBadEntries(db); });
    Report(db, "DeleteBadEntries", bad);
    std::printf("%-44s %8.3f s\n", "  of which key waits (10 ms polls, at least)",
                d.badPointers * 0.010);

    Report(db, "DeleteOwnerlessEntries", Seconds([&] { curator::DeleteOwnerlessEntries(db); }));
    curator::ClosePair(db);
    std::remove(dat.c_str());
    std::remove(ndx.c_str());
    return 0;
}
