// The run's parts, made with it and torn down with it.
#include "trawler/state.h"

#include "trawler/builtin.h"
#include "trawler/dbaccess.h"
#include "trawler/fetcher.h"
#include "trawler/lookahead.h"
#include "trawler/update.h"

namespace trawler {

Run::Run(RunConfig frozen)
    : config(std::move(frozen)),
      database(std::make_unique<Database>(failedWrites, log)),
      validators(std::make_unique<ValidatorStore>()),
      builtin(config.builtinFetcher ? std::make_unique<BuiltinFetcher>(BuiltinLimits{
                                          config.timeoutSeconds, config.retries, config.maxSize})
                                    : nullptr) {}

Run::~Run() = default;

}  // namespace trawler
