#include "browser_test_support.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

namespace browser_test {
namespace {

}  // namespace

std::filesystem::path g_home;
std::filesystem::path g_runtime;

namespace {

void MakeIsolatedHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessvarn-home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    g_home = pattern;
    // The config, data, cache and state folders (and so the download folder) all point
    // inside, so any file that the program or the engine writes shows up in FilesUnderHome().
    setenv("HOME", g_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (g_home / ".cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (g_home / ".local/state").c_str(), 1);
    // A runtime folder of its own too (the engine puts its sockets there while it runs).
    // No accessibility bus runs here; without this every engine process says so on stderr.
    setenv("NO_AT_BRIDGE", "1", 0);
    g_runtime = pattern + "-run";
    std::filesystem::create_directory(g_runtime);
    std::filesystem::permissions(g_runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", g_runtime.c_str(), 1);
}

}  // namespace

const std::filesystem::path& IsolatedHome() { return g_home; }

std::vector<std::string> FilesUnderHome() {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(g_home))
        found.push_back(std::filesystem::relative(entry.path(), g_home).string());
    std::sort(found.begin(), found.end());
    return found;
}

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        loop->DispatchTimeout(10);
        wxTheApp->ProcessPendingEvents();
    }
    return true;
}

void RunFor(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    RunUntil([&] { return std::chrono::steady_clock::now() >= until; }, duration * 2);
}

bool EngineMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libwebkit2gtk") != std::string::npos) return true;
    return false;
}

int VisibleWindowCount() {
    GList* windows = gtk_window_list_toplevels();
    int count = 0;
    for (GList* w = windows; w; w = w->next) count += gtk_widget_get_visible(GTK_WIDGET(w->data));
    g_list_free(windows);
    return count;
}

namespace {

std::map<std::string, ChildSetup>& Children() {
    static std::map<std::string, ChildSetup> children;
    return children;
}

constexpr const char* kChildFlag = "--tessvarn-child=";

// The application of a child run: the child's setup, then wxWidgets' own main loop.
class ChildApp : public wxApp {
  public:
    ChildApp(ChildSetup setup, std::vector<std::string> args)
        : m_setup(setup), m_args(std::move(args)) {}
    bool OnInit() override { return m_setup(m_args); }

  private:
    ChildSetup m_setup;
    std::vector<std::string> m_args;
};

int RunAsChild(int argc, char** argv) {
    const std::string name = argv[1] + std::strlen(kChildFlag);
    const auto found = Children().find(name);
    if (found == Children().end()) return 100;
    std::vector<std::string> args(argv + 2, argv + argc);
    wxApp::SetInstance(new ChildApp(found->second, args));
    int wxArgc = 1;
    return wxEntry(wxArgc, argv);
}

}  // namespace

bool RegisterChild(const char* name, ChildSetup setup) {
    Children()[name] = setup;
    return true;
}

int RunChild(const std::string& name, const std::vector<std::string>& args,
             std::chrono::seconds timeout, const std::string& executable) {
    std::vector<std::string> all = {executable, kChildFlag + name};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned = 0;
    // A program copied a moment ago may still count as open for writing ("text file busy").
    for (int attempt = 0; attempt < 50; ++attempt) {
        spawned = posix_spawn(&child, executable.c_str(), nullptr, nullptr, argv.data(), environ);
        if (spawned != ETXTBSY) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (spawned != 0) {
        std::fprintf(stderr, "could not start %s: %s\n", executable.c_str(), std::strerror(spawned));
        return -1;
    }
    const auto until = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            std::fprintf(stderr, "child %s: still running after %llds\n", name.c_str(),
                         static_cast<long long>(timeout.count()));
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFSIGNALED(status)) std::fprintf(stderr, "child %s: signal %d\n", name.c_str(), WTERMSIG(status));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace browser_test

int main(int argc, char** argv) {
    if (argc >= 2 && std::strncmp(argv[1], browser_test::kChildFlag,
                                  std::strlen(browser_test::kChildFlag)) == 0)
        return browser_test::RunAsChild(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // test discovery: no display
    browser_test::MakeIsolatedHome();
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 2;
    // The tests wait on an event loop of their own, as the program's main loop would run.
    wxGUIEventLoop loop;
    wxEventLoopActivator activator(&loop);
    int result = RUN_ALL_TESTS();
    // Nothing the program or the engine did may have left a file in the home folder.
    browser_test::RunFor(std::chrono::milliseconds(200));
    const auto left = browser_test::FilesUnderHome();
    for (const auto& file : left) std::fprintf(stderr, "written below HOME: %s\n", file.c_str());
    if (!left.empty()) result = 1;
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::error_code ignored;
    std::filesystem::remove_all(browser_test::g_home, ignored);
    std::filesystem::remove_all(browser_test::g_runtime, ignored);
    return result;
}
