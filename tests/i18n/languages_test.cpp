// Both programs' command-line answers in Chinese and in English, run from the build tree with
// the tests' own locales: the human text is the catalogue's, and what scripts read (results,
// exit statuses, the "tessvarn-links: line N:" prefix, the version) is the same in both.
#include <gtest/gtest.h>
#include <wchar.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "link_text.h"
#include "resolve/page_status.h"
#include "run_tool.h"

namespace {

using testing_support::Qqdl;
using testing_support::RunTool;
using testing_support::Thunder;
using testing_support::ToolRun;

const std::string kLinks = TESSVARN_LINKS_PATH;
const std::string kWindow = TESSVARN_APP_PATH;

// The child's whole environment: the tests' locales, the locale variables given, and no
// program on PATH (so that open finds no notify-send to reach a desktop with) and no display.
ToolRun RunIn(const std::string& program, const std::vector<std::string>& args,
              std::vector<std::string> locale, const std::string& input = {}) {
    std::vector<std::string> env = {"LOCPATH=" TESSVARN_TEST_LOCPATH, "PATH=/nonexistent"};
    env.insert(env.end(), locale.begin(), locale.end());
    return RunTool(program, args, input, false, {}, env);
}

const std::vector<std::string> kChinese = {"LANG=zh_CN.UTF-8"};
const std::vector<std::string> kEnglish = {"LANG=C.UTF-8"};

std::size_t BlankLines(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = text.find("\n\n"); at != std::string::npos;
         at = text.find("\n\n", at + 1))
        ++count;
    return count;
}

struct Answer {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;      // the same in both languages
    std::string english;  // standard error under C.UTF-8
    std::string chinese;  // standard error under zh_CN.UTF-8
};

TEST(Languages, OneMessageOfEachKind) {
    const std::string tooLong(std::size_t{2} << 20 | 1, 'a');
    const Answer answers[] = {
        {"usage error",
         kLinks,
         {"decode", "--form", "thunder"},
         "",
         2,
         "",
         "tessvarn-links: unknown option '--form' for decode\n"
         "Try 'tessvarn-links --help' for more information.\n",
         "tessvarn-links: decode 没有选项“--form”\n"
         "请尝试执行“tessvarn-links --help”来获取更多信息。\n"},
        {"line error, the lines around it converted",
         kLinks,
         {"decode"},
         Qqdl("abc") + "\nthunder://QUFhYmM=\n" + Thunder("def") + "\n",
         1,
         "abc\ndef\n",
         "tessvarn-links: line 2: no \"ZZ\" at the end of the decoded text\n",
         "tessvarn-links: line 2: 解码后的文本末尾没有“ZZ”\n"},
        {"argument error with placeholders in another order",
         kLinks,
         {"decode", Thunder("qqdl://YW Jj")},
         "",
         1,
         "",
         "tessvarn-links: argument 1: nested link at level 2: bad Base64 text: byte 0x20 at "
         "character 3\n",
         "tessvarn-links: argument 1: 第 2 层嵌套链接：Base64 文本有误：第 3 个字符为字节 "
         "0x20\n"},
        {"skipped line (too long), the next converted",
         kLinks,
         {"decode"},
         tooLong + "\nplain\n",
         1,
         "plain\n",
         "tessvarn-links: line 1: longer than 2 MiB (2097152 bytes)\n",
         "tessvarn-links: line 1: 长度超过 2 MiB（2097152 字节）\n"},
        {"open without an opener: the packages to install",
         kLinks,
         {"open", Qqdl("http://a.example/b")},
         "",
         1,
         "",
         "tessvarn-links: cannot open the address: neither gio (Debian package libglib2.0-bin) "
         "nor xdg-open (package xdg-utils) is installed\n",
         "tessvarn-links: 无法打开该地址：gio（Debian 软件包 libglib2.0-bin）和 xdg-open（软件包 "
         "xdg-utils）都没有安装\n"},
        {"resolve usage error, with its usage",
         kLinks,
         {"resolve", "--jobs", "0"},
         "",
         2,
         "",
         "tessvarn-links: --jobs takes a whole number from 1 to 64, not '0'\n"
         "Usage: tessvarn-links resolve [--json | --aria2 | --aria2-rpc[=URL]]\n"
         "                              [--aria2-secret-file FILE] [--jobs N]\n"
         "                              [--timeout SECONDS] [ADDRESS ...]\n"
         "Try 'tessvarn-links --help' for more information.\n",
         "tessvarn-links: --jobs 需要 1 到 64 之间的整数，而不是“0”\n"
         "用法：tessvarn-links resolve [--json | --aria2 | --aria2-rpc[=URL]]\n"
         "                             [--aria2-secret-file 文件] [--jobs N]\n"
         "                             [--timeout 秒数] [地址 ...]\n"
         "请尝试执行“tessvarn-links --help”来获取更多信息。\n"},
        {"empty decoded address",
         kLinks,
         {"decode", "qqdl://"},
         "",
         1,
         "",
         "tessvarn-links: argument 1: the link's address is empty\n",
         "tessvarn-links: argument 1: 链接中的地址为空\n"},
        {"open refusal",
         kLinks,
         {"open", Qqdl("file:///etc/passwd")},
         "",
         1,
         "",
         "tessvarn-links: not opened: the link's address is a file: address (only http, https, "
         "ftp, magnet and ed2k addresses are opened)\n",
         "tessvarn-links: 未打开：链接中的地址是 file: 地址（只打开 http、https、ftp、magnet 和 "
         "ed2k 地址）\n"},
        {"results",
         kLinks,
         {"decode", Thunder("http://example.com/普通下载.zip")},
         "",
         0,
         "http://example.com/普通下载.zip\n",
         "",
         ""},
        {"version",
         kLinks,
         {"--version"},
         "",
         0,
         "tessvarn-links (Tessvarn) " TESSVARN_VERSION "\n",
         "",
         ""},
        {"window usage error",
         kWindow,
         {"--bogus"},
         "",
         2,
         "",
         "tessvarn: unknown option '--bogus'\nTry 'tessvarn --help' for more information.\n",
         "tessvarn: 未知选项“--bogus”\n请尝试执行“tessvarn --help”来获取更多信息。\n"},
        {"window argument",
         kWindow,
         {"links.txt"},
         "",
         2,
         "",
         "tessvarn: unexpected argument 'links.txt'\nTry 'tessvarn --help' for more information.\n",
         "tessvarn: 多余的参数“links.txt”\n请尝试执行“tessvarn --help”来获取更多信息。\n"},
        {"window version",
         kWindow,
         {"--version"},
         "",
         0,
         "tessvarn (Tessvarn) " TESSVARN_VERSION "\n",
         "",
         ""},
        {"window without a display: one line of its own, not the toolkit's",
         kWindow,
         {},
         "",
         1,
         "",
         "tessvarn: cannot open a display: the window needs a desktop session (DISPLAY or "
         "WAYLAND_DISPLAY)\n",
         "tessvarn: 无法打开显示：窗口需要桌面会话（DISPLAY 或 WAYLAND_DISPLAY）\n"},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.name);
        const ToolRun english = RunIn(a.program, a.args, kEnglish, a.input);
        EXPECT_EQ(english.status, a.status);
        EXPECT_EQ(english.out, a.out);
        EXPECT_EQ(english.err, a.english);
        const ToolRun chinese = RunIn(a.program, a.args, kChinese, a.input);
        EXPECT_EQ(chinese.status, a.status);
        EXPECT_EQ(chinese.out, a.out);
        EXPECT_EQ(chinese.err, a.chinese);
    }
}

TEST(Languages, HelpInEachLanguage) {
    struct Help {
        std::string program;
        std::string english, chinese;  // the first lines
        std::string englishLine, chineseLine;
    };
    const Help helps[] = {
        {kLinks, "Usage: tessvarn-links encode [--form thunder|flashget|qqdl] [ADDRESS ...]\n",
         "用法：tessvarn-links encode [--form thunder|flashget|qqdl] [地址 ...]\n",
         "\n  -h, --help     show this help and exit\n",
         "\n  -h, --help     显示此帮助信息并退出\n"},
        {kWindow, "Usage: tessvarn\n", "用法：tessvarn\n",
         "\n  --help     show this help and exit\n", "\n  --help     显示此帮助信息并退出\n"},
    };
    for (const Help& h : helps) {
        SCOPED_TRACE(h.program);
        const ToolRun english = RunIn(h.program, {"--help"}, kEnglish);
        EXPECT_EQ(english.status, 0);
        EXPECT_TRUE(english.out.starts_with(h.english)) << english.out;
        EXPECT_NE(english.out.find(h.englishLine), std::string::npos) << english.out;
        const ToolRun chinese = RunIn(h.program, {"--help"}, kChinese);
        EXPECT_EQ(chinese.status, 0);
        EXPECT_TRUE(chinese.out.starts_with(h.chinese)) << chinese.out;
        EXPECT_NE(chinese.out.find(h.chineseLine), std::string::npos) << chinese.out;
        // Paragraph by paragraph, each translated whole: as many blank lines as in English.
        EXPECT_EQ(BlankLines(chinese.out), BlankLines(english.out)) << chinese.out;
    }
}

// The converter's help and resolve's usage lines, byte for byte as they were written by hand
// before the option tables made them (tests/i18n/help/), in English (C and C.UTF-8) and in
// Chinese: a column, a line break or a space that the tables' layout moves fails here. A
// change of the words goes into the tables and into these files.
TEST(Languages, HelpIsLaidOutAsWritten) {
    auto expected = [](const std::string& name) {
        std::ifstream in(std::string(TESSVARN_HELP_DIR "/") + name, std::ios::binary);
        EXPECT_TRUE(in.is_open()) << name;
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const struct {
        std::vector<std::string> language;
        std::string name;  // of the files
    } languages[] = {{{"LANG=C"}, "en"}, {kEnglish, "en"}, {kChinese, "zh_CN"}};
    const std::vector<std::vector<std::string>> helps = {
        {"--help"}, {"-h"}, {"resolve", "--help"}, {"encode", "--help"}, {"open", "-h"}};
    for (const auto& language : languages) {
        SCOPED_TRACE(language.language.front());
        const std::string help = expected("tessvarn-links." + language.name + ".txt");
        ASSERT_FALSE(help.empty());
        for (const std::vector<std::string>& args : helps) {
            SCOPED_TRACE(testing::PrintToString(args));
            const ToolRun run = RunIn(kLinks, args, language.language);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.out, help);
            EXPECT_EQ(run.err, "");
        }
        const ToolRun usage = RunIn(kLinks, {"resolve", "--jobs", "0"}, language.language);
        EXPECT_EQ(usage.status, 2);
        EXPECT_EQ(usage.out, "");
        EXPECT_EQ(usage.err, expected("resolve-usage." + language.name + ".txt"));
    }
}

// The columns that a terminal gives `line` (UTF-8), as the C library counts them: two for
// each wide character, such as a Chinese one.
int Columns(const std::string& line) {
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    const locale_t previous = ::uselocale(utf8);
    std::mbstate_t state{};
    int columns = 0;
    for (std::size_t at = 0; at < line.size();) {
        wchar_t character = 0;
        const std::size_t length =
            std::mbrtowc(&character, line.data() + at, line.size() - at, &state);
        if (length == 0 || length > line.size() - at) {
            columns = -1;  // not UTF-8: never fits
            break;
        }
        columns += std::max(::wcwidth(character), 0);
        at += length;
    }
    ::uselocale(previous);
    return columns;
}

// Every help, in each language, fits a terminal of 80 columns.
TEST(Languages, HelpWithinEightyColumns) {
    ASSERT_EQ(Columns("a普通下载“x”"), 12);
    const std::vector<std::vector<std::string>> helps = {
        {kLinks, "--help"}, {kLinks, "resolve", "--help"}, {kWindow, "--help"}};
    for (const std::vector<std::string>& help : helps) {
        for (const std::vector<std::string>& language : {kEnglish, kChinese}) {
            SCOPED_TRACE(testing::PrintToString(help) + " " + language.front());
            const ToolRun run = RunIn(help.front(), {help.begin() + 1, help.end()}, language);
            ASSERT_EQ(run.status, 0);
            std::istringstream lines(run.out);
            std::size_t count = 0;
            for (std::string line; std::getline(lines, line); ++count)
                EXPECT_LE(Columns(line), 80) << line;
            EXPECT_GT(count, 5u);
        }
    }
}

// The --json option's description lists every status that the JSON output gives, in their
// order, in each language, however the list is broken across lines.
TEST(Languages, HelpListsEveryJsonStatus) {
    const struct {
        std::vector<std::string> language;
        std::string separator;  // between two names, white space aside
    } cases[] = {{kEnglish, ","}, {kChinese, "、"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language.front());
        const ToolRun run = RunIn(kLinks, {"--help"}, c.language);
        ASSERT_EQ(run.status, 0);
        const std::size_t json = run.out.find("\n  --json ");
        const std::size_t jobs = run.out.find("\n  --jobs ");
        ASSERT_NE(json, std::string::npos) << run.out;
        ASSERT_NE(jobs, std::string::npos) << run.out;
        ASSERT_LT(json, jobs);
        std::string description = run.out.substr(json, jobs - json);
        std::erase_if(description, [](char ch) { return ch == ' ' || ch == '\n'; });
        std::string list;
        for (std::string_view name : resolve::kBatchStatusNames)
            list.append(list.empty() ? "" : c.separator).append(name);
        EXPECT_NE(description.find(list), std::string::npos) << list << " in\n" << description;
    }
}

// The messages' language comes from the environment as gettext reads it: LANGUAGE (unless the
// locale is C or POSIX), then LC_ALL, LC_MESSAGES and LANG; a locale that the system lacks is
// C.
TEST(Languages, ChosenAsGettextDoes) {
    struct Case {
        std::vector<std::string> locale;
        bool chinese;
    };
    const Case cases[] = {
        {{}, false},
        {{"LANG=zh_CN.UTF-8"}, true},
        {{"LANG=C.UTF-8"}, false},
        {{"LANG=POSIX"}, false},
        {{"LANG=zh_CN.UTF-8", "LC_ALL=C.UTF-8"}, false},
        {{"LANG=C.UTF-8", "LC_ALL=zh_CN.UTF-8"}, true},
        {{"LANG=C.UTF-8", "LC_MESSAGES=zh_CN.UTF-8"}, true},
        {{"LANG=zh_CN.UTF-8", "LC_MESSAGES=C.UTF-8"}, false},
        {{"LANG=zh_CN.UTF-8", "LANGUAGE=en"}, false},
        {{"LANG=zh_CN.UTF-8", "LANGUAGE=fr:zh_CN"}, true},
        {{"LANG=C", "LANGUAGE=zh_CN"}, false},
        {{"LANG=de_DE.UTF-8", "LANGUAGE=zh_CN"}, false},  // a locale that is not there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.locale));
        const ToolRun run = RunIn(kLinks, {"frobnicate"}, c.locale);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.chinese ? "tessvarn-links: 未知命令“frobnicate”（可用 encode、"
                                       "decode、open 或 resolve）\n请尝试执行“tessvarn-links "
                                       "--help”来获取更多信息。\n"
                                     : "tessvarn-links: unknown command 'frobnicate' (encode, "
                                       "decode, open or resolve)\nTry 'tessvarn-links --help' "
                                       "for more information.\n");
    }
}

}  // namespace
