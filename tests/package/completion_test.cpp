// The bash completion of tessvarn-links, sourced into bash with bash-completion's helpers and
// asked to complete lines as bash would split them: fixed cases, then everything the option
// tables hold, so that a new command or option without its completion fails here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "programs.h"

namespace tessvarn_test {
namespace {

// The words bash hands a completion for `line`, the cursor at its end: split at white
// space, and each run of the word-break characters that matter here (=, :, <, >) a word
// of its own; a line that ends in white space adds an empty word.
std::vector<std::string> CompletionWords(const std::string& line) {
    const std::string breaks = "=:<>";
    std::vector<std::string> words;
    std::string word;
    bool inBreak = false;
    auto flush = [&] {
        if (!word.empty()) words.push_back(word);
        word.clear();
    };
    for (char c : line) {
        if (c == ' ') {
            flush();
            continue;
        }
        const bool isBreak = breaks.find(c) != std::string::npos;
        if (isBreak != inBreak) flush();
        inBreak = isBreak;
        word += c;
    }
    flush();
    if (line.ends_with(' ')) words.push_back("");
    return words;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// What the completion offers for `line` (typed in `folder`), in its order.
std::vector<std::string> Complete(
    const std::string& line,
    const std::filesystem::path& folder = std::filesystem::temp_directory_path()) {
    const std::vector<std::string> words = CompletionWords(line);
    std::string wordList;
    for (const std::string& word : words) wordList += Quoted(word) + " ";
    const std::string script = "source " + Quoted(TESSVARN_BASH_COMPLETION) +
                               " || exit 3\n"
                               "source " +
                               Quoted(TESSVARN_COMPLETION_FILE) +
                               " || exit 3\n"
                               "cd " +
                               Quoted(folder) +
                               " || exit 3\n"
                               "registered=$(complete -p tessvarn-links) || exit 4\n"
                               "function=${registered#*-F }; function=${function%% *}\n"
                               "COMP_LINE=" +
                               Quoted(line) +
                               "; COMP_POINT=${#COMP_LINE}\n"
                               "COMP_WORDS=(" +
                               wordList +
                               "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                               "COMPREPLY=()\n"
                               "\"$function\" tessvarn-links \"${COMP_WORDS[COMP_CWORD]}\" "
                               "\"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
                               "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const ToolRun run = RunProgram({"bash", "--norc", "--noprofile", "-c", script});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> offered;
    for (const std::string& word : Lines(run.out))
        if (!word.empty()) offered.push_back(word);
    return offered;
}

TEST(Completion, SplitsLinesAsBashDoes) {
    EXPECT_EQ(CompletionWords("tessvarn-links encode --form=f"),
              (std::vector<std::string>{"tessvarn-links", "encode", "--form", "=", "f"}));
    EXPECT_EQ(CompletionWords("tessvarn-links decode < "),
              (std::vector<std::string>{"tessvarn-links", "decode", "<", ""}));
}

TEST(Completion, OffersCommandsOptionsAndValues) {
    struct Case {
        const char* line;
        std::vector<std::string> offered;
    };
    const Case cases[] = {
        {"tessvarn-links ",
         {"encode", "decode", "open", "resolve", "-h", "--help", "-V", "--version"}},
        {"tessvarn-links r", {"resolve"}},
        {"tessvarn-links resolve -",
         {"--json", "--aria2", "--aria2-rpc", "--aria2-secret-file", "--jobs", "--timeout",
          "--help"}},
        {"tessvarn-links resolve --aria2", {"--aria2", "--aria2-rpc", "--aria2-secret-file"}},
        {"tessvarn-links resolve --j", {"--json", "--jobs"}},
        {"tessvarn-links resolve --jobs ", {}},
        {"tessvarn-links resolve --timeout=", {}},
        {"tessvarn-links resolve --json -",
         {"--json", "--aria2", "--aria2-rpc", "--aria2-secret-file", "--jobs", "--timeout",
          "--help"}},
        {"tessvarn-links resolve -- -", {}},
        {"tessvarn-links de", {"decode"}},
        {"tessvarn-links o", {"open"}},
        {"tessvarn-links --v", {"--version"}},
        {"tessvarn-links -", {"-h", "--help", "-V", "--version"}},
        {"tessvarn-links encode -", {"--form", "--help"}},
        {"tessvarn-links encode --f", {"--form"}},
        {"tessvarn-links encode --form ", {"thunder", "flashget", "qqdl"}},
        {"tessvarn-links encode --form q", {"qqdl"}},
        {"tessvarn-links encode --form=f", {"flashget"}},
        {"tessvarn-links encode --form thunder -", {"--form", "--help"}},
        {"tessvarn-links decode -", {"--charset", "--help"}},
        {"tessvarn-links decode --charset ", {"utf-8", "gbk"}},
        {"tessvarn-links decode --charset=", {"utf-8", "gbk"}},
        {"tessvarn-links decode --charset=g", {"gbk"}},
        {"tessvarn-links open -", {"--charset", "--help"}},
        {"tessvarn-links open --charset ", {"utf-8", "gbk"}},
        // Addresses and links are the user's; options belong to their command; "--" ends
        // options; nothing follows an unknown command.
        {"tessvarn-links encode ", {}},
        {"tessvarn-links decode --form ", {}},
        {"tessvarn-links encode --charset ", {}},
        {"tessvarn-links decode -- -", {}},
        {"tessvarn-links decode -- --c", {}},
        {"tessvarn-links show -", {}},
        {"tessvarn-links --help ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Complete(c.line), c.offered);
    }
}

TEST(Completion, OffersFilesAfterARedirection) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("tessvarn-completion-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const char* name : {"links.txt", "list.txt"}) std::ofstream(folder / name) << "\n";
    // Files come in the folder's own order (tmpfs lists them newest first); bash sorts them
    // before it shows them.
    std::vector<std::string> offered = Complete("tessvarn-links decode < li", folder);
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, (std::vector<std::string>{"links.txt", "list.txt"}));
    EXPECT_EQ(Complete("tessvarn-links decode < lin", folder),
              std::vector<std::string>{"links.txt"});
    std::filesystem::remove_all(folder);
}

// What the option tables hold (cli/command_table.h), and nothing else: the commands and the
// global options where the command goes; after each command its options and those that every
// command takes; after each option that takes a value, its offered choices, file names, or
// nothing for a value of the user's own.
TEST(Completion, OffersWhatTheOptionTablesHold) {
    std::set<std::string> first;
    for (const cli::Command* command : cli::kCommands) first.emplace(command->name);
    for (const cli::Option* option : cli::kGlobalOptions) {
        first.emplace(option->name);
        if (!option->shortName.empty()) first.emplace(option->shortName);
    }
    const std::vector<std::string> offered = Complete("tessvarn-links ");
    EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), first);

    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("tessvarn-completion-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "secret.txt") << "\n";
    for (const cli::Command* command : cli::kCommands) {
        const std::string line = "tessvarn-links " + std::string(command->name) + " ";
        SCOPED_TRACE(line);
        std::set<std::string> options;
        for (const cli::Option* option : command->options) options.emplace(option->name);
        for (const cli::Option* option : cli::kEveryCommandsOptions) options.emplace(option->name);
        const std::vector<std::string> afterCommand = Complete(line + "-");
        EXPECT_EQ(std::set<std::string>(afterCommand.begin(), afterCommand.end()), options);

        for (const cli::Option* option : command->options) {
            if (option->takes == cli::Takes::kNothing) continue;
            SCOPED_TRACE(option->name);
            std::set<std::string> values;
            if (option->offers == cli::Offers::kChoices) {
                for (const cli::Choice& choice : option->choices)
                    if (choice.offered) values.emplace(choice.word);
                EXPECT_FALSE(values.empty());
            } else if (option->offers == cli::Offers::kFiles) {
                values = {"secret.txt"};
            }
            const std::string value =
                std::string(option->name) + (option->takes == cli::Takes::kValue ? " " : "=");
            const std::vector<std::string> afterOption = Complete(line + value, folder);
            EXPECT_EQ(std::set<std::string>(afterOption.begin(), afterOption.end()), values);
        }
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tessvarn_test
