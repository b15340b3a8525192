#pragma once

// What `tessvarn-links resolve` writes for each line of its input, in each of its output
// forms: plain functions of the line's result, whatever the engine and the output do.

#include <string>
#include <string_view>

#include "resolve/batch_resolver.h"

namespace resolve_cli {

/// The plain output's line of `entry`: its download address when it resolved, else empty;
/// with its line break.
std::string PlainLine(const resolve::BatchEntry& entry);

/// --json's line of `entry`: one object of "page", "code" when the line gave one, "status"
/// (resolve::BatchStatusName), "address" when resolved, "error" when load-failed, and when
/// resolved with the session that read the page "referer", "user_agent" and "cookie"; with its
/// line break. A byte that is not UTF-8 stands as U+FFFD.
std::string JsonLine(const resolve::BatchEntry& entry);

/// --aria2's lines of `entry`, as aria2's input file takes them: when resolved, the address,
/// then the options its download needs, each on a line of its own indented by a space
/// ("referer=", "user-agent=", "header=Cookie: ", those that the session has); else a comment
/// line, "#" for a skipped line, otherwise "# " + where + ": " + `message` (what the batch says
/// of it, its control characters made spaces). The batch has left out of the session any
/// value that could break a line.
std::string Aria2Lines(const resolve::BatchEntry& entry, std::string_view message);

/// `text` fit for one line: each control character (a line break among them) a space.
std::string OneLine(std::string text);

}  // namespace resolve_cli
