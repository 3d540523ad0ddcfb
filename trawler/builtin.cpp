#include "trawler/builtin.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/signals.h"
#include "pullpage/transfer.h"
#include "trawler/state.h"

namespace trawler {
namespace {

void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<std::mutex*>(user)[data].lock();
}

void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<std::mutex*>(user)[data].unlock();
}

}  // namespace

// One thread's session, used by that thread alone.
struct BuiltinFetcher::Session {
    pullpage::SessionHandle handle;
    unsigned startedIn = 0;  // the abort generation its transfer started in
};

// What every session of the run shares.
struct BuiltinFetcher::Shared {
    bool started = false;
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];
    // Each abort starts a new generation; a transfer ends when the
    // generation it started in is over.
    std::atomic<unsigned> generation{0};
    std::mutex sessionsMutex;
    std::unordered_map<std::thread::id, std::unique_ptr<Session>> sessions;

    ~Shared() {
        // Every session leaves the share before the share goes.
        sessions.clear();
        if (share) curl_share_cleanup(share);
    }
};

BuiltinFetcher::BuiltinFetcher(const BuiltinLimits& limits)
    : limits_(limits), shared_(std::make_unique<Shared>()) {
    Shared& s = *shared_;
    s.started = pullpage::StartTransferLibrary();
    if (!s.started) return;
    s.share = curl_share_init();
    if (!s.share) return;
    curl_share_setopt(s.share, CURLSHOPT_LOCKFUNC, Lock);
    curl_share_setopt(s.share, CURLSHOPT_UNLOCKFUNC, Unlock);
    curl_share_setopt(s.share, CURLSHOPT_USERDATA, s.locks);
    for (curl_lock_data data :
         {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_CONNECT})
        curl_share_setopt(s.share, CURLSHOPT_SHARE, data);
}

BuiltinFetcher::~BuiltinFetcher() = default;

BuiltinFetcher::Session& BuiltinFetcher::ThreadSession() {
    Shared& s = *shared_;
    std::lock_guard<std::mutex> lock(s.sessionsMutex);
    std::unique_ptr<Session>& slot = s.sessions[std::this_thread::get_id()];
    if (slot) return *slot;
    slot = std::make_unique<Session>();
    pullpage::SessionSettings settings;
    settings.userAgent = BuiltinUserAgent();
    settings.share = s.share;
    // An ending signal ends a transfer too, as it stops a fetcher
    // program, so that the orderly end does not wait for the server.
    settings.stop = [&s, session = slot.get()] {
        return s.generation.load(std::memory_order_relaxed) != session->startedIn ||
               platform::PendingSignal() != 0;
    };
    settings.idleSeconds = limits_.idleSeconds;
    settings.retries = limits_.retries;
    settings.maxSize = limits_.maxSize;
    slot->handle = pullpage::OpenSession(std::move(settings));
    return *slot;
}

std::string BuiltinUserAgent() {
    // A product token holds no blanks: the words after the number go into
    // the comment.
    const std::string version = kVersion;
    const size_t blank = version.find(' ');
    if (blank == std::string::npos) return "trawler/" + version;
    return "trawler/" + version.substr(0, blank) + " (" + version.substr(blank + 1) + ")";
}

pullpage::TransferReport BuiltinFetcher::Fetch(
    const std::string& url, const std::string& file,
    const std::function<void(std::string_view line)>& onLine,
    const pullpage::Conditions& conditions) {
    Session* session = shared_->started ? &ThreadSession() : nullptr;
    if (!session || !session->handle) {
        onLine("pullpage: " + url + ": cannot start");
        pullpage::TransferReport report;
        report.code = CURLE_FAILED_INIT;
        return report;
    }
    session->startedIn = shared_->generation.load(std::memory_order_relaxed);
    return pullpage::Transfer(*session->handle, url, file, onLine, conditions);
}

void BuiltinFetcher::AbortAll() { shared_->generation.fetch_add(1, std::memory_order_relaxed); }

}  // namespace trawler
