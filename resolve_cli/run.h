#pragma once

// The batch of `tessvarn-links resolve` on a GLib main loop, from its first page to its last
// line written.

#include <memory>
#include <string>

#include "engine/client/remote_browser.h"
#include "resolve_cli/options.h"

namespace resolve_cli {

/// Resolves what `options` give (the operands, or the lines of standard input) with `engine`,
/// ready: its results on standard output in the form the options ask for, its messages on
/// standard error, in order with them; downloads handed to aria2 with `aria2Secret` ("" for
/// none) under --aria2-rpc. Runs until every input has its result written, the output fails
/// or a signal comes (SIGINT, SIGTERM, SIGHUP); returns the exit status.
int RunBatch(const Options& options, const std::shared_ptr<engine::RemoteEngine>& engine,
             const std::string& aria2Secret);

}  // namespace resolve_cli
