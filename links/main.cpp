// tessvarn-links: the command-line companion of the window. Encodes direct addresses into
// the three download-manager links and decodes such links back, from arguments or line by
// line from standard input, opens a clicked link's address through the desktop, and resolves
// share pages (resolve, which runs the browser front end tessvarn-resolve in its place).
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/line_io.h"
#include "cli/messages.h"
#include "encoding/link_forms.h"
#include "encoding/text_conversion.h"
#include "i18n/messages.h"
#include "links/open_link.h"
#include "platform/program_folders.h"
#include "resolve/batch_limits.h"
#include "resolve/page_status.h"
#include "resolve/site_rules.h"

#ifndef TESSVARN_VERSION
#error "TESSVARN_VERSION must be defined by the build"
#endif

namespace {

using cli::ArgumentScanner;
using cli::kProgram;
using cli::Say;
using cli::UsageError;

// The longest input line converted: far beyond any real address (web servers refuse those
// beyond 8 or 16 KiB), and short enough that the line, its address and its links (an
// address of emoji gives links four times its length) stay within a few tens of megabytes.
constexpr std::size_t kMaxLine = std::size_t{2} << 20;
static_assert(kMaxLine == 2 << 20, "the help text names the line cap");

// The help, paragraph by paragraph, each one message of the catalogue; printed with a blank
// line between paragraphs.
constexpr const char* kHelp[] = {
    // TRANSLATORS: the help of tessvarn-links, one paragraph per message. Commands, options,
    // their values (thunder, utf-8 ...) and "Usage:" lines' program names are typed as they
    // stand; ADDRESS, LINK, FORM and CHARSET may be translated. Keep the lines within 80
    // columns (a Chinese character takes two) and the descriptions' left column as it is.
    // TRANSLATORS: %s is the link forms' names, as --form takes them (thunder|flashget|qqdl).
    N_("Usage: tessvarn-links encode [--form %s] [ADDRESS ...]\n"
       "  or:  tessvarn-links decode [--charset utf-8|gbk] [LINK ...]\n"
       "  or:  tessvarn-links open [--charset utf-8|gbk] LINK\n"
       "  or:  tessvarn-links resolve [--json | --aria2 | --aria2-rpc[=URL]]\n"
       "                              [--aria2-secret-file FILE] [--jobs N]\n"
       "                              [--timeout SECONDS] [ADDRESS ...]\n"
       "  or:  tessvarn-links -h | --help | -V | --version"),
    N_("Converts between direct download addresses and the links of the download\n"
       "managers Thunder (\"thunder://\"), FlashGet (\"Flashget://\") and QQ Whirlwind\n"
       "(\"qqdl://\"). Without ADDRESS or LINK arguments, each line of standard input is\n"
       "one (lines end with LF or CR LF; a UTF-8 byte order mark that starts the input\n"
       "is dropped; a line longer than 2 MiB, its ending aside, is refused); results\n"
       "come in the same order, one per line, each as soon as its line is read."),
    // xgettext:no-c-format
    N_("encode    prints the thunder, Flashget and qqdl links of each address, in that\n"
       "          order, exactly as the Tessvarn window makes them. Addresses are UTF-8\n"
       "          and are encoded over their code page 936 (GBK) bytes; a character\n"
       "          without a code page 936 form is carried as its UTF-8 bytes in\n"
       "          percent-encoding (\"ö\" as \"%C3%B6\"), as a browser sends it. An empty\n"
       "          input line gives an empty output line.\n"
       "  --form FORM       print only the link of FORM: thunder, flashget or qqdl"),
    N_("decode    prints the direct address of each link, as UTF-8. The scheme may be in\n"
       "          any letter case; white space around the link, missing \"=\" padding,\n"
       "          FlashGet's \"&...\" tail and closing marker with or without brackets\n"
       "          are accepted, and a link that carries another link is decoded again.\n"
       "          An address holding a NUL character or a line break is refused, since\n"
       "          it could not stand on one line. Any other line (magnet: and ed2k:\n"
       "          links, blank lines, text in any encoding) is printed as it is, byte\n"
       "          for byte, with LF as its line ending.\n"
       "  --charset CHARSET read decoded addresses as utf-8 or as gbk (code page 936);\n"
       "                    by default as UTF-8 when they are valid UTF-8, else as GBK"),
    N_("open      decodes LINK as decode does and hands its address, as one argument,\n"
       "          to the desktop's opener (gio open, else xdg-open), so that the\n"
       "          browser or download tool set up for it takes it; the desktop runs\n"
       "          this when such a link is clicked. Only http, https, ftp, magnet and\n"
       "          ed2k addresses are opened; any other (file:, javascript:, one without\n"
       "          a scheme, one with a space or a control character) is refused, on\n"
       "          standard error and, when notify-send is there, as a desktop\n"
       "          notification. Exit status 0 when the opener started and succeeded,\n"
       "          else 1."),
    // TRANSLATORS: %1$s is the list of the share sites' address fragments, %2$zu the longest
    // line in KiB, %3$d the pages a page process serves, %4$d the most jobs, %5$d the default
    // number of jobs, %6$d the default timeout in seconds, %7$s the --json statuses (resolved,
    // no-rule ...), typed as they stand: it fills lines of its own from the descriptions' left
    // column to the 80th.
    N_("resolve   prints the direct download address of each share page, exactly as the\n"
       "          window's 解析 finds it: the page, loaded in a hidden browser (the\n"
       "          window's, with all its guards), must belong to a share site by the\n"
       "          window's rules (%1$s), and the\n"
       "          last link that the site's rule takes is the result when it leads to\n"
       "          an http, https or ftp address. A line may hold text around the\n"
       "          page's address (its first http or https address) and the share's code\n"
       "          (提取码: abcd, 密码：abcd, code=abcd, or ?pwd=abcd in the address): a\n"
       "          page with exactly one password field, in a form, gets the code and is\n"
       "          submitted, once, before its link is read. One output line per input\n"
       "          line or argument, in input order, each as soon as it and every one\n"
       "          before it are known: the address, or an empty line, and standard\n"
       "          error says why (no rule, the page did not load, no such link on it,\n"
       "          its link leads to javascript:... or to no address, timed out, not an\n"
       "          address). A blank line or a comment line (# first) gives an empty\n"
       "          line and no message; a line or argument longer than %2$zu KiB or with\n"
       "          a control character is refused. The browser runs on an Xvfb of its\n"
       "          own, never on the desktop's display, even with DISPLAY set. Every\n"
       "          process of the browser ends with the run, on SIGINT, SIGTERM or a\n"
       "          closed output too. Memory stays bounded whatever the list's length:\n"
       "          each page process serves %3$d pages, then a fresh one takes over (some\n"
       "          160 MiB at --jobs 1, 310 MiB at --jobs 4 on typical share pages).\n"
       "  --json            one JSON object per line instead: \"page\" (its address),\n"
       "                    \"code\" when the line gives one, \"status\", \"address\"\n"
       "                    when resolved, \"error\" when load-failed; the statuses\n"
       "                    (skipped for a blank or comment line):\n"
       "                    %7$s\n"
       "                    When resolved also \"referer\", \"user_agent\" and\n"
       "                    \"cookie\", the session that read the page, as --aria2\n"
       "                    gives it (its cookies too: keep the output private)\n"
       "  --aria2           aria2's input file instead: each address followed by the\n"
       "                    options its download needs, as the session that read the\n"
       "                    page had them: \" referer=\" the page read, \" user-agent=\",\n"
       "                    \" header=Cookie: ...\" with the cookies it holds for the\n"
       "                    address; a \"#\" comment line for each input line without\n"
       "                    one. The output then holds session cookies: keep it private\n"
       "  --aria2-rpc[=URL] hand each download, with those options, to a running aria2\n"
       "                    (aria2c --enable-rpc) the moment it is known, at URL (http\n"
       "                    or https; default http://127.0.0.1:6800/jsonrpc, the\n"
       "                    address only after \"=\"); each output line is aria2's GID,\n"
       "                    or empty. The secret (aria2's --rpc-secret) comes from\n"
       "                    ARIA2_RPC_SECRET, never from the command line, or from\n"
       "  --aria2-secret-file FILE\n"
       "                    the first line of FILE\n"
       "  --jobs N          pages loaded at once, 1 to %4$d (default %5$d), in one engine\n"
       "  --timeout SECONDS the most a page may take, from its request to its result\n"
       "                    (default %6$d); a page past it is ended and named"),
    N_("  -h, --help     show this help and exit\n"
       "  -V, --version  show the version and exit"),
    N_("An input that cannot be converted is named on standard error, by its line or\n"
       "argument number, and gives no output line; the others are converted all the\n"
       "same. A write error on standard output ends the program at once.\n"
       "Exit status: 0 if every input was converted, 1 if some could not be (or reading\n"
       "or writing failed), 2 for a usage error."),
    N_("Examples: tessvarn-links decode < links.txt | aria2c -i -\n"
       "          tessvarn-links resolve < shares.txt | aria2c -i -\n"
       "          tessvarn-links resolve --aria2 < shares.txt | aria2c -i -\n"
       "          tessvarn-links resolve --aria2-rpc < shares.txt"),
};

struct Options {
    enum class Command { kEncode, kDecode, kOpen } command = Command::kDecode;
    std::vector<encoding::LinkKind> kinds{encoding::kAllLinkKinds.begin(),
                                          encoding::kAllLinkKinds.end()};
    encoding::Charset charset = encoding::Charset::kAuto;
    std::vector<std::string_view> operands;
};

std::string Where(const std::string& where) { return where; }
std::string Where(std::size_t line) { return "line " + std::to_string(line); }

// Reports a failed input after what is already converted, so that a terminal showing both
// streams shows them in input order.
void ReportFailure(cli::Output& out, std::string_view where, std::string_view what) {
    out.Flush();
    std::string message(where);
    message.append(": ").append(what);
    Say(message);
}

int WriteFailed(const cli::Output& out) {
    Say(i18n::Format(_("cannot write standard output: %s"), out.Error().c_str()));
    return 1;
}

// Runs `convert` on each operand, or on each line of standard input when there is none.
// `convert(input, where, out)` returns false when the input failed. Returns the exit status.
// A failed write ends the run before anything more is read: nobody takes the results.
template <typename Convert>
int ForEachInput(const Options& options, Convert convert) {
    cli::Output out(STDOUT_FILENO);
    bool allConverted = true;
    if (!options.operands.empty()) {
        std::size_t number = 0;
        for (std::string_view operand : options.operands) {
            allConverted &= convert(operand, "argument " + std::to_string(++number), out);
            if (out.Failed()) return WriteFailed(out);
        }
    } else {
        // Whatever is converted goes out before the program waits for more input, so a
        // pipeline fed slowly sees each result as its line arrives.
        cli::LineReader reader(STDIN_FILENO, kMaxLine, [&out] { return out.Flush(); });
        std::string_view line;
        std::size_t number = 0;
        for (;;) {
            const cli::LineReader::Result result = reader.Next(line);
            if (result == cli::LineReader::Result::kLine) {
                // The line number is spelt out only when something is reported.
                allConverted &= convert(line, ++number, out);
            } else if (result == cli::LineReader::Result::kTooLong) {
                ReportFailure(out, Where(++number),
                              // TRANSLATORS: of a line of input: the cap in MiB, then in bytes.
                              i18n::Format(_("longer than %1$zu MiB (%2$zu bytes)"), kMaxLine >> 20,
                                           kMaxLine));
                allConverted = false;
            } else {
                if (result == cli::LineReader::Result::kFailed && out.Flush()) {
                    Say(i18n::Format(_("cannot read standard input: %s"), reader.Error().c_str()));
                    allConverted = false;
                }
                break;
            }
            if (out.Failed()) return WriteFailed(out);
        }
    }
    if (!out.Flush()) return WriteFailed(out);
    return allConverted ? 0 : 1;
}

int Decode(const Options& options) {
    encoding::Decoder decoder(options.charset);
    auto decode = [&](std::string_view input, const auto& where, cli::Output& out) {
        switch (decoder.Decode(input)) {
            case encoding::Decoder::Status::kDecoded:
                out.Write(decoder.Address());
                break;
            case encoding::Decoder::Status::kNotALink:
                out.Write(input);
                break;
            case encoding::Decoder::Status::kFailed:
                ReportFailure(out, Where(where), decoder.Error());
                return false;
        }
        out.Write("\n");
        return true;
    };
    return ForEachInput(options, decode);
}

int Encode(const Options& options) {
    std::u16string address;
    const bool fromArguments = !options.operands.empty();
    auto encode = [&](std::string_view input, const auto& where, cli::Output& out) {
        // A blank line of a list stands for no address; an empty argument is the empty address.
        if (input.empty() && !fromArguments) {
            out.Write("\n");
            return true;
        }
        if (!encoding::Utf8ToUtf16(input, address)) {
            const std::size_t at = *encoding::FindInvalidUtf8(input);
            ReportFailure(out, Where(where),
                          i18n::Format(_("not valid UTF-8 text (at byte %zu)"), at + 1));
            return false;
        }
        for (encoding::LinkKind kind : options.kinds) {
            out.Write(encoding::EncodeLink(kind, address));
            out.Write("\n");
        }
        return true;
    };
    return ForEachInput(options, encode);
}

// Says why `open` did not open, on standard error and, since a clicked link has no terminal,
// as a desktop notification when notify-send is there. Without a desktop to show it on,
// notify-send's own complaints stay off standard error.
int OpenFailed(const std::string& why) {
    Say(why);
    links::RunProgram("notify-send", {std::string(kProgram), why}, true);
    return 1;
}

int Open(const Options& options) {
    if (options.operands.size() != 1) {
        return UsageError(options.operands.empty() ? std::string(_("missing link for open"))
                                                   : i18n::Format(_("open takes one link, not %zu"),
                                                                  options.operands.size()));
    }
    encoding::Decoder decoder(options.charset);
    std::string_view address;
    switch (decoder.Decode(options.operands.front())) {
        case encoding::Decoder::Status::kDecoded:
            // Browsers, too, drop white space around an address.
            address = encoding::Trim(decoder.Address());
            break;
        case encoding::Decoder::Status::kNotALink:
            return OpenFailed(_("not opened: not a thunder://, Flashget:// or qqdl:// link"));
        case encoding::Decoder::Status::kFailed:
            // TRANSLATORS: %s says why: an error of the link's decoding or a refusal.
            return OpenFailed(i18n::Format(_("not opened: %s"), decoder.Error().c_str()));
    }
    if (std::optional<std::string> refusal = links::RefusalOf(address))
        return OpenFailed(i18n::Format(_("not opened: %s"), refusal->c_str()));
    if (std::optional<std::string> error = links::OpenAddress(address)) return OpenFailed(*error);
    return 0;
}

std::string_view CommandName(Options::Command command) {
    switch (command) {
        case Options::Command::kEncode:
            return "encode";
        case Options::Command::kDecode:
            return "decode";
        case Options::Command::kOpen:
            break;
    }
    return "open";
}

// Writes `text` to standard output, which may fail like any output.
int Print(std::string_view text) {
    if (cli::WriteAll(STDOUT_FILENO, text)) return 0;
    Say(i18n::Format(_("cannot write standard output: %s"), std::strerror(errno)));
    return 1;
}

// The paragraphs of kHelp that name what the tables and limits hold.
constexpr std::size_t kUsageParagraph = 0;
constexpr std::size_t kResolveParagraph = 5;

// The columns of the help's descriptions: from the left one to the 80th.
constexpr std::size_t kDescriptionColumn = 20;
constexpr std::size_t kHelpWidth = 80;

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

// `items` joined by `separator` in lines that start at the descriptions' column and end by
// the 80th, each line but the first indented to that column.
std::string DescriptionLines(std::span<const std::string_view> items,
                             const std::string& separator) {
    const std::string_view lineEnd =
        std::string_view(separator).substr(0, separator.find_last_not_of(' ') + 1);
    std::string text;
    std::size_t column = kDescriptionColumn;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string_view after = i + 1 < items.size() ? lineEnd : std::string_view();
        const std::size_t width = Columns(items[i]) + Columns(after);
        if (i > 0) {
            if (column + Columns(separator) + width > kHelpWidth) {
                text.append(lineEnd).append("\n").append(kDescriptionColumn, ' ');
                column = kDescriptionColumn;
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

// The help, translated, with the link forms, the site rules and resolve's limits filled in
// from where they are kept.
int PrintHelp() {
    std::string forms;
    for (const encoding::LinkForm& form : encoding::kLinkForms) {
        if (!forms.empty()) forms += '|';
        forms += form.name;
    }
    // TRANSLATORS: stands between two items of a list in the help ("1000eb, good").
    const std::string separator = _(", ");
    std::string rules;
    for (const resolve::SiteRule& rule : resolve::kSiteRules) {
        if (!rules.empty()) rules += separator;
        encoding::AppendUtf8(rule.fragment, rules);
    }
    std::string text;
    for (std::size_t i = 0; i < std::size(kHelp); ++i) {
        if (!text.empty()) text += "\n";
        const char* paragraph = _(kHelp[i]);
        if (i == kUsageParagraph) {
            text += i18n::Format(paragraph, forms.c_str());
        } else if (i == kResolveParagraph) {
            text += i18n::Format(paragraph, rules.c_str(), resolve::kMaxPageLine >> 10,
                                 resolve::kPagesPerProcess, resolve::kMaxJobs,
                                 resolve::kDefaultJobs, resolve::kDefaultTimeoutSeconds,
                                 DescriptionLines(resolve::kBatchStatusNames, separator).c_str());
        } else {
            text += paragraph;
        }
        text += "\n";
    }
    return Print(text);
}

// The browser front end that resolve runs in this program's place, found where the engine
// module is (platform::kEngineFolders).
constexpr std::string_view kResolver = "tessvarn-resolve";

// Runs the resolver in this program's place with the arguments after "resolve"; returns only
// when it can't.
int Resolve(int argc, char** argv) {
    const std::string self = platform::ExecutableFolder();
    std::string lookedIn;
    for (const char* folder : platform::kEngineFolders) {
        const std::filesystem::path path =
            (std::filesystem::path(self) / folder / kResolver).lexically_normal();
        if (!lookedIn.empty()) lookedIn += ", ";
        lookedIn += path.string();
        if (self.empty() || access(path.c_str(), X_OK) != 0) continue;
        std::vector<char*> arguments = {argv[0]};
        for (int i = 2; i < argc; ++i) arguments.push_back(argv[i]);
        arguments.push_back(nullptr);
        execv(path.c_str(), arguments.data());
        // TRANSLATORS: the program's path, then the system's reason.
        Say(i18n::Format(_("cannot run %1$s: %2$s"), path.c_str(), std::strerror(errno)));
        return 1;
    }
    // TRANSLATORS: %1$s is the program looked for, %2$s the folders looked in, separated by
    // ", "; "cmake --install without --component links" is typed as it stands.
    Say(i18n::Format(_("resolve needs Tessvarn's browser engine, which is missing here (no %1$s "
                       "in %2$s); it is installed with the whole of Tessvarn (its Debian "
                       "package, or cmake --install without --component links)"),
                     std::string(kResolver).c_str(), lookedIn.c_str()));
    return 1;
}

// Whether `args` ask for help before any operand-only marker.
bool AsksForHelp(const std::vector<std::string_view>& args) {
    for (std::string_view arg : args) {
        if (arg == "--") return false;
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

// Parses the arguments after the command; on a usage error returns its exit status.
std::optional<int> ParseOptions(const std::vector<std::string_view>& args, Options& options) {
    const bool encode = options.command == Options::Command::kEncode;
    ArgumentScanner scanner(args);
    while (const std::optional<ArgumentScanner::Option> option = scanner.NextOption()) {
        const std::string_view name = option->name;
        if (!option->value && (name == "--help" || name == "-h")) return PrintHelp();
        const bool known = (encode && name == "--form") || (!encode && name == "--charset");
        if (!known) {
            // TRANSLATORS: %1$s is the option as given, %2$s the command (encode, decode...).
            return UsageError(i18n::Format(_("unknown option '%1$s' for %2$s"),
                                           std::string(name).c_str(),
                                           std::string(CommandName(options.command)).c_str()));
        }
        const std::optional<std::string_view> given = scanner.Value(*option);
        if (!given)
            return UsageError(
                i18n::Format(_("option '%s' needs a value"), std::string(name).c_str()));
        const std::string_view value = *given;
        const std::string lower = encoding::AsciiLower(value);
        if (name == "--form") {
            if (const std::optional<encoding::LinkKind> kind = encoding::LinkKindNamed(value)) {
                options.kinds = {*kind};
            } else {
                return UsageError(i18n::Format(_("unknown form '%s' (thunder, flashget or qqdl)"),
                                               std::string(value).c_str()));
            }
        } else {
            if (lower == "utf-8" || lower == "utf8") {
                options.charset = encoding::Charset::kUtf8;
            } else if (lower == "gbk" || lower == "cp936") {
                options.charset = encoding::Charset::kGbk;
            } else {
                return UsageError(i18n::Format(_("unknown charset '%s' (utf-8 or gbk)"),
                                               std::string(value).c_str()));
            }
        }
    }
    options.operands = scanner.Operands();
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // resolve's front end, run in this program's place, tells closed streams for itself.
    cli::HoldClosedStreams(argc > 1 && std::string_view(argv[1]) == "resolve");
    i18n::SetUpMessages();
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) return UsageError(_("missing command (encode, decode, open or resolve)"));
    const std::string_view command = args.front();
    if (command == "--help" || command == "-h") return PrintHelp();
    if (command == "--version" || command == "-V")
        return Print(std::string(kProgram) + " (Tessvarn) " TESSVARN_VERSION "\n");
    if (command == "resolve") {
        if (AsksForHelp({args.begin() + 1, args.end()})) return PrintHelp();
        return Resolve(argc, argv);
    }
    Options options;
    if (command == "encode") {
        options.command = Options::Command::kEncode;
    } else if (command == "decode") {
        options.command = Options::Command::kDecode;
    } else if (command == "open") {
        options.command = Options::Command::kOpen;
    } else if (command.starts_with("-")) {
        return UsageError(i18n::Format(_("unknown option '%s'"), std::string(command).c_str()));
    } else {
        return UsageError(i18n::Format(_("unknown command '%s' (encode, decode, open or resolve)"),
                                       std::string(command).c_str()));
    }
    args.erase(args.begin());
    if (std::optional<int> status = ParseOptions(args, options)) return *status;
    switch (options.command) {
        case Options::Command::kEncode:
            return Encode(options);
        case Options::Command::kDecode:
            return Decode(options);
        case Options::Command::kOpen:
            break;
    }
    return Open(options);
}
