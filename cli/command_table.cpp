/*
 * Describes the command line of the encode, decode, open and resolve commands as constant data;
 * apart from one compile-time lambda, nothing here runs. The layers build on each other: arrays of
 * help lines feed the options, arrays of option pointers feed the commands, and three spans at the
 * end expose the commands and the shared options. Everything is linked by pointer or view rather
 * than owned, so each piece needs static storage and must stand above the piece that refers to it.
 * Help texts, value ranges and refusal messages state the same limits separately and have to be
 * changed together.
 */
#include "cli/command_table.h"

#include <array>
#include <string_view>

#include "encoding/link_forms.h"
#include "i18n/messages.h"
#include "resolve/batch_limits.h"

// The help's words, written in English as the lines of its paragraphs; what the catalogues
// translate is each paragraph whole, as cli/help_text.h composes it.

namespace cli {
namespace {

// encode

// --form takes the names of encoding::kLinkForms.
constexpr std::array<Choice, encoding::kLinkForms.size()> kFormChoices = [] {
    // Sized by kLinkForms and filled from it at compile time, so a form added to that table
    // becomes a choice here without an edit. The kind is stored as a plain int; whoever reads the
    // chosen value has to cast it back to the same enum.
    std::array<Choice, encoding::kLinkForms.size()> choices{};
    for (std::size_t i = 0; i < choices.size(); ++i)
        choices[i] = {encoding::kLinkForms[i].name, static_cast<int>(encoding::kLinkForms[i].kind)};
    return choices;
}();
constexpr std::string_view kFormHelp[] = {
    "print only the link of FORM: thunder, flashget or qqdl",
};
// The commas between lines matter: without one, C++ silently joins two neighbouring literals into
// one longer line. This text also holds real percent signs ("%C3%B6"), so it must not go through a
// printf-style formatter, which would read "%C" as a conversion.
constexpr std::string_view kEncodeDescription[] = {
    "prints the thunder, Flashget and qqdl links of each address, in that",
    "order, exactly as the Tessvarn window makes them. Addresses are UTF-8",
    "and are encoded over their code page 936 (GBK) bytes; a character",
    "without a code page 936 form is carried as its UTF-8 bytes in",
    "percent-encoding (\"ö\" as \"%C3%B6\"), as a browser sends it. An empty",
    "input line gives an empty output line.",
};

// decode and open

constexpr Choice kCharsetChoices[] = {
    {"utf-8", static_cast<int>(encoding::Charset::kUtf8)},
    {"utf8", static_cast<int>(encoding::Charset::kUtf8), false},
    {"gbk", static_cast<int>(encoding::Charset::kGbk)},
    {"cp936", static_cast<int>(encoding::Charset::kGbk), false},
};
constexpr std::string_view kCharsetHelp[] = {
    "read decoded addresses as utf-8 or as gbk (code page 936);",
    "by default as UTF-8 when they are valid UTF-8, else as GBK",
};
constexpr std::string_view kDecodeDescription[] = {
    "prints the direct address of each link, as UTF-8. The scheme may be in",
    "any letter case; white space around the link, missing \"=\" padding,",
    "FlashGet's \"&...\" tail and closing marker with or without brackets",
    "are accepted, and a link that carries another link is decoded again.",
    "An address holding a NUL character or a line break is refused, since",
    "it could not stand on one line. Any other line (magnet: and ed2k:",
    "links, blank lines, text in any encoding) is printed as it is, byte",
    "for byte, with LF as its line ending.",
};
constexpr std::string_view kOpenDescription[] = {
    "decodes LINK as decode does and hands its address, as one argument,",
    "to the desktop's opener (gio open, else xdg-open), so that the",
    "browser or download tool set up for it takes it; the desktop runs",
    "this when such a link is clicked. Only http, https, ftp, magnet and",
    "ed2k addresses are opened; any other (file:, javascript:, one without",
    "a scheme, one with a space or a control character) is refused, on",
    "standard error and, when notify-send is there, as a desktop",
    "notification. Exit status 0 when the opener started and succeeded,",
    "else 1.",
};

// resolve: its paragraph's placeholders are filled in by the help (links/help.cpp).

constexpr std::string_view kJsonHelp[] = {
    "one JSON object per line instead: \"page\" (its address),",
    "\"code\" when the line gives one, \"status\", \"address\"",
    "when resolved, \"error\" when load-failed; the statuses",
    "(skipped for a blank or comment line):",
    "%7$s",
    "When resolved also \"referer\", \"user_agent\" and",
    "\"cookie\", the session that read the page, as --aria2",
    "gives it (its cookies too: keep the output private)",
};
constexpr std::string_view kAria2Help[] = {
    "aria2's input file instead: each address followed by the",
    "options its download needs, as the session that read the",
    "page had them: \" referer=\" the page read, \" user-agent=\",",
    "\" header=Cookie: ...\" with the cookies it holds for the",
    "address; a \"#\" comment line for each input line without",
    "one. The output then holds session cookies: keep it private",
};
constexpr std::string_view kAria2RpcHelp[] = {
    "hand each download, with those options, to a running aria2",
    "(aria2c --enable-rpc) the moment it is known, at URL (http",
    "or https; default http://127.0.0.1:6800/jsonrpc, the",
    "address only after \"=\"); each output line is aria2's GID,",
    "or empty. The secret (aria2's --rpc-secret) comes from",
    "ARIA2_RPC_SECRET, never from the command line, or from",
};
// Finishes the sentence that kAria2RpcHelp leaves open with "or from", so this option has to be
// listed directly after --aria2-rpc.
constexpr std::string_view kAria2SecretFileHelp[] = {
    "the first line of FILE",
};
// Placeholder numbers run through all of resolve's help as one series: 1 to 3 are in the
// description, 4 and 5 here, 6 in --timeout and 7 in --json. Renumbering one means renumbering the
// others and kResolveNotes.
constexpr std::string_view kJobsHelp[] = {
    "pages loaded at once, 1 to %4$d (default %5$d), in one engine",
};
constexpr std::string_view kTimeoutHelp[] = {
    "the most a page may take, from its request to its result",
    "(default %6$d); a page past it is ended and named",
};
constexpr std::string_view kResolveDescription[] = {
    "prints the direct download address of each share page, exactly as the",
    "window's 解析 finds it: the page, loaded in a hidden browser (the",
    "window's, with all its guards), must belong to a share site by the",
    "window's rules (%1$s), and the",
    "last link that the site's rule takes is the result when it leads to",
    "an http, https or ftp address. A line may hold text around the",
    "page's address (its first http or https address) and the share's code",
    "(提取码: abcd, 密码：abcd, code=abcd, or ?pwd=abcd in the address): a",
    "page with exactly one password field, in a form, gets the code and is",
    "submitted, once, before its link is read. One output line per input",
    "line or argument, in input order, each as soon as it and every one",
    "before it are known: the address, or an empty line, and standard",
    "error says why (no rule, the page did not load, no such link on it,",
    "its link leads to javascript:... or to no address, timed out, not an",
    "address). A blank line or a comment line (# first) gives an empty",
    "line and no message; a line or argument longer than %2$zu KiB or with",
    "a control character is refused. The browser runs on an Xvfb of its",
    "own, never on the desktop's display, even with DISPLAY set. Every",
    "process of the browser ends with the run, on SIGINT, SIGTERM or a",
    "closed output too. Memory stays bounded whatever the list's length:",
    "each page process serves %3$d pages, then a fresh one takes over (some",
    "160 MiB at --jobs 1, 310 MiB at --jobs 4 on typical share pages).",
};
// Unlike the arrays above, this is a single element: the literals have no commas between them, so
// they join into one string that carries its own line breaks.
constexpr std::string_view kResolveNotes[] = {
    "%1$s is the list of the share sites' address fragments, %2$zu the longest\n"
    "line in KiB, %3$d the pages a page process serves, %4$d the most jobs, %5$d the default\n"
    "number of jobs, %6$d the default timeout in seconds, %7$s the --json statuses (resolved,\n"
    "no-rule ...), typed as they stand: it fills lines of its own from the descriptions' left\n"
    "column to the 80th.",
};

// --json, --aria2 and --aria2-rpc: one output at a time.
constexpr int kOutputGroup = 1;

constexpr std::string_view kHelpHelp[] = {"show this help and exit"};
constexpr std::string_view kVersionHelp[] = {"show the version and exit"};

}  // namespace

// C++ requires designated initializers in the order the members are declared, so a field added
// here must keep that order; the fields left out take their defaults. N_, by gettext's convention,
// only marks a text for extraction, and the translation is looked up when the message is used.
const Option kFormOption = {
    .name = "--form",
    .takes = Takes::kValue,
    .placeholder = "FORM",
    // The forms' names are filled in when the help is printed, so that a new form needs no
    // new translation.
    .usageValue = "%s",
    .choices = kFormChoices,
    .refusal = N_("unknown form '%s' (thunder, flashget or qqdl)"),
    .offers = Offers::kChoices,
    .help = kFormHelp,
};

// Four spellings lead to two charsets: "utf8" gives the same value as "utf-8", and "cp936" the
// same as "gbk". The two extra spellings are the ones flagged false, and neither the refusal nor
// the help mentions them.
const Option kCharsetOption = {
    .name = "--charset",
    .takes = Takes::kValue,
    .placeholder = "CHARSET",
    .choices = kCharsetChoices,
    .refusal = N_("unknown charset '%s' (utf-8 or gbk)"),
    .offers = Offers::kChoices,
    .help = kCharsetHelp,
};

const Option kJsonOption = {
    .name = "--json",
    .group = kOutputGroup,
    .help = kJsonHelp,
};

const Option kAria2Option = {
    .name = "--aria2",
    .group = kOutputGroup,
    .help = kAria2Help,
};

const Option kAria2RpcOption = {
    .name = "--aria2-rpc",
    .takes = Takes::kValueAfterEquals,
    .placeholder = "URL",
    .group = kOutputGroup,
    .help = kAria2RpcHelp,
};

// Has no group on purpose of use: it accompanies --aria2-rpc, and sharing kOutputGroup would make
// the two exclude each other.
const Option kAria2SecretFileOption = {
    .name = "--aria2-secret-file",
    .takes = Takes::kValue,
    .placeholder = "FILE",
    .offers = Offers::kFiles,
    .help = kAria2SecretFileHelp,
};

// The refusal has its own numbering, apart from the help's: %1$d is the upper limit and %2$s the
// word given, numbered so that a translation may reorder them. The lower limit 1 is typed into the
// message, so it must change along with the range.
const Option kJobsOption = {
    .name = "--jobs",
    .takes = Takes::kValue,
    .placeholder = "N",
    .range = {Range::Kind::kWholeNumber, 1, resolve::kMaxJobs},
    .refusal = N_("--jobs takes a whole number from 1 to %1$d, not '%2$s'"),
    .help = kJobsHelp,
};

// The lower bound 0 is itself refused, as the message says "above 0", whereas the 1 of --jobs is
// allowed: 0.5 seconds is valid, 0 is not.
const Option kTimeoutOption = {
    .name = "--timeout",
    .takes = Takes::kValue,
    .placeholder = "SECONDS",
    .range = {Range::Kind::kRealNumber, 0, resolve::kMaxTimeoutSeconds},
    .refusal = N_("--timeout takes seconds above 0, up to %1$d, not '%2$s'"),
    .help = kTimeoutHelp,
};

const Option kHelpOption = {
    .name = "--help",
    .shortName = "-h",
    .help = kHelpHelp,
};

const Option kVersionOption = {
    .name = "--version",
    .shortName = "-V",
    .help = kVersionHelp,
};

namespace {

// These arrays hold addresses, so commands that share an option refer to one object. They can be
// constexpr although the options are merely const, because the address of a static object is a
// constant expression.
constexpr const Option* kEncodeOptions[] = {&kFormOption};
constexpr const Option* kDecodeOptions[] = {&kCharsetOption};
constexpr const Option* kResolveOptions[] = {&kJsonOption,     &kAria2Option,
                                             &kAria2RpcOption, &kAria2SecretFileOption,
                                             &kJobsOption,     &kTimeoutOption};
// --help stands in both this list and the next, --version only in this one.
constexpr const Option* kGlobals[] = {&kHelpOption, &kVersionOption};
constexpr const Option* kEveryCommands[] = {&kHelpOption};

}  // namespace

const Command kEncodeCommand = {"encode", kEncodeOptions, "[ADDRESS ...]", kEncodeDescription};
const Command kDecodeCommand = {"decode", kDecodeOptions, "[LINK ...]", kDecodeDescription};
// Shares decode's option list, so an option added there reaches both commands. The operand has no
// brackets or dots because open takes exactly one link, while the other commands accept none or
// several.
const Command kOpenCommand = {"open", kDecodeOptions, "LINK", kOpenDescription};
// The only command that sets the last two members; its notes explain the numbered placeholders of
// its help.
const Command kResolveCommand = {"resolve", kResolveOptions, "[ADDRESS ...]", kResolveDescription,
                                 true,      kResolveNotes};

namespace {

// A new command has to be entered here as well, since kCommands shows just what this array lists.
constexpr const Command* kCommandList[] = {&kEncodeCommand, &kDecodeCommand, &kOpenCommand,
                                           &kResolveCommand};

}  // namespace

const std::span<const Command* const> kCommands = kCommandList;
const std::span<const Option* const> kGlobalOptions = kGlobals;
const std::span<const Option* const> kEveryCommandsOptions = kEveryCommands;

}  // namespace cli
