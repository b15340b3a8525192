// The tessvarn-links executable, run as a child process: its output streams and exit status.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "icu_text.h"
#include "link_text.h"
#include "run_tool.h"
#include "unmapped_addresses.h"

namespace {

using testing_support::Base64;
using testing_support::FlashGet;
using testing_support::Qqdl;
using testing_support::RunTool;
using testing_support::Thunder;
using testing_support::ToolRun;

const std::string kTool = TESSVARN_LINKS_PATH;

std::string Unpadded(std::string link) {
    while (link.back() == '=') link.pop_back();
    return link;
}

// One link decoded as the only argument: what comes out on each stream.
struct DecodeCase {
    std::string name;
    // Options go here as well as links. They do not count towards the argument number in the
    // message: with {"--charset", "utf-8", link} the link is still argument 1.
    std::vector<std::string> args;  // after "decode"
    std::string out;                // expected standard output
    // Empty means that the run must succeed, which also decides the expected exit status.
    std::string error;              // expected message after "tessvarn-links: argument 1: "
};

// Runs the tool once per case. The error text selects the branch: without one, standard error must
// be empty and the status 0; with one, the message must match in full and the status be 1. The
// message prefix is fixed to argument 1, so a failing case must have its bad link as the first
// argument that is not an option. Standard output is compared in both branches, so a failing case
// also proves that no partial address was printed.
void CheckDecodeCases(const std::vector<DecodeCase>& cases) {
    for (const DecodeCase& c : cases) {
        // Names the case in a failure message, since all cases share the same expectations below.
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"decode"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = RunTool(kTool, args);
        EXPECT_EQ(run.out, c.out);
        if (c.error.empty()) {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.status, 0);
        } else {
            EXPECT_EQ(run.err, "tessvarn-links: argument 1: " + c.error + "\n");
            EXPECT_EQ(run.status, 1);
        }
    }
}

// The second payload holds code page 936 bytes and the third UTF-8, and neither case passes a
// charset option, so the tool has to tell them apart by itself. Both results are expected as
// UTF-8.
TEST(Decode, PublishedLinks) {
    CheckDecodeCases({
        {"FlashGet with a tail",
         {"Flashget://W0ZMQVNIR0VUXWh0dHA6Ly9kbC1zaC1vY24tMS5wY2hvbWUubmV0LzF3L3RnL2ZnY25fNTIzLnJh"
          "cltGTEFTSEdFVF0=&5769"},
         "http://dl-sh-ocn-1.pchome.net/1w/tg/fgcn_523.rar\n",
         ""},
        {"thunder over GBK bytes",
         {"thunder://QUFodHRwOi8veWluZy56dWlkYXppeXVhbi5jb20vMTcwNy/RqtfltdrLxLy+MDIubXA0Wlo="},
         "http://ying.zuidaziyuan.com/1707/血族第四季02.mp4\n",
         ""},
        {"thunder over UTF-8 bytes",
         {"thunder://QUFodHRwOi8vZGw2MjMuODBzLmltOjkyMC8xOTA0L+mdkuiho+mBk+W4iC/"
          "pnZLooaPpgZPluIgubXA0Wlo="},
         "http://dl623.80s.im:920/1904/青衣道师/青衣道师.mp4\n",
         ""},
    });
}

// White space is trimmed to recognise a link, not from the address that is finally printed: " a
// b\t" keeps its blanks, yet a nested link with blanks around it is still decoded. Markers come
// off once at each end, so "AAZZAAZZ" gives "ZZAA". An address ending in "[FLASHGET]" and closed
// by a bare marker loses just the last 8 characters.
TEST(Decode, AcceptedVariants) {
    const std::string thunder = Thunder("abc");  // "thunder://QUFhYmNaWg=="
    CheckDecodeCases({
        {"thunder", {thunder}, "abc\n", ""},
        {"Flashget, bracketed closing marker", {FlashGet("abc")}, "abc\n", ""},
        {"Flashget, bare closing marker", {FlashGet("abc", "FLASHGET")}, "abc\n", ""},
        {"qqdl", {Qqdl("abc")}, "abc\n", ""},
        {"upper-case scheme", {"THUNDER://QUFhYmNaWg=="}, "abc\n", ""},
        {"mixed-case scheme", {"FlashGet://" + FlashGet("abc").substr(11)}, "abc\n", ""},
        {"upper-case qqdl", {"QQDL://YWJj"}, "abc\n", ""},
        {"ASCII white space around", {" \t" + thunder + " \r\n"}, "abc\n", ""},
        {"ideographic and no-break spaces around", {"\u3000" + thunder + "\u00A0"}, "abc\n", ""},
        {"byte order mark before", {"\uFEFF" + thunder}, "abc\n", ""},
        {"no padding, two missing", {Unpadded(Qqdl("a"))}, "a\n", ""},
        {"no padding, one missing", {Unpadded(Qqdl("ab"))}, "ab\n", ""},
        {"one of two pads", {"qqdl://YQ="}, "a\n", ""},
        {"Flashget tail", {FlashGet("abc") + "&5769"}, "abc\n", ""},
        {"Flashget tail, bare marker, no padding",
         {Unpadded(FlashGet("ab", "FLASHGET")) + "&x=1&y"},
         "ab\n",
         ""},
        {"Flashget tail then white space", {FlashGet("abc") + "&12 "}, "abc\n", ""},
        {"white space inside the address is kept", {Qqdl(" a b\t")}, " a b\t\n", ""},
        // The markers' own text inside the address stays.
        {"Flashget address ending in a marker",
         {FlashGet("a[FLASHGET]", "FLASHGET")},
         "a[FLASHGET]\n",
         ""},
        {"thunder address of markers", {Thunder("ZZAA")}, "ZZAA\n", ""},
        {"nested: thunder of Flashget of qqdl",
         {Thunder(FlashGet(Qqdl("http://x/y")))},
         "http://x/y\n",
         ""},
        {"nested with white space and a tail",
         {Qqdl(" " + FlashGet("http://x/y") + "&9 ")},
         "http://x/y\n",
         ""},
        {"not a link: passes through",
         {"magnet:?xt=urn:btih:abc"},
         "magnet:?xt=urn:btih:abc\n",
         ""},
        {"scheme without slashes passes through",
         {"thunder:QUFhYmNaWg=="},
         "thunder:QUFhYmNaWg==\n",
         ""},
        {"several arguments",
         {thunder, "ed2k://|file|a|1|h|/", Qqdl("b")},
         "abc\ned2k://|file|a|1|h|/\nb\n",
         ""},
        {"after --", {"--", Qqdl("c")}, "c\n", ""},
    });
}

// Without an option UTF-8 is tried first and code page 936 second, so a short Chinese text can be
// read the wrong way and needs --charset gbk. Positions in the UTF-8 message count from 1 and name
// the first byte of the bad sequence: in "ab\xC6\xD5" that is byte 3.
TEST(Decode, Charsets) {
    // The second pair makes these four bytes invalid as UTF-8: 0xD7 opens a two-byte sequence and
    // 0xE5 cannot continue it. The whole text therefore falls back to code page 936, although the
    // first pair alone would pass as UTF-8.
    const std::string gbk = "\xD1\xAA\xD7\xE5";  // 血族
    const std::string blood = "\xD1\xAA";        // 血, and also the valid UTF-8 of U+046A
    CheckDecodeCases({
        {"GBK by default", {Qqdl(gbk)}, "血族\n", ""},
        {"UTF-8 by default", {Qqdl("青衣")}, "青衣\n", ""},
        {"GBK bytes that are valid UTF-8 read as UTF-8", {Qqdl(blood)}, "Ѫ\n", ""},
        {"the same forced to GBK", {"--charset", "gbk", Qqdl(blood)}, "血\n", ""},
        {"forced GBK, = form, any case", {"--charset=GBK", Qqdl(gbk)}, "血族\n", ""},
        {"forced UTF-8", {"--charset=utf-8", Qqdl("青衣")}, "青衣\n", ""},
        {"euro sign at 0x80 and U+F8F5 at 0xFF", {Qqdl("\x80\xFF")}, "€\uF8F5\n", ""},
        {"forced UTF-8 refuses GBK",
         {"--charset", "utf-8", Qqdl("ab\xC6\xD5")},
         "",
         "the address is not valid UTF-8 (byte 0xC6 at byte 3)"},
        {"forced UTF-8 refuses a surrogate",
         {"--charset", "utf-8", Qqdl("\xED\xA0\x80")},
         "",
         "the address is not valid UTF-8 (byte 0xED at byte 1)"},
        {"neither charset",
         {Qqdl("a\x81 b")},
         "",
         "the address is neither UTF-8 nor code page 936 text"},
        {"forced GBK refuses what it cannot map",
         {"--charset", "gbk", Qqdl("\xD1")},
         "",
         "the address is not code page 936 text"},
    });
}

// Character positions count from 1 after the "://", so the "%" in "QUFh%YmNaWg==" is character 5.
// Printable ASCII is quoted in the message, while a space or a non-ASCII byte is given in hex.
// Five symbols such as "YWJjZ" are refused because the last one carries 6 bits, too few for a
// byte. An address counts as empty after its charset is decoded: 0xA1 0xA1 in code page 936 is an
// ideographic space and so is refused. Nested errors number the outermost link as level 1.
TEST(Decode, BadLinks) {
    CheckDecodeCases({
        {"character outside the alphabet",
         {"thunder://QUFh%YmNaWg=="},
         "",
         "bad Base64 text: \"%\" at character 5"},
        {"URL-safe alphabet", {"qqdl://-_8="}, "", "bad Base64 text: \"-\" at character 1"},
        {"non-ASCII character", {"qqdl://YWJj中"}, "", "bad Base64 text: byte 0xE4 at character 5"},
        {"white space inside", {"qqdl://YW Jj"}, "", "bad Base64 text: byte 0x20 at character 3"},
        {"tail on a qqdl link", {Qqdl("abc") + "&1"}, "", "bad Base64 text: \"&\" at character 5"},
        {"one character too many",
         {"qqdl://YWJjZ"},
         "",
         "bad Base64 text: one character too many at the end"},
        {"padding after a full group",
         {"qqdl://YWJj="},
         "",
         "bad Base64 text: \"=\" where no padding belongs"},
        {"two pads where one belongs",
         {"qqdl://YWI=="},
         "",
         "bad Base64 text: \"=\" where no padding belongs"},
        {"padding in the middle", {"qqdl://YQ==YWJj"}, "", "bad Base64 text: \"=\" at character 3"},
        {"thunder without AA",
         {"thunder://" + Base64("abcZZ")},
         "",
         "no \"AA\" at the start of the decoded text"},
        {"thunder without ZZ",
         {"thunder://" + Base64("AAabc")},
         "",
         "no \"ZZ\" at the end of the decoded text"},
        {"thunder with only AAZ",
         {"thunder://" + Base64("AAZ")},
         "",
         "no \"ZZ\" at the end of the decoded text"},
        {"empty thunder link", {"thunder://"}, "", "no \"AA\" at the start of the decoded text"},
        // Every way of spelling the empty address: nothing is there to download.
        {"empty qqdl", {"qqdl://"}, "", "the link's address is empty"},
        {"empty qqdl in upper case", {"QQDL://"}, "", "the link's address is empty"},
        {"empty thunder", {"thunder://QUFaWg=="}, "", "the link's address is empty"},
        {"empty thunder, unpadded", {"thunder://QUFaWg"}, "", "the link's address is empty"},
        {"empty Flashget, bracketed", {FlashGet("")}, "", "the link's address is empty"},
        {"empty Flashget, bare", {FlashGet("", "FLASHGET")}, "", "the link's address is empty"},
        {"empty Flashget with a tail", {FlashGet("") + "&5769"}, "", "the link's address is empty"},
        {"white space only", {Qqdl(" \t ")}, "", "the link's address is empty"},
        {"ideographic space only", {Thunder("\u3000")}, "", "the link's address is empty"},
        {"nested empty qqdl", {Thunder("qqdl://")}, "", "the link's address is empty"},
        {"nested empty thunder, white space around",
         {Qqdl(" " + Thunder("") + " ")},
         "",
         "the link's address is empty"},
        {"ideographic space only, in code page 936",
         {"--charset", "gbk", Qqdl("\xA1\xA1")},
         "",
         "the link's address is empty"},
        // The bytes of U+3000 in UTF-8 read as two characters in code page 936.
        {"bytes of white space in another charset",
         {"--charset", "gbk", Qqdl("\xE3\x80\x80")},
         "銆€\n",
         ""},
        {"Flashget without its opening marker",
         {"Flashget://" + Base64("abc[FLASHGET]")},
         "",
         "no \"[FLASHGET]\" at the start of the decoded text"},
        {"Flashget without its closing marker",
         {"Flashget://" + Base64("[FLASHGET]abc")},
         "",
         "no \"[FLASHGET]\" or \"FLASHGET\" at the end of the decoded text"},
        {"Flashget with a lower-case closing marker",
         {FlashGet("abc", "flashget")},
         "",
         "no \"[FLASHGET]\" or \"FLASHGET\" at the end of the decoded text"},
        {"NUL in the address",
         {Qqdl(std::string("a\0b", 3))},
         "",
         "the address contains a NUL character"},
        {"line feed in the address", {Qqdl("a\nb")}, "", "the address contains a line break"},
        {"carriage return in the address",
         {Thunder("a\r")},
         "",
         "the address contains a line break"},
        {"bad nested link",
         {Thunder("qqdl://%%")},
         "",
         "nested link at level 2: bad Base64 text: \"%\" at character 1"},
        {"bad link nested twice",
         {Qqdl(Thunder("Flashget://" + Base64("[FLASHGET]x")))},
         "",
         "nested link at level 3: no \"[FLASHGET]\" or \"FLASHGET\" at the end of the decoded "
         "text"},
    });
}

// Links nested 32 deep decode; one more layer is refused. (Too long for an argument, so
// given on standard input.)
TEST(Decode, NestingIsBounded) {
    // The address starts with no layer and the first loop adds 31, so the second loop tests
    // exactly 32 and 33 layers. Each layer grows the text by a third plus the scheme, which brings
    // the link above 300,000 bytes at layer 32, still well below the 2 MiB line limit. The refusal
    // at 33 is therefore about depth and not about length.
    std::string link = "http://x/y";
    for (int layer = 1; layer < 32; ++layer) link = Qqdl(link);
    for (int layer = 32; layer <= 33; ++layer) {
        link = Qqdl(link);
        const ToolRun run = RunTool(kTool, {"decode"}, link + "\n");
        SCOPED_TRACE(layer);
        if (layer == 32) {
            EXPECT_EQ(run.out, "http://x/y\n");
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.status, 0);
        } else {
            // The refusal covers the whole link: the address reached after 32 layers is not
            // printed as a partial result.
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "tessvarn-links: line 1: links nested more than 32 deep\n");
            EXPECT_EQ(run.status, 1);
        }
    }
}

// Good, bad and pass-through lines from standard input, with both line endings and a last
// line without one.
class DecodeBatch : public testing::Test {
  protected:
    // The number after each piece is its line number in the error messages. The last piece must
    // stay without a line ending, as it checks that an unfinished line is still converted.
    const std::string input = Thunder("http://a/1") + "\r\n" +          // 1
                              "magnet:?xt=urn:btih:0123\n" +            // 2 passes through
                              "thunder://QUFh%\r\n" +                   // 3 bad Base64
                              "\n" +                                    // 4 blank, passes through
                              "  " + FlashGet("http://b/2") + "&7\n" +  // 5
                              "Flashget://" + Base64("[FLASHGET]x") + "\n" +  // 6 no close
                              "ed2k://|file|n|1|h|/\r\n" +                    // 7 passes through
                              Qqdl("http://c/3");                             // 8, no line ending
    const std::string expectedOut =
        "http://a/1\nmagnet:?xt=urn:btih:0123\n\nhttp://b/2\ned2k://|file|n|1|h|/\nhttp://c/3\n";
    // Line numbers refer to the input, not to the output, so blank and passed-through lines are
    // counted too.
    const std::string error3 = "tessvarn-links: line 3: bad Base64 text: \"%\" at character 5\n";
    const std::string error6 =
        "tessvarn-links: line 6: no \"[FLASHGET]\" or \"FLASHGET\" at the end of the decoded "
        "text\n";
};

// The streams are captured apart here, so this test fixes what each one holds but says nothing
// about their order relative to each other. One bad line is enough for status 1, even though the
// lines after it are converted.
TEST_F(DecodeBatch, BadLinesAreNamedAndTheRestConverted) {
    const ToolRun run = RunTool(kTool, {"decode"}, input);
    EXPECT_EQ(run.out, expectedOut);
    EXPECT_EQ(run.err, error3 + error6);
    EXPECT_EQ(run.status, 1);
}

TEST_F(DecodeBatch, ErrorsComeInLineOrderWithTheResults) {
    const ToolRun run = RunTool(kTool, {"decode"}, input, /*mergeStreams=*/true);
    EXPECT_EQ(run.out, "http://a/1\nmagnet:?xt=urn:btih:0123\n" + error3 + "\nhttp://b/2\n" +
                           error6 + "ed2k://|file|n|1|h|/\nhttp://c/3\n");
}

// The three bytes in front are a UTF-8 byte order mark. If they stayed on the first line they
// would hide the scheme or end up in the output. Blank and passed-through lines are not failures,
// so the status is 0.
TEST_F(DecodeBatch, AllGoodExitsZero) {
    const ToolRun run = RunTool(kTool, {"decode"}, "\xEF\xBB\xBF" + Qqdl("a") + "\nmagnet:?x\n\n");
    EXPECT_EQ(run.out, "a\nmagnet:?x\n\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

// A pass-through line is printed as it stands, down to a bare "\r" at the end of the input.
TEST_F(DecodeBatch, LastLineKeepsABareCarriageReturn) {
    // A "\r" belongs to the line ending only when "\n" follows it. The first line loses its "\r";
    // the last one keeps it and gets a "\n" added, so the output ends in "\r\n".
    const ToolRun run = RunTool(kTool, {"decode"}, "magnet:?x\r\nmagnet:?y\r");
    EXPECT_EQ(run.out, "magnet:?x\nmagnet:?y\r\n");
    EXPECT_EQ(run.status, 0);
}

// No input means no lines, unlike an input of a single "\n", which holds one blank line and would
// print one.
TEST_F(DecodeBatch, EmptyInputGivesNothing) {
    const ToolRun run = RunTool(kTool, {"decode"}, "");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

// Far more than the reader's and writer's buffers hold, with a line longer than the first
// read buffer (1 MiB; a line may be up to 2 MiB) and failures spread over it: nothing is
// lost, duplicated or reordered.
TEST_F(DecodeBatch, LargeInputKeepsEveryLineInOrder) {
    // Both strings are built side by side in one loop: what the tool reads, and what the merged
    // streams must then hold.
    std::string in, merged;
    const std::string longAddress = "http://x/" + std::string(1500000, 'a');
    // The order of the branches matters. 30000 and 0 are both divisible by 3, so the long line and
    // the failures must be picked before the pass-through case. Failures fall on i = 0, 9973 and
    // so on up to 59838, seven in all.
    for (int i = 0; i < 60000; ++i) {
        const std::string address = "http://host/" + std::to_string(i);
        if (i == 30000) {
            in += Qqdl(longAddress) + "\n";
            merged += longAddress + "\n";
        } else if (i % 9973 == 0) {
            in += "qqdl://*\r\n";
            merged += "tessvarn-links: line " + std::to_string(i + 1) +
                      ": bad Base64 text: \"*\" at character 1\n";
        } else if (i % 3 == 0) {
            in += "magnet:?" + std::to_string(i) + "\n";
            merged += "magnet:?" + std::to_string(i) + "\n";
        } else {
            in += (i % 2 ? Thunder(address) : FlashGet(address)) + "\r\n";
            merged += address + "\n";
        }
    }
    const ToolRun run = RunTool(kTool, {"decode"}, in, /*mergeStreams=*/true);
    EXPECT_EQ(run.status, 1);
    // The sizes are compared first, and the contents through a plain bool, because EXPECT_EQ on
    // strings of several megabytes would print both of them on a mismatch.
    ASSERT_EQ(run.out.size(), merged.size());
    EXPECT_TRUE(run.out == merged);
}

// A full disk or a closed output is a failure, not a quiet success.
TEST(Output, WriteErrorsFailTheRun) {
    // Every write to /dev/full fails with ENOSPC. The output here is only a few bytes and may sit
    // in a buffer until the program ends, so the final flush has to be checked as well as the
    // writes before it. For encode, the link on standard input is simply an address to be wrapped.
    for (const char* command : {"decode", "encode"}) {
        SCOPED_TRACE(command);
        const ToolRun run = RunTool(kTool, {command}, "qqdl://YWJj\n", false, "/dev/full");
        EXPECT_EQ(run.err, "tessvarn-links: cannot write standard output: " +
                               std::string(std::strerror(ENOSPC)) + "\n");
        EXPECT_EQ(run.status, 1);
        // Closed when the program starts, standard output stays closed to its results, which
        // go nowhere else.
        const ToolRun closed =
            RunTool("/bin/bash", {"-c", "\"$0\" \"$1\" qqdl://YWJj >&-", kTool, command});
        // In the shell command $0 is the tool and $1 the subcommand, and ">&-" closes descriptor 1
        // before the tool starts. A newly opened file takes the lowest free descriptor, so a tool
        // that ignored this could send its results into some other file. EBADF shows that the
        // write met a closed descriptor.
        EXPECT_EQ(closed.err, "tessvarn-links: cannot write standard output: " +
                                  std::string(std::strerror(EBADF)) + "\n");
        EXPECT_EQ(closed.status, 1);
    }
}

// Each address gives its three links in a fixed order before the next address starts. The Chinese
// address is carried in code page 936: its four characters take 8 bytes, where UTF-8 would need
// 12, and so the qqdl payload is 12 symbols long.
TEST(Encode, ThreeLinksPerAddress) {
    const ToolRun run = RunTool(kTool, {"encode", "abc", "普通下载"});
    EXPECT_EQ(run.out,
              "thunder://QUFhYmNaWg==\nFlashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=\nqqdl://YWJj\n"
              "thunder://QUHG1c2oz8LU2Fpa\nFlashget://W0ZMQVNIR0VUXcbVzajPwtTYW0ZMQVNIR0VUXQ==\n"
              "qqdl://xtXNqM/C1Ng=\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST(Encode, OneForm) {
    const struct {
        const char* form;
        const char* out;
    } cases[] = {{"thunder", "thunder://QUFhYmNaWg==\n"},
                 {"flashget", "Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=\n"},
                 {"QQDL", "qqdl://YWJj\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        // The two calls cover both spellings of the option, and its place before as well as after
        // the address.
        EXPECT_EQ(RunTool(kTool, {"encode", "--form", c.form, "abc"}).out, c.out);
        EXPECT_EQ(RunTool(kTool, {"encode", "abc", std::string("--form=") + c.form}).out, c.out);
    }
}

TEST(Encode, LinesOfStandardInput) {
    // A byte order mark at the start of the input is no part of the first address.
    const ToolRun run = RunTool(kTool, {"encode", "--form=qqdl"},
                                "\xEF\xBB\xBF"
                                "abc\r\n\n a \n\xC0\xAF\n普通下载");
    EXPECT_EQ(run.out, "qqdl://YWJj\n\nqqdl://IGEg\nqqdl://xtXNqM/C1Ng=\n");
    EXPECT_EQ(run.err, "tessvarn-links: line 4: not valid UTF-8 text (at byte 1)\n");
    EXPECT_EQ(run.status, 1);
}

// An empty argument is a real address and gets links, whereas a blank line on standard input is
// passed on as blank. The thunder payload is just the markers, "AAZZ". Decode refuses these same
// links because their address is empty.
TEST(Encode, EmptyArgumentIsTheEmptyAddress) {
    const ToolRun run = RunTool(kTool, {"encode", ""});
    EXPECT_EQ(run.out, "thunder://QUFaWg==\nFlashget://W0ZMQVNIR0VUXVtGTEFTSEdFVF0=\nqqdl://\n");
    EXPECT_EQ(run.status, 0);
}

TEST(Encode, InvalidUtf8IsRefused) {
    const struct {
        const char* name;
        std::string input;
        // Position of the first byte of the bad sequence, counted in bytes from 1. In the
        // truncated case the good character before it takes three bytes, so the answer is 4 and
        // not 2.
        int byte;
    } cases[] = {
        {"lone continuation byte", "a\x80", 2},      {"overlong slash", "\xC0\xAF", 1},
        {"overlong three bytes", "\xE0\x80\xAF", 1}, {"surrogate", "ab\xED\xA0\x80", 3},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 1},   {"F5 lead", "\xF5\x80\x80\x80", 1},
        {"truncated at the end", "中\xE4\xB8", 4},   {"GBK bytes", "\xC6\xD5", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = RunTool(kTool, {"encode", c.input});
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "tessvarn-links: argument 1: not valid UTF-8 text (at byte " +
                               std::to_string(c.byte) + ")\n");
        EXPECT_EQ(run.status, 1);
    }
}

// Characters that code page 936 lacks are carried as their percent-encoded UTF-8 bytes,
// without a word on standard error (nothing is lost), and the links decode to that address.
TEST(Encode, UnmappedCharactersArePercentEncoded) {
    // Here carried is the address as the links hold it, with percent escapes in place of the
    // characters that have no code. Where nothing needs escaping it equals address.
    struct Case {
        std::string name, address, carried;
    };
    // The first row mixes a character that the code page has, which stays as it is, with U+00F6,
    // whose UTF-8 bytes 0xC3 0xB6 become "%C3%B6". The second shows that a question mark typed by
    // the user is left alone.
    std::vector<Case> cases = {
        {"beside Chinese", "http://a.example/\u65CF\u00F6", "http://a.example/\u65CF%C3%B6"},
        {"a question mark stays", "a?b", "a?b"},
    };
    // UTF-8 cannot hold a lone surrogate; encode refuses such bytes (see InvalidUtf8IsRefused).
    for (const auto& c : testing_support::UnmappedAddresses())
        if (const auto address = testing_support::IcuToUtf8(c.address))
            cases.push_back({c.name, *address, c.carried});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun encoded = RunTool(kTool, {"encode", c.address});
        EXPECT_EQ(encoded.err, "");
        EXPECT_EQ(encoded.status, 0);
        // Encoding the already escaped form must give the same three links, so the expected Base64
        // need not be written out for each case.
        const ToolRun expected = RunTool(kTool, {"encode", c.carried});
        EXPECT_EQ(encoded.out, expected.out);
        const ToolRun decoded = RunTool(kTool, {"decode"}, encoded.out);
        // The encoder's output is fed straight back as three lines, one per form, hence three
        // copies. What returns is the escaped address: the escapes are not turned back into
        // characters.
        EXPECT_EQ(decoded.out, c.carried + "\n" + c.carried + "\n" + c.carried + "\n");
        EXPECT_EQ(decoded.status, 0);
    }
}

TEST(Usage, HelpAndVersion) {
    // Help wins wherever it stands, even after a subcommand or an address. "encode x --help"
    // encodes nothing, and "open -h" does not complain about the missing link.
    const std::vector<std::vector<std::string>> helps = {
        {"--help"}, {"-h"}, {"decode", "--help"}, {"encode", "x", "--help"}, {"open", "-h"}};
    for (const auto& args : helps) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ToolRun run = RunTool(kTool, args);
        // rfind with start position 0 can match only at the very beginning, so this tests for a
        // prefix.
        EXPECT_EQ(run.out.rfind("Usage: tessvarn-links encode", 0), 0u);
        for (const char* promise : {"aria2c -i -", "-V, --version", "longer than 2 MiB",
                                    "text in any encoding", "tessvarn-links open"})
            EXPECT_NE(run.out.find(promise), std::string::npos) << promise;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
    for (const char* version : {"--version", "-V"}) {
        SCOPED_TRACE(version);
        const ToolRun run = RunTool(kTool, {version});
        // TESSVARN_VERSION must expand to a string literal, because it is joined to its neighbours
        // at compile time.
        EXPECT_EQ(run.out, "tessvarn-links (Tessvarn) " TESSVARN_VERSION "\n");
        EXPECT_EQ(run.status, 0);
    }
    // What --help and --version print is output like any other: a failed write is an error.
    for (const char* option : {"--help", "-V"}) {
        SCOPED_TRACE(option);
        const ToolRun run = RunTool(kTool, {option}, "", false, "/dev/full");
        EXPECT_EQ(run.err, "tessvarn-links: cannot write standard output: " +
                               std::string(std::strerror(ENOSPC)) + "\n");
        EXPECT_EQ(run.status, 1);
    }
}

// Status 2 marks a wrong command line, as opposed to status 1 for a link or a write that failed.
// Usage messages name no argument or line and are followed by a hint to --help.
TEST(Usage, ErrorsExitTwo) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "missing command (encode, decode, open or resolve)"},
        {{"convert"}, "unknown command 'convert' (encode, decode, open or resolve)"},
        {{"--verbose"}, "unknown option '--verbose'"},
        {{"decode", "--form", "qqdl"}, "unknown option '--form' for decode"},
        {{"encode", "--charset=gbk"}, "unknown option '--charset' for encode"},
        {{"decode", "--charset"}, "option '--charset' needs a value"},
        {{"decode", "--charset", "latin1"}, "unknown charset 'latin1' (utf-8 or gbk)"},
        {{"encode", "--form=ed2k", "a"}, "unknown form 'ed2k' (thunder, flashget or qqdl)"},
        {{"open"}, "missing link for open"},
        {{"open", "qqdl://YWJj", "qqdl://YWJk"}, "open takes one link, not 2"},
        {{"open", "--form=qqdl", "qqdl://YWJj"}, "unknown option '--form' for open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A good link waits on standard input, so the empty output shows that the command line is
        // checked before any input is converted. The first row has no arguments at all and must
        // fail too, not fall back to a default command.
        const ToolRun run = RunTool(kTool, c.args, "qqdl://YWJj\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("tessvarn-links: ") + c.message +
                               "\nTry 'tessvarn-links --help' for more information.\n");
        EXPECT_EQ(run.status, 2);
    }
}

}  // namespace
