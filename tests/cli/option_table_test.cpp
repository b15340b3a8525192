// The command lines that both front ends read by their option tables (cli/command_table.h),
// read without running either program: which options they give, with which values, and
// where the reading stops.
#include "cli/option_table.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_table.h"
#include "encoding/link_forms.h"

namespace {

// What ParseOptions made of a command line, as one line of text: each option given with its
// value ("--jobs=4", "--charset#1" for a choice's meaning), then the operands, or where and
// why it stopped.
std::string Reading(const cli::ParsedOptions& parsed) {
    std::string text;
    for (const cli::GivenOption& given : parsed.given) {
        text.append(given.option->name);
        if (!given.option->choices.empty())
            text.append("#").append(std::to_string(given.meaning));
        else if (given.option->range.kind != cli::Range::Kind::kNone)
            text.append("=").append(std::to_string(given.number));
        else if (given.value)
            text.append("=").append(*given.value);
        text.append(" ");
    }
    for (std::string_view operand : parsed.operands) text.append("'").append(operand).append("' ");
    if (parsed.stoppedAt) text.append("stopped at ").append(parsed.stoppedAt->name);
    if (parsed.refusal) {
        text.append("refused ").append(parsed.refusal->name);
        if (!parsed.refusal->message.empty()) text.append(": ").append(parsed.refusal->message);
    }
    return text;
}

TEST(OptionTable, ReadsCommandLinesAsTheFrontEndsDo) {
    const int utf8 = static_cast<int>(encoding::Charset::kUtf8);
    const int gbk = static_cast<int>(encoding::Charset::kGbk);
    const int qqdl = static_cast<int>(encoding::LinkKind::kQqdl);
    struct Case {
        const cli::Command& command;
        std::vector<std::string_view> words;
        std::string reading;
    };
    const Case cases[] = {
        // Choices in any letter case, synonyms included; the last one given counts.
        {cli::kDecodeCommand,
         {"--charset", "UTF8", "x"},
         "--charset#" + std::to_string(utf8) + " 'x' "},
        {cli::kOpenCommand, {"--charset=Cp936"}, "--charset#" + std::to_string(gbk) + " "},
        {cli::kEncodeCommand, {"--form=QQDL", "a"}, "--form#" + std::to_string(qqdl) + " 'a' "},
        {cli::kDecodeCommand,
         {"--charset=latin1"},
         "refused --charset: unknown charset 'latin1' (utf-8 or gbk)"},
        {cli::kEncodeCommand,
         {"--form="},
         "refused --form: unknown form '' (thunder, flashget or qqdl)"},
        {cli::kEncodeCommand, {"--form"}, "refused --form: option '--form' needs a value"},
        // The next word is the value, whatever it looks like; "-" and "--" as usual.
        {cli::kResolveCommand, {"--aria2-secret-file", "--json"}, "--aria2-secret-file=--json "},
        {cli::kDecodeCommand, {"-", "--", "--charset"}, "'-' '--charset' "},
        // --help ends the reading where it stands, by its bare name only; resolve's own table
        // lacks it.
        {cli::kEncodeCommand, {"x", "--help", "--bogus"}, "stopped at --help"},
        {cli::kOpenCommand, {"-h"}, "stopped at --help"},
        {cli::kEncodeCommand, {"--bogus", "--help"}, "refused --bogus"},
        {cli::kEncodeCommand, {"--help=yes"}, "refused --help"},
        {cli::kEncodeCommand, {"-V"}, "refused -V"},
        {cli::kResolveCommand, {"--help"}, "refused --help"},
        {cli::kResolveCommand, {"--charset", "gbk"}, "refused --charset"},
        // Switches take no value; --aria2-rpc takes one only after "=".
        {cli::kResolveCommand, {"--json", "--aria2"}, "--json --aria2 "},
        {cli::kResolveCommand, {"--json=yes"}, "refused --json: --json takes no value"},
        {cli::kResolveCommand, {"--aria2-rpc", "http://x/"}, "--aria2-rpc 'http://x/' "},
        {cli::kResolveCommand, {"--aria2-rpc=http://x/"}, "--aria2-rpc=http://x/ "},
        {cli::kResolveCommand, {"--aria2-rpc="}, "--aria2-rpc= "},
        // Whole numbers from 1 to 64, written plainly.
        {cli::kResolveCommand, {"--jobs", "64"}, "--jobs=64.000000 "},
        {cli::kResolveCommand, {"--jobs=1"}, "--jobs=1.000000 "},
        {cli::kResolveCommand,
         {"--jobs", "65"},
         "refused --jobs: --jobs takes a whole number from 1 to 64, not '65'"},
        {cli::kResolveCommand,
         {"--jobs", "-1"},
         "refused --jobs: --jobs takes a whole number from 1 to 64, not '-1'"},
        {cli::kResolveCommand,
         {"--jobs", "+4"},
         "refused --jobs: --jobs takes a whole number from 1 to 64, not '+4'"},
        {cli::kResolveCommand,
         {"--jobs", "4 "},
         "refused --jobs: --jobs takes a whole number from 1 to 64, not '4 '"},
        {cli::kResolveCommand,
         {"--jobs", "99999999999"},
         "refused --jobs: --jobs takes a whole number from 1 to 64, not '99999999999'"},
        // Seconds above 0, up to a day, as strtod reads them, but finite.
        {cli::kResolveCommand, {"--timeout", "2.5"}, "--timeout=2.500000 "},
        {cli::kResolveCommand, {"--timeout", "86400"}, "--timeout=86400.000000 "},
        {cli::kResolveCommand,
         {"--timeout", "0"},
         "refused --timeout: --timeout takes seconds above 0, up to 86400, not '0'"},
        {cli::kResolveCommand,
         {"--timeout", "86401"},
         "refused --timeout: --timeout takes seconds above 0, up to 86400, not '86401'"},
        {cli::kResolveCommand,
         {"--timeout", "inf"},
         "refused --timeout: --timeout takes seconds above 0, up to 86400, not 'inf'"},
        {cli::kResolveCommand,
         {"--timeout", "nan"},
         "refused --timeout: --timeout takes seconds above 0, up to 86400, not 'nan'"},
        {cli::kResolveCommand,
         {"--timeout", "1e400"},
         "refused --timeout: --timeout takes seconds above 0, up to 86400, not '1e400'"},
        {cli::kResolveCommand,
         {"--timeout="},
         "refused --timeout: --timeout takes seconds above 0, up to 86400, not ''"},
        // The first fault stops the reading.
        {cli::kResolveCommand,
         {"--jobs", "0", "--bogus"},
         "refused --jobs: --jobs takes a whole number from 1 to 64, not '0'"},
        {cli::kResolveCommand, {"--bogus", "--jobs", "0"}, "refused --bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command.name) + " " + testing::PrintToString(c.words));
        // As the front ends read them: resolve's without the options every command takes,
        // which the converter has looked for before.
        const bool resolve = &c.command == &cli::kResolveCommand;
        EXPECT_EQ(Reading(cli::ParseOptions(c.words, c.command.options,
                                            resolve ? std::span<const cli::Option* const>()
                                                    : cli::kEveryCommandsOptions)),
                  c.reading);
    }
}

}  // namespace
