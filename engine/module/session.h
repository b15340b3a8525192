#pragma once

// What a browser keeps of the session reads under way. Written by session.cpp alone; a clear
// of the view's data (load_state.cpp) waits for them.

struct TessvarnBrowser;

namespace tessvarn_webkit {

struct SessionReads {
    // Sessions whose cookies are being read: the view's data are emptied only once none is,
    // and whether a clear waits for that.
    int reading = 0;
    bool clearAfter = false;
};

/// Whether a clear of `browser`'s data must wait for the cookies of sessions asked for before:
/// then it is made once they have been read.
bool ClearWaitsForSessions(TessvarnBrowser* browser);

}  // namespace tessvarn_webkit
