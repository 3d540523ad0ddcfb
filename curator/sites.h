// The site dialogs: the browser that shows one configured site at a time
// (step, change, delete), the change dialog with the exclusion list, and
// the add-a-site dialog. All of them work on the run's current-site buffer.
#pragma once

namespace curator {

void BrowseSites();
void ChangeSite(int n);
void AddSite();

}  // namespace curator
