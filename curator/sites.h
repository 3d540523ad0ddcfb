// The site dialogs: the browser that shows one configured site at a time
// (step, change, delete), the change dialog with the exclusion list, and
// the add-a-site dialog. All of them work on the site buffer they are
// handed, the session's current site: what one dialog leaves in it, the
// next one starts from. Each gives the end of the session when one came
// (a signal, the end of keyboard input, a site file that failed), nothing
// when it returns to its menu.
#pragma once

#include <optional>

#include "common/siteconfig.h"
#include "curator/state.h"

namespace curator {

std::optional<End> BrowseSites(common::SiteConfig& buffer);
std::optional<End> ChangeSite(common::SiteConfig& buffer, int n);
std::optional<End> AddSite(common::SiteConfig& buffer);

}  // namespace curator
