#include "trawler/builtin.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>

#include "platform/signals.h"
#include "pullpage/transfer.h"
#include "trawler/state.h"

namespace trawler {
namespace {

// What every session of the process shares. Never torn down: sessions of
// threads that end late may still use it at exit.
struct Shared {
    bool started = false;
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];
};

void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
}

void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[data].unlock();
}

Shared& TheShared() {
    static Shared* const shared = [] {
        auto* s = new Shared;
        s->started = pullpage::StartTransferLibrary();
        if (!s->started) return s;
        s->share = curl_share_init();
        if (!s->share) return s;
        curl_share_setopt(s->share, CURLSHOPT_LOCKFUNC, Lock);
        curl_share_setopt(s->share, CURLSHOPT_UNLOCKFUNC, Unlock);
        curl_share_setopt(s->share, CURLSHOPT_USERDATA, s);
        for (curl_lock_data data :
             {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_CONNECT})
            curl_share_setopt(s->share, CURLSHOPT_SHARE, data);
        return s;
    }();
    return *shared;
}

// Each abort starts a new generation; a transfer ends when the generation
// it started in is over. An ending signal ends it too, as it stops a
// fetcher program, so that the orderly end does not wait for the server.
std::atomic<unsigned> gGeneration{0};
thread_local unsigned tStartedIn = 0;

bool Aborted() {
    return gGeneration.load(std::memory_order_relaxed) != tStartedIn ||
           platform::PendingSignal() != 0;
}

pullpage::Session* ThreadSession(const BuiltinLimits& limits) {
    thread_local pullpage::SessionHandle session = [&limits] {
        pullpage::SessionSettings settings;
        settings.userAgent = BuiltinUserAgent();
        settings.share = TheShared().share;
        settings.stop = Aborted;
        settings.idleSeconds = limits.idleSeconds;
        settings.retries = limits.retries;
        settings.maxSize = limits.maxSize;
        return pullpage::OpenSession(std::move(settings));
    }();
    return session.get();
}

}  // namespace

std::string BuiltinUserAgent() {
    // A product token holds no blanks: the words after the number go into
    // the comment.
    const std::string version = kVersion;
    const size_t blank = version.find(' ');
    if (blank == std::string::npos) return "trawler/" + version;
    return "trawler/" + version.substr(0, blank) + " (" + version.substr(blank + 1) + ")";
}

pullpage::TransferReport FetchInProcess(const std::string& url, const std::string& file,
                                        const std::function<void(std::string_view line)>& onLine,
                                        const pullpage::Conditions& conditions,
                                        const BuiltinLimits& limits) {
    tStartedIn = gGeneration.load(std::memory_order_relaxed);
    pullpage::Session* session = TheShared().started ? ThreadSession(limits) : nullptr;
    if (!session) {
        onLine("pullpage: " + url + ": cannot start");
        pullpage::TransferReport report;
        report.code = CURLE_FAILED_INIT;
        return report;
    }
    return pullpage::Transfer(*session, url, file, onLine, conditions);
}

void AbortBuiltinFetches() { gGeneration.fetch_add(1, std::memory_order_relaxed); }

}  // namespace trawler
