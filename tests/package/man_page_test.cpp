// The manual pages: clean for both formatters, and saying what the programs' --help says
// (the same usage lines, the same options described, the programs' version), read from both
// each time so that they follow each other's changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_table.h"
#include "programs.h"
#include "resolve/page_status.h"

namespace tessvarn_test {
namespace {

struct Page {
    const char* program;
    const char* page;  // configured, uncompressed
};

void PrintTo(const Page& page, std::ostream* out) { *out << page.page; }

const Page kPages[] = {
    {TESSVARN_APP_PATH, TESSVARN_MAN_DIR "/tessvarn.1"},
    {TESSVARN_LINKS_PATH, TESSVARN_MAN_DIR "/tessvarn-links.1"},
};

// The page as plain text, one synopsis or tag per line: mandoc's terminal output (`device`
// ascii or utf8), wide, with its overstriking for bold and underline taken out.
std::string Rendered(const std::string& page, const char* device = "ascii") {
    const ToolRun run = RunProgram({"mandoc", "-T", device, "-O", "width=300", page});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string text;
    for (char c : run.out) {
        if (c == '\b') {
            // The character before, with all its UTF-8 bytes.
            while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
                text.pop_back();
            if (!text.empty()) text.pop_back();
        } else {
            text += c;
        }
    }
    return text;
}

// The lines of the section `name` of a rendered page (headings stand at column 0).
std::vector<std::string> Section(const std::string& rendered, const std::string& name) {
    std::vector<std::string> lines;
    bool inside = false;
    for (const std::string& line : Lines(rendered)) {
        if (!line.empty() && line[0] != ' ') {
            inside = line == name;
            continue;
        }
        if (inside) lines.push_back(line);
    }
    return lines;
}

// Each page beside its program: the program's --help and the page as rendered.
class ManPage : public testing::TestWithParam<Page> {
  protected:
    void SetUp() override {
        const ToolRun help = RunProgram({GetParam().program, "--help"});
        ASSERT_EQ(help.status, 0);
        m_help = help.out;
        m_rendered = Rendered(GetParam().page);
    }

    std::string m_help, m_rendered;
};

TEST_P(ManPage, FormattersHaveNothingToSay) {
    const ToolRun mandoc = RunProgram({"mandoc", "-T", "lint", GetParam().page});
    EXPECT_EQ(mandoc.status, 0);
    EXPECT_EQ(mandoc.out + mandoc.err, "");
    const ToolRun groff =
        RunProgram({"groff", "-man", "-ww", "-z", "-K", "utf8", "-T", "utf8", GetParam().page});
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.out + groff.err, "");
}

// man formats a page for the terminal that the locale names: an ASCII one with no locale or C,
// where troff has no glyph for the window's Chinese captions, and keeps what it made in its
// cache for later readers. Each device has the captions in a form it can show, and nothing
// to warn about (both pages name 普通下载).
TEST_P(ManPage, EveryTerminalGetsTheCaptions) {
    struct Device {
        const char* name;
        const char* caption;  // how 普通下载 reads there
    };
    for (const Device device : {Device{"ascii", "Putong xiazai"}, Device{"latin1", "Putong xiazai"},
                                Device{"utf8", "普通下载"}}) {
        SCOPED_TRACE(device.name);
        const ToolRun groff = RunProgram({"groff", "-man", "-ww", "-K", "utf8", "-T", device.name,
                                          "-P", "-cbou", GetParam().page});
        EXPECT_EQ(groff.status, 0);
        EXPECT_EQ(groff.err, "");
        EXPECT_NE(groff.out.find(device.caption), std::string::npos) << groff.out;
    }
}

// The same through man itself, in the locales a fresh system has.
TEST_P(ManPage, ManShowsItInEveryLocale) {
    const std::string man = Which("man");
    if (man.empty()) GTEST_SKIP() << "man-db is not installed";
    struct Locale {
        const char* setting;  // "" for none
        const char* caption;
    };
    for (const Locale locale : {Locale{"", "Putong xiazai"}, Locale{"LANG=C", "Putong xiazai"},
                                Locale{"LANG=C.UTF-8", "普通下载"}}) {
        SCOPED_TRACE(locale.setting);
        std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "MANWIDTH=80",
                                        "MAN_KEEP_FORMATTING=0", "MANPAGER=cat", "PAGER=cat"};
        if (*locale.setting) env.emplace_back(locale.setting);
        const ToolRun run =
            testing_support::RunTool(man, {"-l", GetParam().page}, {}, false, {}, env);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        std::string text;
        for (char c : run.out)
            if (c == '\b' && !text.empty())
                text.pop_back();
            else
                text += c;
        EXPECT_NE(text.find(locale.caption), std::string::npos) << text;
    }
}

TEST_P(ManPage, SynopsisIsTheHelpsUsage) {
    const std::vector<std::string> usage = UsageLines(m_help);
    ASSERT_FALSE(usage.empty()) << m_help;
    std::vector<std::string> synopsis;
    for (const std::string& line : Section(m_rendered, "SYNOPSIS"))
        if (!Trim(line).empty()) synopsis.push_back(UsageLines("or: " + Trim(line)).front());
    EXPECT_EQ(synopsis, usage);
}

TEST_P(ManPage, DescribesTheOptionsTheHelpDescribes) {
    std::set<std::string> described;
    for (const std::string& line : Lines(m_help))
        if (Trim(line).starts_with("-")) described.merge(LeadingOptions(line));
    ASSERT_FALSE(described.empty()) << m_help;

    // OPTIONS is a list of tags at the page's first indentation, each a line of its own or
    // followed by its text on the same line.
    std::set<std::string> tagged;
    for (const std::string& line : Section(m_rendered, "OPTIONS"))
        if (line.starts_with("       -")) tagged.merge(LeadingOptions(line));
    EXPECT_EQ(tagged, described);
}

// The tag that leads a line of OPTIONS as rendered: its options and their values' names,
// as the help spells them ("--jobs N", "-h, --help"); "" for a line that is no tag.
std::string TagOf(const std::string& line) {
    std::string tag;
    for (const std::string& word : Words(line)) {
        const std::string bare = word.ends_with(',') ? word.substr(0, word.size() - 1) : word;
        if (!IsOption(bare) && (tag.empty() || !IsPlaceholder(bare))) break;
        tag += (tag.empty() ? "" : " ") + word;
    }
    return tag;
}

// The OPTIONS of tessvarn-links(1) tag every option of the option tables (cli/command_table.h)
// as the help spells it, with its value's name, and no option that the tables lack.
TEST(ConverterManPage, TagsEveryOptionOfTheTables) {
    std::set<std::string> spellings;
    for (const cli::Command* command : cli::kCommands)
        for (const cli::Option* option : command->options)
            spellings.insert(cli::HelpSpelling(*option));
    for (const cli::Option* option : cli::kGlobalOptions)
        spellings.insert(cli::HelpSpelling(*option));
    std::set<std::string> tags;
    for (const std::string& line :
         Section(Rendered(TESSVARN_MAN_DIR "/tessvarn-links.1"), "OPTIONS"))
        if (line.starts_with("       -")) tags.insert(TagOf(line));
    EXPECT_EQ(tags, spellings);
}

// The page explains each status of resolve --json in words of its own: every status the
// program can write is among them.
TEST(ConverterManPage, ExplainsEveryJsonStatus) {
    std::string paragraph;
    bool inside = false;
    for (const std::string& line :
         Section(Rendered(TESSVARN_MAN_DIR "/tessvarn-links.1"), "OPTIONS")) {
        if (line.starts_with("       -")) inside = line.starts_with("       --json");
        if (inside) paragraph += " " + Trim(line);
    }
    ASSERT_FALSE(paragraph.empty());
    for (std::string_view status : resolve::kBatchStatusNames)
        EXPECT_NE(paragraph.find(" " + std::string(status)), std::string::npos)
            << status << " in: " << paragraph;
}

TEST_P(ManPage, CarriesTheProgramsVersion) {
    const ToolRun version = RunProgram({GetParam().program, "--version"});
    ASSERT_EQ(version.status, 0);
    const std::vector<std::string> words = Words(version.out);
    ASSERT_FALSE(words.empty());
    // The footer: the source ("Tessvarn 0.1.0"), the date, the title.
    const std::vector<std::string> lines = Lines(m_rendered);
    auto footer = std::find_if(lines.rbegin(), lines.rend(),
                               [](const std::string& line) { return !Trim(line).empty(); });
    ASSERT_NE(footer, lines.rend());
    EXPECT_TRUE(footer->starts_with("Tessvarn " + words.back() + " ")) << *footer;
    EXPECT_NE(footer->find(TESSVARN_RELEASE_DATE), std::string::npos) << *footer;
}

INSTANTIATE_TEST_SUITE_P(Programs, ManPage, testing::ValuesIn(kPages),
                         [](const testing::TestParamInfo<Page>& info) {
                             std::string name = std::filesystem::path(info.param.page).stem();
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Each translated page beside its English one: both made from one template, so the same
// synopsis, options, version and date, and just as clean for the formatters. (mandoc's notes
// of style are left out: it measures a line's length with each Chinese character spelt as an
// 8-byte escape.)
struct Translation {
    const char* english;
    const char* page;
    const char* synopsis;  // the translated headings
    const char* options;
};

void PrintTo(const Translation& page, std::ostream* out) { *out << page.page; }

const Translation kTranslations[] = {
    {TESSVARN_MAN_DIR "/tessvarn.1", TESSVARN_MAN_DIR "/zh_CN/tessvarn.1", "概述", "选项"},
    {TESSVARN_MAN_DIR "/tessvarn-links.1", TESSVARN_MAN_DIR "/zh_CN/tessvarn-links.1", "概述",
     "选项"},
};

// The options that the lines name, in the order they come, with their values (ADDRESS and
// its translations aside): what a person types.
std::vector<std::string> TypedWords(const std::vector<std::string>& lines) {
    std::vector<std::string> words;
    for (const std::string& line : lines) {
        for (const std::string& word : Words(line)) {
            if (word.starts_with("-") || word.starts_with("[-") || word.starts_with("tessvarn") ||
                word.find('|') != std::string::npos)
                words.push_back(word);
        }
    }
    return words;
}

class TranslatedManPage : public testing::TestWithParam<Translation> {};

TEST_P(TranslatedManPage, FormattersHaveNothingToSay) {
    const ToolRun mandoc = RunProgram({"mandoc", "-T", "lint", "-W", "warning", GetParam().page});
    EXPECT_EQ(mandoc.status, 0);
    EXPECT_EQ(mandoc.out + mandoc.err, "");
    // Chinese text has no spaces to stretch: adjusted to both margins, groff 1.23 (Debian 13)
    // warns that such a line "cannot adjust". The page is set ragged-right, tags included.
    const ToolRun groff =
        RunProgram({"groff", "-man", "-ww", "-z", "-K", "utf8", "-T", "utf8", GetParam().page});
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.out + groff.err, "");
}

// A command or message in the text, set in bold or italics, is never cut across two lines:
// "tail" at the end of one and "-f" at the start of the next would be no command to copy.
TEST_P(TranslatedManPage, CommandsStayOnOneLine) {
    const ToolRun source = RunProgram({"cat", GetParam().page});
    ASSERT_EQ(source.status, 0);
    std::vector<std::string> spans;
    for (const std::string& line : Lines(source.out)) {
        if (line.starts_with(".") || line.starts_with("'")) continue;
        for (std::size_t at = line.find("\\fB"); at != std::string::npos;
             at = line.find("\\fB", at + 1)) {
            const std::size_t end = line.find("\\f", at + 3);
            if (end == std::string::npos) break;
            // The span as the page shows it: its escapes for - and space read as themselves.
            std::string text;
            const std::string raw = line.substr(at + 3, end - at - 3);
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\\' && i + 1 < raw.size()) {
                    const char next = raw[++i];
                    if (next == '-' || next == ' ')
                        text += next;
                    else if (next != ':' && next != '&')
                        text += '\\', text += next;
                } else {
                    text += raw[i];
                }
            }
            if (text.find(' ') != std::string::npos) spans.push_back(text);
        }
    }
    ASSERT_FALSE(spans.empty());
    const ToolRun groff =
        RunProgram({"groff", "-man", "-K", "utf8", "-T", "utf8", "-P", "-cbou", GetParam().page});
    ASSERT_EQ(groff.status, 0);
    std::vector<std::string> rendered;
    for (const std::string& line : Lines(groff.out)) rendered.push_back(line);
    for (const std::string& span : spans) {
        SCOPED_TRACE(span);
        EXPECT_TRUE(std::any_of(rendered.begin(), rendered.end(), [&](const std::string& line) {
            return line.find(span) != std::string::npos;
        }));
    }
}

TEST_P(TranslatedManPage, SaysWhatTheEnglishPageSays) {
    const std::string english = Rendered(GetParam().english, "utf8");
    const std::string translated = Rendered(GetParam().page, "utf8");
    EXPECT_EQ(TypedWords(Section(translated, GetParam().synopsis)),
              TypedWords(Section(english, "SYNOPSIS")));
    std::set<std::string> tagged, translatedTags;
    for (const std::string& line : Section(english, "OPTIONS"))
        if (line.starts_with("       -")) tagged.merge(LeadingOptions(line));
    for (const std::string& line : Section(translated, GetParam().options))
        if (line.starts_with("       -")) translatedTags.merge(LeadingOptions(line));
    EXPECT_FALSE(tagged.empty());
    EXPECT_EQ(translatedTags, tagged);
    // The footers: source, version, date and title.
    auto footer = [](const std::string& rendered) {
        const std::vector<std::string> lines = Lines(rendered);
        auto last = std::find_if(lines.rbegin(), lines.rend(),
                                 [](const std::string& line) { return !Trim(line).empty(); });
        return last == lines.rend() ? std::string() : *last;
    };
    EXPECT_EQ(Words(footer(translated)), Words(footer(english)));
    EXPECT_NE(footer(translated).find(TESSVARN_RELEASE_DATE), std::string::npos);
}

// whatis and apropos read the NAME line as man-db's lexgrog does: as the page shows it.
TEST_P(TranslatedManPage, WhatisReadsItsNameLine) {
    const std::vector<std::string> name = Section(Rendered(GetParam().page, "utf8"), "名称");
    ASSERT_EQ(name.size(), 2u);  // the line, then the blank line before the next section
    const ToolRun lexgrog = RunProgram({"lexgrog", GetParam().page});
    EXPECT_EQ(lexgrog.status, 0) << lexgrog.err;
    EXPECT_EQ(lexgrog.out, std::string(GetParam().page) + ": \"" + Trim(name.front()) + "\"\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, TranslatedManPage, testing::ValuesIn(kTranslations),
                         [](const testing::TestParamInfo<Translation>& info) {
                             std::string name = std::filesystem::path(info.param.page).stem();
                             std::replace(name.begin(), name.end(), '-', '_');
                             return "zh_CN_" + name;
                         });

}  // namespace
}  // namespace tessvarn_test
