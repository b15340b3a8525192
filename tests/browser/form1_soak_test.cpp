// The window on a busy machine, run after run: whatever the engine does, no program ends but
// by its window's close.
#include <gtest/gtest.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sanitizer.h"
#include "share_fixture.h"

namespace share_test {
namespace {

// A person's round: paste an address into Text1, press 解析 at once, wait for the result,
// close the window.
const bool g_pasteAndResolve =
    tessvarn_test::RegisterChild("paste-and-resolve", [](const std::vector<std::string>& args) {
        window::Form1* form = StartResolving(args, g_observed);
        TimerOf(form, [form](wxTimer& timer) {
            if (U8(Box(form, "Text2")->GetValue()).find("/ok") == std::string::npos) return;
            timer.Stop();
            Close(form);
        })->Start(20);
        return true;
    });

// A hundred rounds of paste and 解析 in fresh programs, while every processor of the machine
// is busy with other work: no program ends but by its window's close.
TEST(Soak, AHundredRoundsOnABusyMachineAllEndByTheirClose) {
    tessvarn_test::TestServer server;
    server.Page("/p", R"(<a href="/ok">下载</a>)");
    std::atomic<bool> done{false};
    std::vector<std::thread> load;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
        load.emplace_back([&done] {
            std::atomic<unsigned long> spin{0};
            while (!done) spin.fetch_add(1, std::memory_order_relaxed);
        });
    int failed = 0;
    // A hundred rounds as built for use; under AddressSanitizer, where each takes several times
    // as long, twenty.
    const int rounds = kUnderAddressSanitizer ? 20 : 100;
    for (int round = 1; round <= rounds && failed < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string failure =
            tessvarn_test::RunChild("paste-and-resolve", {server.Url("/p?baidu")}, 60s).failure;
        EXPECT_EQ(failure, "");
        if (!failure.empty()) ++failed;
    }
    done = true;
    for (std::thread& thread : load) thread.join();
}

}  // namespace
}  // namespace share_test
