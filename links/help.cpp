#include "links/help.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "cli/command_table.h"
#include "cli/help_text.h"
#include "cli/line_io.h"
#include "cli/messages.h"
#include "encoding/link_forms.h"
#include "encoding/text_conversion.h"
#include "i18n/messages.h"
#include "resolve/batch_limits.h"
#include "resolve/page_status.h"
#include "resolve/site_rules.h"

#ifndef TESSVARN_VERSION
#error "TESSVARN_VERSION must be defined by the build"
#endif

namespace links {
namespace {

// The paragraphs of the help that no table makes.
constexpr const char* kIntroduction =
    N_("Converts between direct download addresses and the links of the download\n"
       "managers Thunder (\"thunder://\"), FlashGet (\"Flashget://\") and QQ Whirlwind\n"
       "(\"qqdl://\"). Without ADDRESS or LINK arguments, each line of standard input is\n"
       "one (lines end with LF or CR LF; a UTF-8 byte order mark that starts the input\n"
       "is dropped; a line longer than 2 MiB, its ending aside, is refused); results\n"
       "come in the same order, one per line, each as soon as its line is read.");
constexpr const char* kExitStatus =
    N_("An input that cannot be converted is named on standard error, by its line or\n"
       "argument number, and gives no output line; the others are converted all the\n"
       "same. A write error on standard output ends the program at once.\n"
       "Exit status: 0 if every input was converted, 1 if some could not be (or reading\n"
       "or writing failed), 2 for a usage error.");
constexpr const char* kExamples =
    N_("Examples: tessvarn-links decode < links.txt | aria2c -i -\n"
       "          tessvarn-links resolve < shares.txt | aria2c -i -\n"
       "          tessvarn-links resolve --aria2 < shares.txt | aria2c -i -\n"
       "          tessvarn-links resolve --aria2-rpc < shares.txt");

// The columns that `text` (UTF-8) takes on a terminal, where the help's only characters
// beyond ASCII are Chinese ones, two columns wide.
std::size_t Columns(std::string_view text) {
    std::size_t columns = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            ++columns;
        } else if (byte >= 0xC0) {
            columns += 2;
        }
    }
    return columns;
}

// `items` joined by `separator` in lines that start at the options' descriptions' column and
// end by the help's width, each line but the first indented to that column.
std::string DescriptionLines(std::span<const std::string_view> items,
                             const std::string& separator) {
    const std::string_view lineEnd =
        std::string_view(separator).substr(0, separator.find_last_not_of(' ') + 1);
    std::string text;
    std::size_t column = cli::kOptionColumn;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string_view after = i + 1 < items.size() ? lineEnd : std::string_view();
        const std::size_t width = Columns(items[i]) + Columns(after);
        if (i > 0) {
            if (column + Columns(separator) + width > cli::kHelpWidth) {
                text.append(lineEnd).append("\n").append(cli::kOptionColumn, ' ');
                column = cli::kOptionColumn;
            } else {
                text.append(separator);
                column += Columns(separator);
            }
        }
        text.append(items[i]);
        column += Columns(items[i]);
    }
    return text;
}

// resolve's paragraph, translated, with the site rules and its limits filled in.
std::string ResolveParagraph(const std::string& separator) {
    std::string rules;
    for (const resolve::SiteRule& rule : resolve::kSiteRules) {
        if (!rules.empty()) rules += separator;
        encoding::AppendUtf8(rule.fragment, rules);
    }
    return i18n::Format(_(cli::CommandMessage(cli::kResolveCommand).text.c_str()), rules.c_str(),
                        resolve::kMaxPageLine >> 10, resolve::kPagesPerProcess, resolve::kMaxJobs,
                        resolve::kDefaultJobs, resolve::kDefaultTimeoutSeconds,
                        DescriptionLines(resolve::kBatchStatusNames, separator).c_str());
}

}  // namespace

int Print(std::string_view text) {
    if (cli::WriteAll(STDOUT_FILENO, text)) return 0;
    cli::Say(i18n::Format(_("cannot write standard output: %s"), std::strerror(errno)));
    return 1;
}

int PrintHelp() {
    std::string forms;
    for (const encoding::LinkForm& form : encoding::kLinkForms) {
        if (!forms.empty()) forms += '|';
        forms += form.name;
    }
    // TRANSLATORS: stands between two items of a list in the help ("1000eb, good").
    const std::string separator = _(", ");
    // Paragraph by paragraph, each one message of the catalogue, with a blank line between.
    std::string text = i18n::Format(_(cli::UsageMessage().text.c_str()), forms.c_str());
    text.append("\n\n").append(_(kIntroduction)).append("\n");
    for (const cli::Command* command : cli::kCommands) {
        text.append("\n");
        if (command == &cli::kResolveCommand)
            text.append(ResolveParagraph(separator));
        else
            text.append(_(cli::CommandMessage(*command).text.c_str()));
        text.append("\n");
    }
    text.append("\n").append(_(cli::GlobalOptionsMessage().text.c_str())).append("\n");
    text.append("\n").append(_(kExitStatus)).append("\n");
    text.append("\n").append(_(kExamples)).append("\n");
    return Print(text);
}

int PrintVersion() {
    return Print(std::string(cli::kProgram) + " (Tessvarn) " TESSVARN_VERSION "\n");
}

}  // namespace links
