#pragma once

// A command's options as one table of rows: each option's spelling, the value it takes and
// the values it accepts, its words in the help, and what the shell's completion offers for
// it. The parsing below, the usage lines and the help (cli/help_text.h) are made from the
// rows; the man page and the completion script are checked against them by the tests.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

/// How an option takes its value.
enum class Takes {
    kNothing,           ///< a switch: "--json"; "--json=yes" is refused
    kValue,             ///< "--jobs 4" or "--jobs=4"
    kValueAfterEquals,  ///< "--aria2-rpc" alone, or with its value after "=": "--aria2-rpc=URL"
};

/// What the shell's completion offers for an option's value.
enum class Offers {
    kNothing,  ///< the value is the user's own (a number, an address)
    kChoices,  ///< the option's offered choices
    kFiles,    ///< the names of files
};

/// A word that an option's value may be, in any ASCII letter case, and what it stands for.
struct Choice {
    std::string_view word;  ///< in lower case
    int meaning;
    /// Shown in the usage and offered by the completion; a synonym ("utf8") is not.
    bool offered = true;
};

/// The numbers that an option's value may be.
struct Range {
    enum class Kind {
        kNone,
        kWholeNumber,  ///< an int, from `low` to `high`
        kRealNumber,   ///< a finite number as strtod reads it, above `low`, up to `high`
    } kind = Kind::kNone;
    double low = 0;
    double high = 0;
};

/// One option of a command.
struct Option {
    std::string_view name = {};       ///< "--jobs"
    std::string_view shortName = {};  ///< "-h"; "" for none
    Takes takes = Takes::kNothing;
    /// What the help calls the value: "N" in "--jobs N", "URL" in "--aria2-rpc[=URL]".
    std::string_view placeholder = {};
    /// What the usage lines show as the value, when not the offered choices or else the
    /// placeholder: "%s" where the help fills in choices kept elsewhere.
    std::string_view usageValue = {};
    /// The words the value may be; empty when it is free (or a number).
    std::span<const Choice> choices = {};
    Range range = {};
    /// With choices or a range, the message (marked N_) that refuses any other value: its
    /// placeholders are the value ("%s") for choices, the range's high end and the value
    /// ("%1$d", "%2$s") for a range.
    const char* refusal = nullptr;
    Offers offers = Offers::kNothing;
    /// Options with the same group (not 0) go one at a time, and the usage shows them in one
    /// pair of brackets: "[--json | --aria2]".
    int group = 0;
    /// Its description in the help, line by line, without the indentation.
    std::span<const std::string_view> help = {};
};

/// One command: its options and its paragraph of the help.
struct Command {
    std::string_view name;  ///< "resolve"
    std::span<const Option* const> options;
    std::string_view operands;  ///< as the usage shows them: "[ADDRESS ...]", "LINK"
    /// What its paragraph of the help says before the options, line by line, without the
    /// indentation.
    std::span<const std::string_view> description;
    /// Whether the help fills placeholders into its paragraph ("%1$s"); in any other paragraph
    /// a "%" stands for itself.
    bool filledIn = false;
    /// For the translators of its paragraph (without "TRANSLATORS:"), one note each; a note's
    /// lines are split at "\n".
    std::span<const std::string_view> notes = {};
};

/// An option as the command line gave it, its value checked.
struct GivenOption {
    const Option* option;
    /// As given; none for a switch, or for a kValueAfterEquals option without "=".
    std::optional<std::string_view> value;
    int meaning = 0;    ///< with choices: the meaning of the one given
    double number = 0;  ///< with a range: the value as a number
};

/// Why ParseOptions refused the words.
struct OptionRefusal {
    std::string_view name;  ///< the option as given, without its "=value"
    /// What to say, translated; empty when `name` is no option of the table: what to say then is
    /// the command's.
    std::string message;
};

/// What ParseOptions read.
struct ParsedOptions {
    std::vector<GivenOption> given;  ///< in the order given
    std::vector<std::string_view> operands;
    /// The option of `stopping` that ended the reading, if one did.
    const Option* stoppedAt = nullptr;
    /// Set when the words are refused, at the first option that is wrong.
    std::optional<OptionRefusal> refusal;
};

/// Reads `words` (the words after the command) by `options`, as cli::ArgumentScanner splits
/// them, option by option in their order: an unknown option, a missing or refused value, or a
/// value given to a switch stops the reading with its refusal. A bare option of `stopping`
/// (--help, by its name or short name, without "=") stops it before anything after it is read.
ParsedOptions ParseOptions(std::span<const std::string_view> words,
                           std::span<const Option* const> options,
                           std::span<const Option* const> stopping = {});

/// The option of `options` that `word` names, by its name or its short name; none when no
/// option does.
const Option* FindOption(std::span<const Option* const> options, std::string_view word);

/// The option as the help names it: "--jobs N", "--aria2-rpc[=URL]", "-h, --help".
std::string HelpSpelling(const Option& option);

/// The option as the usage lines show it: "--charset utf-8|gbk", "--form %s", "--jobs N".
std::string UsageSpelling(const Option& option);

}  // namespace cli
