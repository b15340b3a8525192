// The line channel between the engine process and its program holds both ends to the
// protocol's longest line: a peer that sends a longer one is read no further and taken for
// broken, and a longer line is never sent.
#include "engine/protocol/line_channel.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/protocol/protocol.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLongest = engine::protocol::kMaxLineBytes;

// Runs the main loop until `done` holds, for at most `limit`; whether it held.
template <typename Done>
bool RunUntil(Done done, std::chrono::milliseconds limit = 30s) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= until) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Writes `text` to `fd` until all of it is written or a write fails; how much was written.
std::size_t WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
    return done;
}

// `lines` as a failure shows them: a long one by its length and first byte.
std::vector<std::string> Shown(const std::vector<std::string>& lines) {
    std::vector<std::string> shown;
    for (const std::string& line : lines)
        shown.push_back(line.size() <= 64 ? line
                                          : std::to_string(line.size()) + " x " + line.front());
    return shown;
}

// A channel on one end of a socket pair, what it hands over, and the other end as it is.
class Ends {
  public:
    Ends() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
        m_peer = fds[1];
        channel = std::make_unique<engine::LineChannel>(
            fds[0], [this](std::string_view line) { lines.emplace_back(line); },
            [this] { closed = true; });
    }
    ~Ends() {
        channel.reset();
        if (m_peer >= 0) close(m_peer);
    }
    Ends(const Ends&) = delete;
    Ends& operator=(const Ends&) = delete;

    int Peer() const { return m_peer; }

    std::unique_ptr<engine::LineChannel> channel;
    std::vector<std::string> lines;
    bool closed = false;

  private:
    int m_peer = -1;
};

// What the peer sends, a line of the longest length or one byte longer among other lines,
// and what the channel makes of it, from the main loop or waited for (as for the engine's
// first line).
TEST(LineChannelTest, APeerThatSendsALongerLineIsReadNoFurther) {
    const std::string longest(kLongest, 'a');
    const std::string longer(kLongest + 1, 'b');
    const struct {
        const char* name;
        std::string sent;
        bool waited;
        std::vector<std::string> lines;
        bool tooLong;
    } cases[] = {
        {"the longest line",
         "first\n" + longest + "\nlast\n",
         false,
         {"first", longest, "last"},
         false},
        {"the longest line, waited for", longest + "\nlast\n", true, {longest, "last"}, false},
        {"one byte longer", "first\n" + longer + "\nlast\n", false, {"first"}, true},
        {"one byte longer, waited for", "first\n" + longer + "\nlast\n", true, {"first"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ends ends;
        ASSERT_TRUE(ends.channel);
        std::thread writer([&] { WriteAll(ends.Peer(), c.sent); });
        if (c.waited) {
            // What WaitForLine takes is not handed over; the lines after it are.
            const std::optional<std::string> first = ends.channel->WaitForLine(30s);
            ASSERT_TRUE(first.has_value());
            EXPECT_EQ(Shown({*first}), Shown({c.lines.front()}));
            ends.lines.push_back(*first);
            if (c.tooLong) {
                const std::optional<std::string> next = ends.channel->WaitForLine(30s);
                EXPECT_FALSE(next.has_value()) << Shown({*next}).front();
            }
        }
        if (c.tooLong) {
            EXPECT_TRUE(RunUntil([&] { return ends.closed; }));
            EXPECT_TRUE(ends.channel->Closed());
        } else {
            EXPECT_TRUE(RunUntil([&] { return ends.lines.size() >= c.lines.size(); }));
            RunUntil([] { return false; }, 200ms);
            EXPECT_FALSE(ends.closed);
        }
        EXPECT_EQ(ends.channel->LineTooLong(), c.tooLong);
        EXPECT_EQ(Shown(ends.lines), Shown(c.lines));
        // A broken peer's socket is closed, so the rest of what it writes fails.
        writer.join();
    }
}

// A peer that sends without end and never a line break: the channel stops at the longest
// line, however much more is on its way, and the peer's writes then fail.
TEST(LineChannelTest, ALineWithoutEndIsNotHeld) {
    Ends ends;
    ASSERT_TRUE(ends.channel);
    const std::size_t offered = std::size_t{64} << 20;
    std::size_t written = 0;
    std::thread writer([&] {
        const std::string block(std::size_t{1} << 16, 'c');
        while (written < offered) {
            const std::size_t done = WriteAll(ends.Peer(), block);
            written += done;
            if (done < block.size()) break;
        }
    });
    EXPECT_TRUE(RunUntil([&] { return ends.closed; }));
    EXPECT_TRUE(ends.channel->LineTooLong());
    EXPECT_EQ(Shown(ends.lines), std::vector<std::string>{});
    writer.join();
    // What the socket itself holds, as the kernel sizes its buffers, comes on top of the line
    // and a read's worth; far from what was offered.
    int buffers = 0;
    socklen_t size = sizeof buffers;
    ASSERT_EQ(getsockopt(ends.Peer(), SOL_SOCKET, SO_SNDBUF, &buffers, &size), 0);
    EXPECT_LT(written, kLongest + (std::size_t{1} << 16) + 2 * static_cast<std::size_t>(buffers))
        << written << " bytes were taken";
    EXPECT_LT(written, offered);
}

// A line longer than the longest is not sent, not even in part; the lines around it are.
TEST(LineChannelTest, ALongerLineIsNotSent) {
    Ends ends;
    ASSERT_TRUE(ends.channel);
    const std::string longest(kLongest, 'a');
    EXPECT_TRUE(ends.channel->Send(longest));
    EXPECT_FALSE(ends.channel->Send(std::string(kLongest + 1, 'b')));
    EXPECT_TRUE(ends.channel->Send("last"));
    fcntl(ends.Peer(), F_SETFL, fcntl(ends.Peer(), F_GETFL) | O_NONBLOCK);
    std::string arrived;
    EXPECT_TRUE(RunUntil([&] {
        char buffer[1 << 16];
        for (ssize_t got; (got = read(ends.Peer(), buffer, sizeof buffer)) > 0;)
            arrived.append(buffer, static_cast<std::size_t>(got));
        return arrived.ends_with("last\n");
    }));
    EXPECT_EQ(arrived.size(), longest.size() + 6);
    EXPECT_TRUE(arrived == longest + "\nlast\n");
    EXPECT_FALSE(ends.closed);
}

}  // namespace
