#pragma once

// Running the window toolkit's event loop while waiting for something, the one way the tests
// and the benchmarks do it.

#include <chrono>
#include <functional>

namespace tessvarn_test {

/// Runs the active event loop (the toolkit's events, then the application's pending events)
/// until `done()` holds or `timeout` passes; returns done(). Without an active loop it only
/// waits.
bool RunUntil(const std::function<bool()>& done,
              std::chrono::milliseconds timeout = std::chrono::seconds(60));

/// Runs the event loop for `duration`.
void RunFor(std::chrono::milliseconds duration);

}  // namespace tessvarn_test
