/*
 * Builds messages as one complete line and passes them to a process-wide writer or, when none is
 * set, to standard error.
 */
#include "cli/messages.h"

#include <unistd.h>

#include <utility>

#include "cli/line_io.h"
#include "i18n/messages.h"

namespace cli {
namespace {

// A function-local static exists from its first use, so a message can be said before any writer is
// set.
std::function<void(std::string)>& Writer() {
    static std::function<void(std::string)> writer;
    return writer;
}

}  // namespace

void Say(std::string_view message) {
    std::string line(kProgram);
    line.append(": ").append(message).append("\n");
    if (Writer())
        Writer()(std::move(line));
    else
        WriteAll(STDERR_FILENO, line);
}

void SetMessageWriter(std::function<void(std::string line)> writer) {
    Writer() = std::move(writer);
}

int UsageError(std::string_view message, std::string_view usage) {
    std::string text(message);
    text.append("\n");
    if (!usage.empty()) text.append(usage).append("\n");
    text.append(
        i18n::Format(_("Try '%s --help' for more information."), std::string(kProgram).c_str()));
    // The text ends without a line break because Say adds the last one.
    Say(text);
    return 2;
}

}  // namespace cli
