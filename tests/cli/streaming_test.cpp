// tessvarn-links in pipelines, run as a child process with pipes on its streams: it stops at
// the first failed write, passes each result on as its line arrives, refuses over-long lines
// and keeps its memory bounded whatever it is fed.
#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "encoding/link_forms.h"
#include "link_text.h"
#include "run_tool.h"
#include "sanitizer.h"

namespace {

using testing_support::ChildSetup;
using testing_support::Fd;
using testing_support::OpenFile;
using testing_support::Pipe;
using testing_support::Qqdl;
using testing_support::RunTool;
using testing_support::StartChild;
using testing_support::TempFile;
using testing_support::ToolRun;
using testing_support::WaitForChild;

const std::string kTool = TESSVARN_LINKS_PATH;
const std::string kPeakRss = PEAK_RSS_PATH;

// The longest line converted, as --help states it, and the message for a longer one.
constexpr std::size_t kCap = std::size_t{2} << 20;
std::string TooLong(std::size_t line) {
    return "tessvarn-links: line " + std::to_string(line) + ": longer than 2 MiB (2097152 bytes)\n";
}

// The length of the qqdl link of `bytes` bytes.
std::size_t QqdlLength(std::size_t bytes) { return 7 + (bytes + 2) / 3 * 4; }

// Writing into a pipe whose reader has gone must fail with EPIPE here, not end the test.
class IgnoreSigpipe {
  public:
    IgnoreSigpipe() {
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &m_before);
    }
    ~IgnoreSigpipe() { ::sigaction(SIGPIPE, &m_before, nullptr); }

  private:
    struct sigaction m_before{};
};

// Writes `block` over and over to `fd` until `total` bytes are written or a write fails;
// returns how many were written, with the failure's errno in `error` (0 when none).
std::size_t Feed(int fd, const std::string& block, std::size_t total, int& error) {
    std::size_t written = 0;
    error = 0;
    while (written < total) {
        const std::size_t offset = written % block.size();
        const std::size_t size = std::min(block.size() - offset, total - written);
        const ssize_t n = ::write(fd, block.data() + offset, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    return written;
}

// `line` repeated to at least one mebibyte, so that feeding it costs few writes.
std::string Block(const std::string& line) {
    std::string block;
    while (block.size() < (1 << 20)) block += line;
    return block;
}

// A closed reader (with SIGPIPE ignored, as under many service managers) and a full disk end
// the run at the first failed write: one message, exit status 1, and the input is left
// unread rather than read and converted for nobody.
TEST(WriteErrors, EndTheRunBeforeTheInputIsRead) {
    IgnoreSigpipe ignore;
    constexpr std::size_t kInput = std::size_t{256} << 20;
    const struct {
        const char* command;
        std::string line;
    } commands[] = {{"decode", Qqdl("http://a.example/file.zip") + "\n"},
                    {"encode", "http://a.example/file.zip\n"}};
    const struct {
        const char* name;
        int error;
    } targets[] = {{"closed reader", EPIPE}, {"full disk", ENOSPC}};
    for (const auto& command : commands) {
        for (const auto& target : targets) {
            SCOPED_TRACE(std::string(command.command) + ", " + target.name);
            auto [inRead, inWrite] = Pipe();
            Fd out;
            if (target.error == EPIPE) {
                auto [outRead, outWrite] = Pipe();
                out = std::move(outWrite);  // outRead closes here: nobody reads
            } else {
                out = OpenFile("/dev/full", O_WRONLY);
            }
            TempFile err;
            const Fd errFd = OpenFile(err.Path(), O_WRONLY);
            const pid_t child = StartChild(kTool, {command.command},
                                           ChildSetup{.in = inRead.Get(),
                                                      .out = out.Get(),
                                                      .err = errFd.Get(),
                                                      .ignoreSigpipe = true});
            inRead.Close();
            out.Close();
            int error = 0;
            const std::size_t written = Feed(inWrite.Get(), Block(command.line), kInput, error);
            inWrite.Close();
            const int status = WaitForChild(child);
            EXPECT_EQ(error, EPIPE) << "the converter read all " << written << " bytes";
            EXPECT_LT(written, kInput / 16);
            EXPECT_EQ(status, 1);
            EXPECT_EQ(err.Read(), "tessvarn-links: cannot write standard output: " +
                                      std::string(std::strerror(target.error)) + "\n");
        }
    }
}

// Reads from `fd` until `text` holds `size` bytes or the output ends. Gives up
// (a failure, not a measurement) when nothing comes for half a minute: the converter would
// be keeping its results back.
void ReadResults(int fd, std::string& text, std::size_t size) {
    char chunk[4096];
    while (text.size() < size) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 30000) == 0) {
            ADD_FAILURE() << "no result while the input stays open; got \"" << text << "\"";
            return;
        }
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return;
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

// A result is there to be read while the converter still waits for its next line, as with
// `tail -f links.log | tessvarn-links decode | ...`; the first line short enough to be the
// start of a byte order mark, too.
TEST(Pipelines, EachResultComesOutBeforeTheNextLineArrives) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string first, firstOut, second, secondOut;
    } cases[] = {
        {"decode",
         {"decode"},
         Qqdl("http://a/1") + "\n",
         "http://a/1\n",
         "magnet:?x\n",
         "magnet:?x\n"},
        {"decode, a one-byte line", {"decode"}, "x\n", "x\n", Qqdl("b") + "\r\n", "b\n"},
        {"decode, an empty line", {"decode"}, "\n", "\n", "\xEF\n", "\xEF\n"},
        {"encode",
         {"encode"},
         "abc\n",
         "thunder://QUFhYmNaWg==\nFlashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=\nqqdl://YWJj\n",
         "\n",
         "\n"},
        {"encode, one form",
         {"encode", "--form=qqdl"},
         "a\n",
         "qqdl://YQ==\n",
         "abc",
         "qqdl://YWJj\n"},
    };
    IgnoreSigpipe ignore;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [inRead, inWrite] = Pipe();
        auto [outRead, outWrite] = Pipe();
        TempFile err;
        const Fd errFd = OpenFile(err.Path(), O_WRONLY);
        const pid_t child =
            StartChild(kTool, c.args,
                       ChildSetup{.in = inRead.Get(), .out = outWrite.Get(), .err = errFd.Get()});
        inRead.Close();
        outWrite.Close();
        ASSERT_EQ(::write(inWrite.Get(), c.first.data(), c.first.size()),
                  static_cast<ssize_t>(c.first.size()));
        std::string out;
        ReadResults(outRead.Get(), out, c.firstOut.size());
        EXPECT_EQ(out, c.firstOut);
        ASSERT_EQ(::write(inWrite.Get(), c.second.data(), c.second.size()),
                  static_cast<ssize_t>(c.second.size()));
        inWrite.Close();
        ReadResults(outRead.Get(), out, c.firstOut.size() + c.secondOut.size() + 1);
        EXPECT_EQ(out, c.firstOut + c.secondOut);
        outRead.Close();  // more output than that would end the converter, not block it
        EXPECT_EQ(WaitForChild(child), 0);
        EXPECT_EQ(err.Read(), "");
    }
}

// A line of the cap's length is converted; one byte more (its "\r\n" ending aside) is refused
// like a bad line, and the line after it is converted all the same.
TEST(LineCap, LongerLinesAreRefusedAndSkipped) {
    const std::string atCap(kCap, 'x');
    const struct {
        const char* name;
        std::string line;  // between "qqdl://YWJj\n" and "qqdl://YWJk\n"
        bool converted;
        std::string decoded;  // decode's output for it
    } cases[] = {
        {"at the cap", atCap + "\n", true, atCap + "\n"},
        {"at the cap with CR LF", atCap + "\r\n", true, atCap + "\n"},
        {"at the cap, ending in CR before CR LF", atCap.substr(1) + "\r\r\n", true,
         atCap.substr(1) + "\r\n"},
        {"one byte more", atCap + "y\n", false, ""},
        {"one byte more with CR LF", atCap + "y\r\n", false, ""},
        {"a link one byte longer", "qqdl://" + std::string(kCap - 6, 'Q') + "\n", false, ""},
        {"three times the cap", std::string(3 * kCap + 17, 'z') + "\n", false, ""},
    };
    for (const char* command : {"decode", "encode"}) {
        const bool encode = command == std::string_view("encode");
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(command) + ": " + c.name);
            const ToolRun run = RunTool(kTool,
                                        encode ? std::vector<std::string>{"encode", "--form=qqdl"}
                                               : std::vector<std::string>{"decode"},
                                        "qqdl://YWJj\n" + c.line + "qqdl://YWJk\n");
            std::string expected;
            if (encode) {
                std::string line = c.line.substr(0, c.line.size() - 1);
                if (line.ends_with('\r')) line.pop_back();
                expected = Qqdl("qqdl://YWJj") + "\n" + (c.converted ? Qqdl(line) + "\n" : "") +
                           Qqdl("qqdl://YWJk") + "\n";
            } else {
                expected = "abc\n" + c.decoded + "abd\n";
            }
            EXPECT_TRUE(run.out == expected) << run.out.size() << " bytes out";
            EXPECT_EQ(run.err, c.converted ? "" : TooLong(2));
            EXPECT_EQ(run.status, c.converted ? 0 : 1);
        }
    }
    // The last line, without an ending, counts a final "\r" as its own.
    const struct {
        std::string input;
        bool converted;
    } lastLines[] = {
        {"a\n" + atCap, true}, {"a\n" + atCap + "y", false}, {"a\n" + atCap + "\r", false}};
    for (const auto& c : lastLines) {
        SCOPED_TRACE(c.input.size());
        const ToolRun run = RunTool(kTool, {"decode"}, c.input);
        EXPECT_TRUE(run.out == (c.converted ? c.input + "\n" : "a\n"));
        EXPECT_EQ(run.err, c.converted ? "" : TooLong(2));
    }
}

// What a run under peak_rss gave: exit status, streams, and the peak resident memory.
struct MeasuredRun {
    int status = -1;
    std::string out, err;
    long peakKib = 0;
};

// Runs tessvarn-links with `args` under peak_rss, feeding `first`, then `block` over and over
// to at least `total` bytes (whole blocks), then `last`, into its standard input. Its standard
// output goes to `outPath`, or is kept when that is empty.
MeasuredRun RunFed(const std::vector<std::string>& args, const std::string& first,
                   const std::string& block, std::size_t total, const std::string& last,
                   const std::string& outPath = {}) {
    IgnoreSigpipe ignore;
    TempFile out, err, report;
    auto [inRead, inWrite] = Pipe();
    const Fd outFd = OpenFile(outPath.empty() ? out.Path() : outPath, O_WRONLY);
    const Fd errFd = OpenFile(err.Path(), O_WRONLY);
    std::vector<std::string> measured = {report.Path(), kTool};
    measured.insert(measured.end(), args.begin(), args.end());
    const pid_t child = StartChild(
        kPeakRss, measured, ChildSetup{.in = inRead.Get(), .out = outFd.Get(), .err = errFd.Get()});
    inRead.Close();
    int error = 0;
    Feed(inWrite.Get(), first, first.size(), error);
    if (!block.empty())
        Feed(inWrite.Get(), block, (total + block.size() - 1) / block.size() * block.size(), error);
    Feed(inWrite.Get(), last, last.size(), error);
    inWrite.Close();
    MeasuredRun run;
    run.status = WaitForChild(child);
    run.out = out.Read();
    run.err = err.Read();
    std::ifstream(report.Path()) >> run.peakKib;
    return run;
}

constexpr long kMemoryBoundKib = 64 * 1024;
constexpr std::size_t kGigabyte = std::size_t{1} << 30;

class Memory : public testing::Test {
  protected:
    void SetUp() override {
        if (kUnderAddressSanitizer)
            GTEST_SKIP() << "peak memory is not the converter's under AddressSanitizer";
    }
};

// One line of a gigabyte, generated into the pipe as it is read, is refused in bounded
// memory (never held whole), and the line after it is converted.
TEST_F(Memory, AGigabyteLineIsRefusedInBoundedMemory) {
    const struct {
        const char* command;
        std::vector<std::string> args;
        std::string first, block, last, out;
    } cases[] = {
        {"decode", {"decode"}, "qqdl://", Block("QUFB"), "\n" + Qqdl("abc") + "\n", "abc\n"},
        {"encode",
         {"encode", "--form=qqdl"},
         "http://a.example/",
         Block("a"),
         "\nabc\n",
         "qqdl://YWJj\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const MeasuredRun run = RunFed(c.args, c.first, c.block, kGigabyte, c.last);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, TooLong(1));
        EXPECT_EQ(run.status, 1);
        EXPECT_GT(run.peakKib, 0);
        EXPECT_LT(run.peakKib, kMemoryBoundKib);
        std::printf("peak RSS, %s of a 1 GiB line: %ld KiB\n", c.command, run.peakKib);
    }
}

// A gigabyte of lines after the lines at the cap that cost the most memory: an address in
// code page 936 bytes (read back through UTF-16), alone and as a link in a link; addresses of
// characters that are carried percent-encoded, whose links are four times their length.
TEST_F(Memory, AGigabyteOfLinesAfterTheCostliestLinesStaysBounded) {
    std::string gbk;  // 族, two bytes of code page 936 that are not UTF-8
    while (QqdlLength(gbk.size() + 2) <= kCap) gbk += "\xD7\xE5";
    std::string nested = gbk;
    while (QqdlLength(QqdlLength(nested.size())) > kCap) nested.resize(nested.size() - 2);
    std::string hangul, emoji;  // UTF-8, three and four bytes a character
    while (hangul.size() + 3 <= kCap) hangul += "\uD55C";
    while (emoji.size() + 4 <= kCap) emoji += "\U0001F600";
    std::string addresses, links;
    for (std::size_t i = 0; i < 1000; ++i) {
        const std::string address = "http://dl.example.com/pub/" + std::to_string(i) + "/" +
                                    std::string(i % 700, 'f') + ".zip";
        addresses += address + "\n";
        links += encoding::EncodeLink(encoding::kAllLinkKinds[i % 3],
                                      std::u16string(address.begin(), address.end())) +
                 "\n";
    }
    // Encoding converts at a tenth of decoding's speed: its gigabyte is made with one form,
    // and the costliest lines go through all three on their own.
    const struct {
        std::vector<std::string> args;
        std::string first, block;
    } cases[] = {
        {{"decode"}, Qqdl(gbk) + "\n" + Qqdl(Qqdl(nested)) + "\n", Block(links)},
        {{"encode", "--form=qqdl"}, emoji + "\n" + hangul + "\n", Block(addresses)},
        {{"encode"}, emoji + "\n" + hangul + "\n" + std::string(kCap, 'a') + "\n", ""},
    };
    for (const auto& c : cases) {
        const std::string name = c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0];
        SCOPED_TRACE(name);
        const MeasuredRun run = RunFed(c.args, c.first, c.block, kGigabyte, "", "/dev/null");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        EXPECT_GT(run.peakKib, 0);
        EXPECT_LT(run.peakKib, kMemoryBoundKib);
        std::printf("peak RSS, %s of %s: %ld KiB\n", name.c_str(),
                    c.block.empty() ? "the costliest lines" : "1 GiB of lines", run.peakKib);
    }
}

}  // namespace
