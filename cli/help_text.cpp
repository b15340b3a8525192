#include "cli/help_text.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/messages.h"

namespace cli {
namespace {

// The usage lines' first words, as wide as each other.
constexpr std::string_view kUsagePrefix = "Usage: ";
constexpr std::string_view kMoreUsagePrefix = "  or:  ";
static_assert(kUsagePrefix.size() == kMoreUsagePrefix.size());

constexpr std::string_view kUsageNotes[] = {
    "the help of tessvarn-links, one paragraph per message. Commands, options,\n"
    "their values (thunder, utf-8 ...) and \"Usage:\" lines' program names are typed as they\n"
    "stand; ADDRESS, LINK, FORM and CHARSET may be translated. Keep the lines within 80\n"
    "columns (a Chinese character takes two) and the descriptions' left column as it is.",
    "%s is the link forms' names, as --form takes them (thunder|flashget|qqdl).",
};
constexpr std::string_view kResolveUsageNotes[] = {
    "resolve's line of tessvarn-links' help; translated as that help's is.",
};

// `lines` joined, each but the first indented to `column`.
void AppendLines(std::string& text, std::span<const std::string_view> lines, std::size_t column) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text.append("\n").append(column, ' ');
        text.append(lines[i]);
    }
}

// "  --jobs N          pages loaded ...": the option's spelling, then its description from
// `column` on, or from the next line when the spelling reaches it.
void AppendOption(std::string& text, const Option& option, std::size_t column) {
    const std::string spelling = "  " + HelpSpelling(option);
    text.append(spelling);
    if (spelling.size() < column)
        text.append(column - spelling.size(), ' ');
    else
        text.append("\n").append(column, ' ');
    AppendLines(text, option.help, column);
}

// One usage line of `command`: the program, the command, its options (each group of options
// that go one at a time in one pair of brackets) and its operands, wrapped within the help's
// width under the first option.
std::string UsageLine(std::string_view prefix, const Command& command) {
    std::vector<std::string> items;
    const Option* previous = nullptr;
    for (const Option* option : command.options) {
        if (previous && option->group != 0 && option->group == previous->group) {
            items.back().insert(items.back().size() - 1, " | " + UsageSpelling(*option));
        } else {
            items.push_back("[" + UsageSpelling(*option) + "]");
        }
        previous = option;
    }
    items.emplace_back(command.operands);
    std::string line = std::string(prefix).append(kProgram).append(" ").append(command.name);
    const std::size_t indent = line.size() + 1;
    std::size_t column = line.size();
    for (const std::string& item : items) {
        if (column + 1 + item.size() > kHelpWidth) {
            line.append("\n").append(indent, ' ').append(item);
            column = indent + item.size();
        } else {
            line.append(" ").append(item);
            column += 1 + item.size();
        }
    }
    return line;
}

std::string UsageText() {
    std::string text;
    for (const Command* command : kCommands)
        text.append(UsageLine(text.empty() ? kUsagePrefix : kMoreUsagePrefix, *command))
            .append("\n");
    text.append(kMoreUsagePrefix).append(kProgram);
    for (std::size_t i = 0; i < kGlobalOptions.size(); ++i) {
        const Option& option = *kGlobalOptions[i];
        text.append(i == 0 ? " " : " | ");
        if (!option.shortName.empty()) text.append(option.shortName).append(" | ");
        text.append(option.name);
    }
    return text;
}

// Whether a command before `command` in kCommands takes `option`, and so describes it.
bool DescribedBefore(const Command& command, const Option* option) {
    for (const Command* before : kCommands) {
        if (before == &command) return false;
        for (const Option* taken : before->options)
            if (taken == option) return true;
    }
    return false;
}

std::string CommandText(const Command& command) {
    std::string text(command.name);
    text.append(kCommandColumn - command.name.size(), ' ');
    AppendLines(text, command.description, kCommandColumn);
    for (const Option* option : command.options) {
        if (DescribedBefore(command, option)) continue;
        text.append("\n");
        AppendOption(text, *option, kOptionColumn);
    }
    return text;
}

std::string GlobalOptionsText() {
    std::size_t widest = 0;
    for (const Option* option : kGlobalOptions)
        widest = std::max(widest, HelpSpelling(*option).size());
    // Two spaces before the options, two at least between an option and its description.
    const std::size_t column = 2 + widest + 2;
    std::string text;
    for (const Option* option : kGlobalOptions) {
        if (!text.empty()) text.append("\n");
        AppendOption(text, *option, column);
    }
    return text;
}

struct Messages {
    ComposedMessage usage{UsageText(), true, kUsageNotes};
    ComposedMessage resolveUsage{UsageLine(kUsagePrefix, kResolveCommand), false,
                                 kResolveUsageNotes};
    std::vector<ComposedMessage> commands;
    ComposedMessage globalOptions{GlobalOptionsText()};
    std::vector<const ComposedMessage*> all;

    Messages() {
        for (const Command* command : kCommands)
            commands.push_back({CommandText(*command), command->filledIn, command->notes});
        all.push_back(&usage);
        for (const ComposedMessage& message : commands) all.push_back(&message);
        all.push_back(&globalOptions);
        all.push_back(&resolveUsage);
    }
};

// Made once: the catalogue's lookup hands back the English text itself where there is no
// translation, so each lives as long as the program.
const Messages& Composed() {
    static const Messages messages;
    return messages;
}

}  // namespace

const ComposedMessage& UsageMessage() { return Composed().usage; }

const ComposedMessage& ResolveUsageMessage() { return Composed().resolveUsage; }

const ComposedMessage& CommandMessage(const Command& command) {
    for (std::size_t i = 0; i < kCommands.size(); ++i)
        if (kCommands[i] == &command) return Composed().commands[i];
    return Composed().commands.front();
}

const ComposedMessage& GlobalOptionsMessage() { return Composed().globalOptions; }

std::span<const ComposedMessage* const> ComposedMessages() { return Composed().all; }

}  // namespace cli
