// The site dialogs: the browser that shows one configured site at a time
// (step, change, delete), the change dialog with the exclusion list, and
// the add-a-site dialog. All of them work on the site buffer they are
// handed, the session's current site: what one dialog leaves in it, the
// next one starts from.
#pragma once

#include "common/siteconfig.h"

namespace curator {

void BrowseSites(common::SiteConfig& buffer);
void ChangeSite(common::SiteConfig& buffer, int n);
void AddSite(common::SiteConfig& buffer);

}  // namespace curator
