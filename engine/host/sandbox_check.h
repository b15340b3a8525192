#pragma once

#include <string>

namespace engine {

/// Starts finding out whether the engine's sandbox can start page processes on this system,
/// on a thread of its own, and returns at once; later calls do nothing. The check runs a
/// process in a sandbox of the kind the engine makes for each page (bubblewrap with new mount,
/// PID, IPC and UTS namespaces, a user namespace too when not root), which takes tens of
/// milliseconds: started beside the opening of the engine module, it costs the first page
/// nothing. Needs no engine library.
void StartSandboxCheck();

/// Why page processes can't start here, in words (UTF-8), or "" when they can: without
/// bubblewrap and the kernel's namespaces (often refused inside containers) the engine would
/// end the whole program when it starts a page process, so no browser may be made then.
/// Starts the check if it has not been started, and waits for its answer; any thread may ask.
const std::string& SandboxProblem();

}  // namespace engine
