// Share pages end to end: the real Form1 and the real engine, against pages served on
// 127.0.0.1. The tests work the window as a person does: put the address into Text1, press
// Command1, wait for Text2.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "failing_sandbox.h"
#include "sanitizer.h"
#include "share_fixture.h"

namespace share_test {
namespace {

// One page per row of the share-site table. Each page has links that other rows would take
// and links that look nearly right, around the one(s) its own row takes.
TEST_F(ShareTest, EachRowResolvesItsPage) {
    // The browser's innerText drops white space at the ends of a line unless the style keeps it.
    const char* const decoys = R"(<div style="white-space:pre"><a href="/d-115">普通下载 </a>
<a href="/d-jx">江苏电信下载.</a><a href="/d-bd"> 下载</a><a href="/D-L">x</a>
<a>下载</a><a href="/d-115-2">普通<br>下载</a></div>)";
    const struct {
        const char* name;
        const char* path;
        const char* addressTail;  // after the page's address: carries the row's fragment
        std::string links;
        std::vector<std::string> qualifying;  // paths, in order; the last one stays
    } rows[] = {
        {"row 1 (115)",
         "/s1",
         "?from=http://115.com",
         R"(<a href="/f115">普通下载</a>)",
         {"/f115"}},
        {"row 2 (1000eb)",
         "/s2",
         "?site=1000eb&good",
         R"(<a href="/f1000eb">江苏电信下载</a>)",
         {"/f1000eb"}},
        {"row 3 (good)", "/s3", "?good", R"(<a href="/fgood">江苏电信下载</a>)", {"/fgood"}},
        {"row 4 (baidu), two links",
         "/s4",
         "?baidu&kuai",
         R"(<a href="/fbd-1">下载</a><a href="/fbd-2">下载</a>)",
         {"/fbd-1", "/fbd-2"}},
        {"row 5 (kuai), by target",
         "/s5",
         "?kuai",
         R"(<a href="/files?mode=dl">get</a>)",
         {"/files?mode=dl"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_server.Page(row.path, std::string("<!doctype html><meta charset=utf-8>") + decoys +
                                    row.links + decoys);
        const std::string address = m_server.Url(row.path) + row.addressTail;
        Resolve(address);
        // Row 5 takes every target with "dl" in it: the decoys' "/d-115" ... have none. Of
        // several qualifying links only the last reaches Text2, once.
        const std::string last = m_server.Url(row.qualifying.back());
        EXPECT_EQ(m_text2History, std::vector{last});
        EXPECT_EQ(Boxes(), ResolvedBoxes(address, last));
    }
}

TEST_F(ShareTest, APageWithFramesCountsOnlyItsOwnLinks) {
    m_server.Resource("/frame", R"(<a href="/in-frame">下载</a>)", "text/html", {}, {}, 300ms);
    m_server.Page("/framed", R"(<!doctype html><meta charset=utf-8><iframe src="/frame"></iframe>
<a href="/top">下载</a><iframe src="/frame"></iframe>)");
    const std::string address = m_server.Url("/framed") + "?baidu";
    Resolve(address);
    EXPECT_EQ(m_server.Hits("/frame"), 2);
    EXPECT_EQ(m_text2History, std::vector{m_server.Url("/top")});
    EXPECT_EQ(Boxes(), ResolvedBoxes(address, m_server.Url("/top")));
}

// A qualifying link counts only when it leads to a download address, as the engine writes the
// target: one that leads to a script, data, a local file or a target the engine could not
// parse (kept as the page wrote it, line breaks and all) is passed over, so the last link
// that qualifies and leads to a download address is the one Text2 takes, before or after.
TEST_F(ShareTest, OnlyALinkThatLeadsToADownloadAddressQualifies) {
    const std::string lf = "http://a b/&#10;http://127.0.0.1/INJECTED";
    const struct {
        const char* name;
        const char* addressTail;
        std::vector<std::string> targets;  // as the page writes them, each a link, in order
        std::string expected;              // Text2's one value, after the server's origin
    } cases[] = {
        {"a script after the download link", "?baidu", {"/first", "javascript:alert(1)"}, "/first"},
        {"a script before it", "?baidu", {"javascript:alert(1)", "/last"}, "/last"},
        {"a script in capitals", "?baidu", {"/first", "JavaScript:void(0)"}, "/first"},
        {"a line feed in an unparsed target", "?baidu", {"/first", lf}, "/first"},
        {"a carriage return", "?baidu", {"/first", "http://a b/&#13;x"}, "/first"},
        {"a tab and a line separator", "?baidu", {"/first", "http://a b/&#9;x&#x2028;y"}, "/first"},
        {"data, a local file, magnet",
         "?baidu",
         {"/first", "data:text/plain,x", "file:///etc/passwd", "magnet:?xt=urn:btih:0"},
         "/first"},
        {"only a script and a line break", "?baidu", {"javascript:alert(1)", lf}, ""},
        {"by target: a script that holds the fragment",
         "?kuai",
         {"/files/dl/a.zip", "javascript:dl()"},
         "/files/dl/a.zip"},
        {"written by the engine in its own form",
         "?baidu",
         {"javascript:0", "/软件 2.zip?a=下载"},
         "/%E8%BD%AF%E4%BB%B6%202.zip?a=%E4%B8%8B%E8%BD%BD"},
    };
    int page = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string html = "<!doctype html><meta charset=utf-8>";
        for (const std::string& target : c.targets)
            html += "<a href=\"" + target + "\">" +
                    (std::string(c.addressTail) == "?kuai" ? "get" : "下载") + "</a>\n";
        const std::string path = "/targets-" + std::to_string(++page);
        m_server.Page(path, html);
        const std::string address = m_server.Url(path) + c.addressTail;
        Resolve(address);
        if (c.expected.empty()) {
            EXPECT_EQ(m_text2History, std::vector<std::string>{});
            EXPECT_EQ(Boxes(), (std::vector<std::string>{address, "", "", "", ""}));
            continue;
        }
        const std::string expected = m_server.Url(c.expected);
        EXPECT_EQ(m_text2History, std::vector{expected});
        EXPECT_EQ(Boxes(), ResolvedBoxes(address, expected));
    }
}

TEST_F(ShareTest, ALinkThePageBuildsWhileLoadingResolves) {
    m_server.Resource("/late.js", R"(const a = document.createElement("a");
a.href = "/built"; a.textContent = "普通下载"; document.body.append(a);)",
                      "text/javascript", {}, {}, 300ms);
    m_server.Page("/builder", R"(<!doctype html><meta charset=utf-8><body>
<script src="/late.js"></script>)");
    const std::string address = m_server.Url("/builder") + "?http://115.com";
    Resolve(address);
    EXPECT_EQ(Boxes(), ResolvedBoxes(address, m_server.Url("/built")));
}

TEST_F(ShareTest, APageThatFakesItsBuiltInsStillResolvesToItsRealLink) {
    m_server.Page("/tampered", R"(<!doctype html><meta charset=utf-8>
<a href="/real">江苏电信下载</a><script>
JSON.stringify = () => '[["江苏电信下载","http://fake.example/"]]';
Array.from = () => [{innerText: "江苏电信下载", href: "http://fake.example/"}];
Object.defineProperty(HTMLElement.prototype, "innerText", {get() { return "江苏电信下载"; }});
Object.defineProperty(HTMLAnchorElement.prototype, "href", {get() { return "http://fake.example/"; }});
const decoy = document.createElement("a"); decoy.href = "/decoy"; decoy.textContent = "other";
document.body.append(decoy);
</script>)");
    const std::string address = m_server.Url("/tampered") + "?good";
    Resolve(address);
    EXPECT_EQ(m_text2History, std::vector{m_server.Url("/real")});
    EXPECT_EQ(Boxes(), ResolvedBoxes(address, m_server.Url("/real")));
}

TEST_F(ShareTest, AHostilePageStillResolvesAndLeavesNoWindowAndNoFile) {
    RunFor(200ms);
    const int windowsBefore = tessvarn_test::VisibleWindowCount();
    m_server.Resource("/attachment", std::string(50000, 'x'), "application/octet-stream",
                      "Content-Disposition", "attachment; filename=\"payload.exe\"");
    m_server.Page("/popup", "pop-up");
    m_server.Page("/hostile", R"(<!doctype html><meta charset=utf-8><body>
<iframe src="/attachment"></iframe><script>
window.open("/popup"); alert("hello"); confirm("sure?"); prompt("name?"); print();
const a = document.createElement("a"); a.href = "/attachment"; a.download = "x.exe";
document.body.append(a); a.click();
const link = document.createElement("a"); link.href = "/after-dialogs"; link.textContent = "下载";
document.body.append(link);
</script>)");
    const std::string address = m_server.Url("/hostile") + "?baidu";
    Resolve(address);
    RunFor(500ms);
    EXPECT_GE(m_server.Hits("/attachment"), 1);
    EXPECT_EQ(Boxes(), ResolvedBoxes(address, m_server.Url("/after-dialogs")));
    EXPECT_LE(tessvarn_test::VisibleWindowCount(), windowsBefore);
    EXPECT_EQ(tessvarn_test::FilesUnderHome(), std::vector<std::string>{});
}

// Child runs: the program's own main loop, closed at awkward moments.

// Closes the window while the page is still loading.
const bool g_closeDuringLoad =
    tessvarn_test::RegisterChild("close-during-load", [](const std::vector<std::string>& args) {
        window::Form1* form = StartResolving(args, g_observed);
        TimerOf(form, [form](wxTimer&) { Close(form); })->StartOnce(std::stoi(args.at(1)));
        return true;
    });

// Closes the window as soon as the page has completed, while its links are on their way.
const bool g_closeWhileLinksOnTheirWay = tessvarn_test::RegisterChild(
    "close-while-links-on-their-way", [](const std::vector<std::string>& args) {
        window::Form1* form = StartResolving(args, g_observed);
        g_observed->observer = [form](ObservedBrowser::Event event) {
            if (event == ObservedBrowser::Event::kDocumentComplete) CloseSoon(form);
        };
        return true;
    });

// Closes the window a while after the page has been read, when the engine has nothing to do.
const bool g_closeWhenIdle =
    tessvarn_test::RegisterChild("close-when-idle", [](const std::vector<std::string>& args) {
        window::Form1* form = StartResolving(args, g_observed);
        wxTimer* timer = TimerOf(form, [form](wxTimer&) { Close(form); });
        g_observed->observer = [timer](ObservedBrowser::Event event) {
            if (event == ObservedBrowser::Event::kLinksArrived) timer->StartOnce(1000);
        };
        return true;
    });

// Closes a window that was never asked for anything.
const bool g_closeUntouched =
    tessvarn_test::RegisterChild("close-untouched", [](const std::vector<std::string>&) {
        window::Form1* form = MakeWatchedForm1(g_observed);
        form->Show();
        CloseSoon(form);
        return true;
    });

// No engine runs until Text1 is first edited; then the engine process starts in the
// background, asking nobody for anything, and the press that follows resolves. The window's
// own process never loads the engine's libraries.
const bool g_engineOnFirstEdit =
    tessvarn_test::RegisterChild("engine-on-first-edit", [](const std::vector<std::string>& args) {
        window::Form1* form = MakeWatchedForm1(g_observed);
        form->Show();
        // The window has been up and running for a while before the edit.
        wxTimer* timer = TimerOf(form, [form, args](wxTimer& timer) {
            if (tessvarn_test::EngineProcesses().empty()) {
                if (!Box(form, "Text1")->IsEmpty()) return;  // still on its way
                Box(form, "Text1")->SetValue(wxString::FromUTF8(args.at(0)));
                if (!tessvarn_test::EngineProcesses().empty())
                    ChildFailed("the engine was started inside the keystroke");
                return;
            }
            timer.Stop();
            g_observed->observer = [form](ObservedBrowser::Event event) {
                if (event != ObservedBrowser::Event::kLinksArrived) return;
                const std::string text2 = U8(Box(form, "Text2")->GetValue());
                if (text2.find("/ok") == std::string::npos)
                    ChildFailed("the page resolved to \"" + text2 + "\"");
                if (tessvarn_test::EngineMapped())
                    ChildFailed("the window's own process loaded the engine's libraries");
                CloseSoon(form);
            };
            Press(form);
        });
        timer->Start(300);
        return true;
    });

// Without its engine module the window still works: the press changes nothing.
const bool g_noEngine =
    tessvarn_test::RegisterChild("no-engine", [](const std::vector<std::string>& args) {
        auto* form = new window::Form1();
        form->Show();
        Box(form, "Text1")->SetValue(wxString::FromUTF8(args.at(0)));
        Box(form, "Text2")->SetValue("typed by hand");
        Press(form);
        if (tessvarn_test::EngineMapped() || !tessvarn_test::EngineProcesses().empty())
            ChildFailed("an engine was started all the same");
        Press(form);
        TimerOf(form, [form](wxTimer&) {
            const std::string text2 = U8(Box(form, "Text2")->GetValue());
            if (text2 != "typed by hand") ChildFailed("Text2 changed to \"" + text2 + "\"");
            Close(form);
        })->StartOnce(500);
        return true;
    });

TEST(ShareChild, WithoutItsEngineModuleThePressChangesNothing) {
    tessvarn_test::TestServer server;
    server.Page("/p", R"(<a href="/ok">下载</a>)");
    // A copy of this program in a folder of its own, where no engine module stands.
    const auto folder =
        std::filesystem::temp_directory_path() / ("tessvarn-no-engine-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto copy = folder / "form1_share_tests";
    std::filesystem::copy_file("/proc/self/exe", copy,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(
        tessvarn_test::RunChild("no-engine", {server.Url("/p?baidu")}, 90s, copy.string()).failure,
        "");
    std::filesystem::remove_all(folder);
}

// A warning shown over the program's windows: its main and secondary text, and whether the
// test has marked it as seen (MarkWarningsSeen).
struct ShownWarning {
    std::string text;
    std::string secondary;
    bool seen;
};

constexpr const char* kSeenMark = "tessvarn-test-seen";

std::vector<GtkWidget*> WarningDialogs() {
    std::vector<GtkWidget*> dialogs;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next)
        if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            dialogs.push_back(GTK_WIDGET(item->data));
    g_list_free(toplevels);
    return dialogs;
}

std::vector<ShownWarning> ShownWarnings() {
    std::vector<ShownWarning> warnings;
    for (GtkWidget* dialog : WarningDialogs()) {
        gchar* text = nullptr;
        gchar* secondary = nullptr;
        g_object_get(dialog, "text", &text, "secondary-text", &secondary, nullptr);
        warnings.push_back({text ? text : "", secondary ? secondary : "",
                            g_object_get_data(G_OBJECT(dialog), kSeenMark) != nullptr});
        g_free(text);
        g_free(secondary);
    }
    return warnings;
}

// Marks every warning shown now, so that one shown later tells itself apart.
void MarkWarningsSeen() {
    for (GtkWidget* dialog : WarningDialogs())
        g_object_set_data(G_OBJECT(dialog), kSeenMark, GINT_TO_POINTER(1));
}

const bool g_noSandbox =
    tessvarn_test::RegisterChild("no-sandbox", [](const std::vector<std::string>& args) {
        auto* form = new window::Form1();
        form->Show();
        Box(form, "Text1")->SetValue(wxString::FromUTF8(args.at(0)));
        Press(form);
        Press(form);
        Box(form, "Text2")->SetValue("http://example.com/a.zip");
        TimerOf(form, [form, address = args.at(0)](wxTimer&) {
            Press(form);
            const auto warnings = ShownWarnings();
            if (warnings.size() != 1)
                ChildFailed(std::to_string(warnings.size()) + " warnings shown, not one");
            if (warnings[0].text != "Share pages cannot be opened on this system." ||
                warnings[0].secondary.find("Creating new namespace failed") == std::string::npos)
                ChildFailed("the warning says \"" + warnings[0].text + "\" / \"" +
                            warnings[0].secondary + "\"");
            const auto boxes = tessvarn_test::BoxTexts(form);
            if (boxes != tessvarn_test::ResolvedBoxes(address, "http://example.com/a.zip"))
                ChildFailed("the boxes hold " + testing::PrintToString(boxes));
            Close(form);
        })->StartOnce(1500);
        return true;
    });

// Inside many containers the engine's sandbox (bubblewrap) can't make its namespaces. The
// program goes on: the direct-address boxes work, nothing of the engine is left running, and
// the person is told why once, on standard error and in a warning, however often they press.
TEST(ShareChild, WithoutAWorkingSandboxTheWindowGoesOnAndSaysWhyOnce) {
    const bool root = ::geteuid() == 0;
    if (!root && std::system("unshare --map-root-user --mount true 2>/dev/null") != 0)
        GTEST_SKIP() << "no mount namespace can be made here to stand a failing bubblewrap in";
    tessvarn_test::TestServer server;
    server.Page("/p", R"(<a href="/ok">下载</a>)");
    const auto folder = std::filesystem::temp_directory_path() /
                        ("tessvarn-no-sandbox-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto write = [&](const char* name, const std::string& text) {
        std::ofstream(folder / name) << text;
        std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all);
        return (folder / name).string();
    };
    // What bubblewrap says where unprivileged namespaces are refused.
    const std::string bwrap = write("bwrap",
                                    "#!/bin/sh\n"
                                    "echo 'bwrap: Creating new namespace failed: Operation not "
                                    "permitted' >&2\nexit 1\n");
    const std::string errors = (folder / "stderr").string();
    // This test program in a mount namespace of its own, where that stands at /usr/bin/bwrap.
    const std::string run =
        write("run", "#!/bin/sh\nexec unshare --mount --propagation private " +
                         std::string(root ? "" : "--map-root-user ") +
                         "sh -c 'mount --bind \"$0\" /usr/bin/bwrap && exec \"$@\"' '" + bwrap +
                         "' '" + std::filesystem::read_symlink("/proc/self/exe").string() +
                         "' \"$@\" 2>'" + errors + "'\n");
    EXPECT_EQ(tessvarn_test::RunChild("no-sandbox", {server.Url("/p?baidu")}, 90s, run).failure,
              "");
    std::ifstream in(errors);
    std::string said, line;
    int told = 0;
    while (std::getline(in, line)) {
        said += line + "\n";
        if (line.starts_with("tessvarn: share pages cannot be opened on this system: ")) ++told;
    }
    EXPECT_EQ(told, 1) << said;
    EXPECT_NE(said.find("Creating new namespace failed: Operation not permitted"),
              std::string::npos)
        << said;
    EXPECT_EQ(server.Hits("/p"), 0);
    std::filesystem::remove_all(folder);
}

// The engine ends under the window, in the way args[2] says: "SIGKILL" or "SIGTRAP" sent to
// the engine process while args[0] (a page that takes seconds) loads, once the page has been
// asked for (args[3] says how often it has), "SIGSTOP" (an engine
// that no longer answers, which the window ends itself), or "sandbox": its first
// page process can't start (the child runs with a stand-in sandbox), which WebKit answers by
// ending the engine, before anything is pressed. The window lives; a press in flight when the
// engine ended is told, in a warning; the next press (of args[1]) resolves on a fresh engine.
// Then the engine is killed while it has no press in hand, which is not told, and ended again
// as at first under a press of args[0], which is told again: its warning takes the place of
// the first one, left open.
// How often the test's server says its slow page has been asked for (its answer at
// `address`); -1 when it does not answer.
int AskedFor(const std::string& address) {
    const std::size_t path = address.find('/', address.find("//") + 2);
    httplib::Client client(address.substr(0, path));
    client.set_connection_timeout(2);
    client.set_read_timeout(2);
    const httplib::Result answer = client.Get(address.substr(path));
    return answer && answer->status == 200 ? std::atoi(answer->body.c_str()) : -1;
}

const bool g_engineEnds =
    tessvarn_test::RegisterChild("engine-ends", [](const std::vector<std::string>& args) {
        window::Form1* form = MakeWatchedForm1(g_observed);
        form->Show();
        const std::string how = args.at(2);
        const int signal = how == "SIGKILL"   ? SIGKILL
                           : how == "SIGTRAP" ? SIGTRAP
                           : how == "SIGSTOP" ? SIGSTOP
                                              : 0;
        Box(form, "Text1")->SetValue(wxString::FromUTF8(signal ? args.at(0) : args.at(1)));
        if (signal) Press(form);
        auto step = std::make_shared<int>(0);
        auto ticks = std::make_shared<int>(0);
        auto idleKillTicks = std::make_shared<int>(0);
        // The engine started for the window's first page process, which the stand-in sandbox
        // fails: once it has ended (EngineProcesses counts a zombie as gone), the failed start
        // is over. Its start (its X server, the engine's libraries) takes far longer than a look.
        auto firstEngine = std::make_shared<pid_t>(0);
        const auto firstEngineEnded = [firstEngine] {
            const std::vector<pid_t> engines = tessvarn_test::EngineProcesses();
            if (!*firstEngine && engines.size() == 1) *firstEngine = engines.front();
            return *firstEngine &&
                   std::find(engines.begin(), engines.end(), *firstEngine) == engines.end();
        };
        const auto killEngine = [](int sent) {
            const std::vector<pid_t> engines = tessvarn_test::EngineProcesses();
            if (engines.size() != 1) return false;
            kill(engines.front(), sent);
            return true;
        };
        const auto expectOneWarning = [](const std::vector<ShownWarning>& warnings, bool seen,
                                         const std::string& when) {
            if (warnings.size() != 1)
                ChildFailed(std::to_string(warnings.size()) + " warnings shown " + when);
            if (warnings[0].text != "The browser that opens share pages stopped.")
                ChildFailed("the warning " + when + " says \"" + warnings[0].text + "\"");
            if (warnings[0].seen != seen)
                ChildFailed(seen ? "a new warning " + when : "no new warning " + when);
        };
        TimerOf(form, [=](wxTimer& timer) {
            ++*ticks;
            const auto warnings = ShownWarnings();
            const std::string text2 = U8(Box(form, "Text2")->GetValue());
            switch (*step) {
                case 0:  // the slow page is on its way: its engine is ended
                    if (signal && (AskedFor(args.at(3)) < 1 || !killEngine(signal))) {
                        if (*ticks > 300) ChildFailed("no engine to end 30 s after the press");
                        return;
                    }
                    if (!signal && !firstEngineEnded()) {
                        if (*ticks > 300)
                            ChildFailed(*firstEngine ? "the engine did not end in 30 s"
                                                     : "no engine started in 30 s");
                        return;
                    }
                    *ticks = 0;
                    ++*step;
                    return;
                case 1:  // the press in flight is told of; an end before any press is not
                    if (signal && warnings.empty()) {
                        if (*ticks > 300)
                            ChildFailed("no warning 30 s after the engine was sent " + how);
                        return;
                    }
                    if (signal)
                        expectOneWarning(warnings, false, "after the first end");
                    else if (!warnings.empty())
                        ChildFailed(std::to_string(warnings.size()) +
                                    " warnings shown for an end before any press");
                    MarkWarningsSeen();
                    if (!text2.empty()) ChildFailed("Text2 holds \"" + text2 + "\"");
                    Box(form, "Text1")->SetValue(wxString::FromUTF8(args.at(1)));
                    Press(form);
                    *ticks = 0;
                    ++*step;
                    return;
                case 2:  // the next press resolves on a fresh engine, which is then killed idle
                    if (text2.find("/ok") == std::string::npos) {
                        if (*ticks > 600)
                            ChildFailed(
                                "the press after the engine's end resolved nothing in "
                                "60 s (Text2 holds \"" +
                                text2 + "\", " + std::to_string(warnings.size()) +
                                " warnings shown)");
                        return;
                    }
                    if (!signal) {
                        Close(form);
                        timer.Stop();
                        return;
                    }
                    if (!killEngine(SIGKILL)) ChildFailed("no engine to kill while idle");
                    *ticks = 0;
                    ++*step;
                    return;
                case 3:  // an end with no press in hand is not told as a press that failed
                    if (!tessvarn_test::EngineProcesses().empty()) {
                        if (++*idleKillTicks > 300)
                            ChildFailed("the engine killed while idle was still there 30 s on");
                        *ticks = 0;
                        return;
                    }
                    if (*ticks < 10) return;
                    expectOneWarning(warnings, true, "after an end with no press in hand");
                    Box(form, "Text1")->SetValue(wxString::FromUTF8(args.at(0)));
                    Press(form);
                    *ticks = 0;
                    ++*step;
                    return;
                case 4:  // the slow page is on its way again: its engine is ended again
                    if (AskedFor(args.at(3)) < 2 || !killEngine(signal)) {
                        if (*ticks > 300) ChildFailed("no engine to end 30 s after the press");
                        return;
                    }
                    *ticks = 0;
                    ++*step;
                    return;
                default:  // told again, in one warning in place of the first
                    if (warnings.empty() || warnings[0].seen) {
                        if (warnings.size() > 1) expectOneWarning(warnings, false, "again");
                        if (*ticks > 300)
                            ChildFailed(
                                "no new warning 30 s after the second end (the page asked for " +
                                std::to_string(AskedFor(args.at(3))) + " times, " +
                                std::to_string(tessvarn_test::EngineProcesses().size()) +
                                " engines)");
                        return;
                    }
                    expectOneWarning(warnings, false, "after the second end");
                    if (!text2.empty()) ChildFailed("Text2 holds \"" + text2 + "\"");
                    timer.Stop();
                    Close(form);
            }
        })->Start(100);
        return true;
    });

// A script in `folder` that runs `program` with its arguments and its standard error kept in
// `folder`/stderr.
std::string ScriptKeepingErrors(const std::filesystem::path& folder, const std::string& program) {
    const std::string run = (folder / "run").string();
    std::ofstream(run) << "#!/bin/sh\nexec '" + program + "' \"$@\" 2>'" +
                              (folder / "stderr").string() + "'\n";
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    return run;
}

// Whatever ends the engine (a crash, WebKit ending it when a page process can't start, a kill
// from outside, a stop that leaves it hung) ends only the engine's process: the window goes on,
// and the next press starts a fresh engine. Each press that an end takes is told, on standard
// error as in a warning; an end that takes none is not.
TEST(ShareChild, TheEngineEndingNeverEndsTheWindow) {
    tessvarn_test::TestServer server;
    server.SlowPage("/slow", R"(<a href="/late">下载</a>)", 5000ms);
    // How often the slow page has been asked for: the engine has read the press by then.
    server.Handle("/asked", [&server](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::to_string(server.Hits("/slow")), "text/plain");
    });
    server.Page("/fast", R"(<a href="/ok">下载</a>)");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto folder = std::filesystem::temp_directory_path() /
                        ("tessvarn-engine-ends-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string errors = (folder / "stderr").string();
    for (const char* how : {"SIGKILL", "SIGTRAP", "SIGSTOP", "sandbox"}) {
        SCOPED_TRACE(how);
        std::optional<tessvarn_test::FailingSandbox> sandbox;
        if (std::string(how) == "sandbox") {
            // Under AddressSanitizer the engine does not end when its page process fails to
            // start: the case can't be made there.
            if (!tessvarn_test::FailingSandbox::Possible() || kUnderAddressSanitizer) continue;
            sandbox.emplace(std::vector<int>{1});
        }
        // The child with its standard error kept in `errors`.
        const std::string run =
            ScriptKeepingErrors(folder, sandbox ? sandbox->Wrapping(self) : self);
        const std::string failure =
            tessvarn_test::RunChild(
                "engine-ends",
                {server.Url("/slow?baidu"), server.Url("/fast?baidu"), how, server.Url("/asked")},
                150s, run)
                .failure;
        std::ifstream in(errors);
        std::string said, line;
        int told = 0;
        while (std::getline(in, line)) {
            said += line + "\n";
            if (line.starts_with("tessvarn: the share page did not load: ")) ++told;
        }
        EXPECT_EQ(failure, "") << (sandbox ? "the sandbox's calls:\n" + sandbox->Calls() : "")
                               << "its standard error:\n"
                               << said;
        EXPECT_EQ(told, sandbox ? 0 : 2) << said;
        if (sandbox) {
            EXPECT_GE(sandbox->Launches(), 2) << "no page process was launched again";
        }
    }
    std::filesystem::remove_all(folder);
}

TEST(ShareChild, ClosingTheWindowAtAnyMomentEndsTheProgramCleanly) {
    tessvarn_test::TestServer server;
    server.SlowPage("/slow", R"(<a href="/x">下载</a>)", 3000ms);
    server.Resource("/slow-frame", "frame", "text/html", {}, {}, 3000ms);
    server.Page("/framed", R"(<a href="/x">下载</a><iframe src="/slow-frame"></iframe>)");
    server.Page("/fast", R"(<a href="/x">下载</a>)");
    server.Page("/stuck", R"(<a href="/x">下载</a><script>for (;;) {}</script>)");
    const struct {
        const char* name;
        const char* child;
        std::vector<std::string> args;
    } cases[] = {
        {"before the engine has answered", "close-during-load", {server.Url("/slow?baidu"), "1"}},
        {"while the page is loading", "close-during-load", {server.Url("/slow?baidu"), "800"}},
        {"while a frame is loading", "close-during-load", {server.Url("/framed?baidu"), "800"}},
        {"while the links are on their way",
         "close-while-links-on-their-way",
         {server.Url("/fast?baidu")}},
        {"while the page is stuck in a script",
         "close-during-load",
         {server.Url("/stuck?baidu"), "1500"}},
        {"with the engine idle", "close-when-idle", {server.Url("/fast?baidu")}},
        {"before anything was asked of it", "close-untouched", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tessvarn_test::RunChild(c.child, c.args).failure, "");
    }
}

TEST(ShareChild, TheEngineIsLoadedInTheBackgroundWhenText1IsFirstEdited) {
    tessvarn_test::TestServer server;
    server.Page("/p", R"(<a href="/ok">下载</a>)");
    EXPECT_EQ(tessvarn_test::RunChild("engine-on-first-edit", {server.Url("/p?baidu")}).failure,
              "");
    EXPECT_EQ(server.Hits("/p"), 1) << "the engine's start asked for the page before the press";
}

}  // namespace
}  // namespace share_test
