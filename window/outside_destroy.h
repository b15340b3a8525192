#pragma once

#include <functional>

class wxTopLevelWindow;

namespace window {

/// When another program destroys `frame`'s window on the display (as `xdotool windowclose`
/// does), nothing of it can be closed in order any more: the toolkit would go on to draw into
/// and take down a window that is gone. Then `end` runs (to stop what the program started),
/// a message says what happened on standard error, and the program ends at once with status
/// 0. Does nothing on displays other than X11. Call once, after the frame has been created.
void EndWhenDestroyedFromOutside(wxTopLevelWindow* frame, std::function<void()> end);

}  // namespace window
