// The window's command line: --help and --version answered without the window toolkit (so
// without a display), anything else refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "programs.h"

namespace tessvarn_test {
namespace {

// Runs the window program with no display to open (none set, or with `keepDisplay` the one
// set, where no server listens): anything that starts the toolkit fails.
ToolRun RunWindowProgram(const std::vector<std::string>& args, const std::string& stdoutPath = {},
                         bool keepDisplay = false) {
    if (!keepDisplay) ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    return testing_support::RunTool(TESSVARN_APP_PATH, args, {}, false, stdoutPath);
}

TEST(WindowOptions, AnsweredWithoutTheToolkit) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string outStart;  // what standard output starts with
        std::string err;       // standard error, whole
    };
    const std::string tryHelp = "Try 'tessvarn --help' for more information.\n";
    const Case cases[] = {
        {{"--help"}, 0, "Usage: tessvarn\n", ""},
        {{"-h"}, 0, "Usage: tessvarn\n", ""},
        {{"--help", "--bogus"}, 0, "Usage: tessvarn\n", ""},
        {{"--version"}, 0, "tessvarn (Tessvarn) " TESSVARN_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "tessvarn: unknown option '--bogus'\n" + tryHelp},
        {{"--display=:0"}, 2, "", "tessvarn: unknown option '--display=:0'\n" + tryHelp},
        {{"-"}, 2, "", "tessvarn: unexpected argument '-'\n" + tryHelp},
        {{"links.txt"}, 2, "", "tessvarn: unexpected argument 'links.txt'\n" + tryHelp},
        {{"", "--help"}, 2, "", "tessvarn: unexpected argument ''\n" + tryHelp},
        {{"links.txt", "--help"}, 2, "", "tessvarn: unexpected argument 'links.txt'\n" + tryHelp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolRun run = RunWindowProgram(c.args);
        EXPECT_EQ(run.status, c.status);
        if (c.outStart.empty()) {
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_TRUE(run.out.starts_with(c.outStart)) << run.out;
        }
        EXPECT_EQ(run.err, c.err);
    }
}

// Without arguments it is the window, which needs the display that the answers above did not:
// without one, the program says so in one line of its own, with nothing of the toolkit's.
TEST(WindowOptions, NoArgumentsStartTheToolkit) {
    for (const std::string display : {"", ":65000"}) {
        SCOPED_TRACE(display);
        if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
        const ToolRun run = RunWindowProgram({}, {}, !display.empty());
        ::unsetenv("DISPLAY");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "tessvarn: cannot open a display: the window needs a desktop session (DISPLAY "
                  "or WAYLAND_DISPLAY)\n");
    }
}

TEST(WindowOptions, FailedOutputIsAnError) {
    const ToolRun run = RunWindowProgram({"--help"}, "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tessvarn: cannot write standard output\n");
}

}  // namespace
}  // namespace tessvarn_test
