#pragma once

// What the pings keep of a browser: whether its page's process still answers, and whether the
// network process under its navigation does, with the tries of a navigation that a network
// process's end took. Written by pings.cpp alone; the rest of the module reads it.

#include <glib.h>
#include <sys/types.h>

#include <string>

struct TessvarnBrowser;

namespace tessvarn_webkit {

// The page's process is asked to run an empty script every kPingEveryMs once a navigation has
// been asked for; a ping without an answer for kTessvarnUnresponsiveAfterMs makes the process
// unresponsive, as does the engine's own judgement.
struct PagePings {
    guint timer = 0;
    // When the ping timer last ran: the program's main loop may itself have been held (the
    // engine waits there for its processes, e.g. while one starts), and a ping whose answer
    // could not be taken meanwhile has not gone unanswered for that time.
    gint64 timerRanAt = 0;
    bool outstanding = false;
    gint64 sentAt = 0;
    bool overdue = false;
};

// While a navigation waits for its document, the network process is asked every kPingEveryMs
// for the (empty) cookies, which only it answers; one that has stopped (see
// kNetworkUnresponsiveAfterMs) is ended, and the navigation goes again on a fresh one once the
// engine has seen it go.
struct NetworkWatch {
    bool pingOutstanding = false;
    gint64 pingSentAt = 0;
    // The network processes' scheduled time (ScheduledNs) when the unanswered ping was last
    // looked at, and when.
    unsigned long long cpuSeen = 0;
    gint64 cpuSeenAt = 0;
    guint renavigateSource = 0;
    // How many times the navigation under way has gone again on a fresh network process.
    int renavigations = 0;
    // The network process that ran when the navigation under way was last sent, or that its
    // start found (0: none yet). A load that fails once that one has ended was taken by the
    // end, not by the page, and goes again however often that happens: the caller's deadline
    // for the page is what bounds it.
    pid_t atLoad = 0;
    // The engine's internal error that failed the load under way once it had gone again
    // kMostRenavigations times: it goes again only if its network process has gone.
    std::string internalError;
};

/// Asks the view's network process for the (empty, in-memory) cookies, which only it answers;
/// `then` gets the browser, kept alive until then, once it has answered, failed or been
/// cancelled.
void LookAtTheCookies(TessvarnBrowser* browser, void (*then)(TessvarnBrowser*));
/// A navigation has been asked for: its tries start again, and the network is looked at from
/// its start.
void NavigationAsked(TessvarnBrowser* browser);
/// The navigation's load has been handed to the engine, or has started: which network process
/// carries it.
void LoadSent(TessvarnBrowser* browser);
void LoadStarted(TessvarnBrowser* browser);
/// The page's process has ended: no ping to it is overdue.
void PageProcessGone(TessvarnBrowser* browser);

}  // namespace tessvarn_webkit
