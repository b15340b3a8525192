#pragma once

// Running the project's programs and the system's tools from the packaging tests, and reading
// what --help says.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "run_tool.h"

namespace tessvarn_test {

using testing_support::ToolRun;

/// The full path of the program `name` found on PATH, or "" when there is none.
inline std::string Which(const std::string& name) {
    return testing_support::FindOnPath(name).value_or(std::filesystem::path()).string();
}

/// This process's environment with the messages and character set of every program started
/// fixed to C.UTF-8 (built into the C library), whatever locale the suite runs under: tools
/// such as appstreamcli word and mark their verdicts by the locale.
inline std::vector<std::string> KnownLocaleEnvironment() {
    std::vector<std::string> env;
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view entry(*variable);
        if (entry.starts_with("LC_") || entry.starts_with("LANG=") ||
            entry.starts_with("LANGUAGE="))
            continue;
        env.emplace_back(entry);
    }
    env.emplace_back("LC_ALL=C.UTF-8");
    return env;
}

/// Runs `argv` (argv[0] a path, or a name looked up on PATH) with `input` on its standard
/// input; a program that cannot be found exits with status 127.
inline ToolRun RunProgram(std::vector<std::string> argv, std::string_view input = {}) {
    std::string program = argv.front();
    if (program.find('/') == std::string::npos) program = Which(program);
    if (program.empty()) return ToolRun{127, {}, argv.front() + ": not found on PATH"};
    argv.erase(argv.begin());
    return testing_support::RunTool(program, argv, input, false, {}, KnownLocaleEnvironment());
}

/// The lines of `text`, without their ends.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

/// `text` without white space (line ends too) at either end.
inline std::string Trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

/// Whether appstreamcli's `run` says the metadata is valid with nothing to remark: its
/// verdict alone, or beside it only the information that the tool does not know the
/// `<developer>` element yet (AppStream before 1.0, which still passes it).
inline ::testing::AssertionResult AppStreamPasses(const ToolRun& run) {
    std::vector<std::string> remarks;
    std::string verdict;
    for (const std::string& line : Lines(run.out + run.err)) {
        const std::string text = Trim(line);
        // validate-tree names each file before what it has to say of it.
        if (text.empty() || text.ends_with(".xml") || text.ends_with("unknown-tag developer"))
            continue;
        if (text.starts_with("✔ Validation was successful"))
            verdict = text;
        else
            remarks.push_back(text);
    }
    if (run.status == 0 && remarks.empty() &&
        (verdict == "✔ Validation was successful." ||
         verdict == "✔ Validation was successful: infos: 1"))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "status " << run.status << ":\n" << run.out << run.err;
}

/// The usage lines of a program's --help ("Usage: X ..." and "  or:  X ..."), each without
/// its "Usage:"/"or:" and with single spaces. A usage too long for one line goes on in the
/// indented lines after it, up to the next "or:" or the end of the paragraph.
inline std::vector<std::string> UsageLines(const std::string& help) {
    std::vector<std::string> usages;
    bool inUsage = false;
    for (const std::string& line : Lines(help)) {
        std::string rest = Trim(line);
        if (rest.starts_with("Usage:")) {
            rest.erase(0, 6);
            usages.emplace_back();
        } else if (rest.starts_with("or:")) {
            rest.erase(0, 3);
            usages.emplace_back();
        } else if (!inUsage || rest.empty() || !line.starts_with(" ")) {
            inUsage = false;
            continue;
        }
        inUsage = true;
        std::istringstream words(rest);
        for (std::string word; words >> word;)
            usages.back() += (usages.back().empty() ? "" : " ") + word;
    }
    return usages;
}

/// The words of `text`, split at white space.
inline std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

inline bool IsOption(std::string_view word) {
    return word.size() > 1 && word[0] == '-' && word != "--";
}

/// Whether `word` names an option's value or an operand (FORM, ADDRESS) rather than
/// being one.
inline bool IsPlaceholder(std::string_view word) {
    return !word.empty() &&
           word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_-") == std::string_view::npos;
}

/// The options that lead `line` after its indentation: "  -V, --version  show ..." gives -V
/// and --version, "  --form FORM  print ..." gives --form, "  --rpc[=URL]  ..." gives --rpc.
inline std::set<std::string> LeadingOptions(std::string_view line) {
    std::set<std::string> options;
    for (std::string word : Words(line)) {
        if (word.ends_with(',')) word.pop_back();
        if (IsOption(word)) {
            options.insert(word.substr(0, word.find_first_of("=[")));
        } else if (options.empty() || !IsPlaceholder(word)) {
            break;
        }
    }
    return options;
}

/// What the usage lines of a --help give each command ("" for the lines without one): its
/// options, each with the values the line lists for it ("[--form a|b|c]"; none for a
/// placeholder such as FORM, or for an option without a value).
using CommandOptions = std::map<std::string, std::map<std::string, std::set<std::string>>>;

inline std::set<std::string> Split(const std::string& text, char separator) {
    std::set<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        if (!part.empty()) parts.insert(part);
    return parts;
}

inline CommandOptions OptionsOfUsage(const std::string& help) {
    CommandOptions commands;
    for (const std::string& usage : UsageLines(help)) {
        std::vector<std::string> words = Words(usage);
        words.erase(words.begin());  // the program
        std::string command;
        if (!words.empty() && !IsOption(words.front()) && words.front()[0] != '[') {
            command = words.front();
            words.erase(words.begin());
        }
        auto& options = commands[command];
        std::string option;  // the option whose values may follow
        for (std::string word : words) {
            const bool groupEnds = word.ends_with(']');
            std::erase(word, '[');
            std::erase(word, ']');
            if (word.ends_with(',')) word.pop_back();
            if (IsOption(word)) {
                // "--name=VALUE": an option whose value, if any, follows its "=".
                for (const std::string& name : Split(word, '|'))
                    options[option = name.substr(0, name.find('='))];
            } else if (!option.empty() && !IsPlaceholder(word) && word != "|" && word != "...") {
                options[option].merge(Split(word, '|'));
            }
            if (groupEnds) option.clear();
        }
    }
    return commands;
}

}  // namespace tessvarn_test
