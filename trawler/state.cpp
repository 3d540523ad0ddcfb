// The run's one configuration and its counters.
#include "trawler/state.h"

#include <cstdlib>
#include <optional>

namespace trawler {
namespace {

std::optional<RunConfig>& TheConfig() {
    static std::optional<RunConfig> config;
    return config;
}

}  // namespace

void Configure(RunConfig config) {
    // A second start-up in one process would change what the crawl and the
    // writer already work with.
    if (TheConfig().has_value()) std::abort();
    TheConfig().emplace(std::move(config));
}

const RunConfig& Config() {
    static const RunConfig unconfigured;
    return TheConfig().has_value() ? *TheConfig() : unconfigured;
}

RunCounters& Counters() {
    static RunCounters counters;
    return counters;
}

}  // namespace trawler
