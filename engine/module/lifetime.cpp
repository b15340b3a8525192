// The browsers that live, the references that keep a browser until its last answer has come,
// and what the program is told of a browser from the main loop.

#include <webkit2/webkit2.h>

#include <vector>

#include "engine/module/browser.h"
#include "engine/module/webkit_module_abi.h"

namespace tessvarn_webkit {

int g_liveBrowsers = 0;

std::vector<TessvarnBrowser*>& LiveBrowsers() {
    static auto* const live = new std::vector<TessvarnBrowser*>;
    return *live;
}

void Release(TessvarnBrowser* browser) {
    if (--browser->references == 0) delete browser;
}

bool Responsive(TessvarnBrowser* browser) {
    if (!browser || !browser->alive) return true;
    return !browser->pings.overdue && webkit_web_view_get_is_web_process_responsive(browser->view);
}

// Tells the program what has changed, from the main loop of its own accord: the state may
// change inside a call into the module (ending a page), where no event may be raised.
void ReportSoon(TessvarnBrowser* browser) {
    if (!browser->alive || browser->reportSource) return;
    ++browser->references;
    browser->reportSource = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* browser = static_cast<TessvarnBrowser*>(data);
            browser->reportSource = 0;
            if (browser->alive) {
                const TessvarnBrowserEvents& events = browser->events;
                if (browser->loadFailedToReport) {
                    browser->loadFailedToReport = false;
                    if (events.loadFailed) events.loadFailed(events.context);
                }
                if (browser->alive && browser->pageEndedToReport) {
                    browser->pageEndedToReport = false;
                    if (events.pageEnded) events.pageEnded(events.context);
                }
                const bool responsive = Responsive(browser);
                if (browser->alive && responsive != browser->reportedResponsive) {
                    browser->reportedResponsive = responsive;
                    if (events.responsivenessChanged)
                        events.responsivenessChanged(events.context, responsive);
                }
            }
            Release(browser);
            return G_SOURCE_REMOVE;
        },
        browser);
}

}  // namespace tessvarn_webkit
