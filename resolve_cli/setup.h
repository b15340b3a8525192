#pragma once

// What a run of `tessvarn-links resolve` settles before its first page: aria2's secret, the
// open-file limit, and the engine process.

#include <memory>
#include <optional>
#include <string>

#include "engine/client/remote_browser.h"
#include "resolve_cli/options.h"

namespace resolve_cli {

/// The secret of aria2's RPC interface: the first line of `file` (its line break dropped), else
/// ARIA2_RPC_SECRET, else none. False, having said why, when the file can't be read.
bool ReadAria2Secret(const std::optional<std::string>& file, std::string& secret);

/// Each process of the engine may open as many files as the open-file limit allows, and the
/// engine needs more of them the more pages it has at once: past the limit it would crash as a
/// page process starts. The soft limit is raised first, then the jobs are held to what it
/// leaves room for, which is said. False, having said why, when not even one job has room.
bool FitJobsToTheOpenFileLimit(Options& options);

/// Starts the engine process (its libraries take a while to load, its display starts and the
/// sandbox is tried) and waits until it is ready; nothing, having said why in the user's
/// words, when it can't be.
std::shared_ptr<engine::RemoteEngine> StartEngine();

}  // namespace resolve_cli
