#pragma once

// The arguments of `tessvarn-links resolve`, read by its option table (cli::kResolveCommand).

#include <optional>
#include <string>
#include <vector>

#include "resolve/batch_limits.h"

namespace resolve_cli {

/// What the arguments ask for.
struct Options {
    bool json = false;
    // aria2's input file on standard output, or each download handed to a running aria2.
    bool aria2 = false;
    std::optional<std::string> aria2Rpc;
    std::optional<std::string> aria2SecretFile;
    int jobs = resolve::kDefaultJobs;
    double timeoutSeconds = resolve::kDefaultTimeoutSeconds;
    std::vector<std::string> operands;
    bool fromArguments = false;
};

/// Reads the arguments (argv[1] on) into `options`. On a usage error says what is wrong, with
/// resolve's usage lines, and returns its exit status; else nothing.
std::optional<int> ParseArguments(int argc, char** argv, Options& options);

/// "30", "2.5": the deadline as the user wrote it, without trailing zeros.
std::string SecondsText(double seconds);

}  // namespace resolve_cli
