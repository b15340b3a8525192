// The program as a blind person uses it: the real window (build/app/tessvarn) on the real
// engine, read by the real screen reader, Orca, in the test binary's private session. Orca
// speaks through a speech-dispatcher of the test's own whose generic module writes each
// utterance to a file instead of a sound card, so every word said can be read back; each step
// waits until what it expects has been said and the speech has gone quiet. Nothing here is
// shared with any other test: its own folders, sockets and processes, all ended at the end.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui_test.h"
#include "test_server.h"

// Last: Xlib's macros (None, True, Bool) would clash with what the headers above declare.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tessvarn_test {
namespace {

namespace fs = std::filesystem;

// A process of the test's own, in a process group of its own so that what it starts (the
// speech module and its shells) ends with it.
class Process {
  public:
    Process() = default;
    // Starts `argv` with this process's environment, the variables of `set` set and those
    // named in `unset` left out, its output going to `log`.
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& set,
            const fs::path& log, const std::vector<std::string>& unset = {}) {
        std::map<std::string, std::string> variables;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const auto eq = entry.find('=');
            variables[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [name, value] : set) variables[name] = value;
        for (const std::string& name : unset) variables.erase(name);
        std::vector<std::string> env;
        for (const auto& [name, value] : variables) env.push_back(name + "=" + value);
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawnp(&m_pid, args[0], &actions, &attributes, args.data(), envp.data()) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&& other) noexcept : m_pid(other.m_pid) { other.m_pid = 0; }
    Process& operator=(Process&& other) noexcept {
        End();
        m_pid = other.m_pid;
        other.m_pid = 0;
        return *this;
    }
    ~Process() { End(); }

    pid_t Pid() const { return m_pid; }
    bool Running() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }

    // Ends the process and its group: asked first, then told.
    void End() {
        if (m_pid <= 0) return;
        kill(-m_pid, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (waitpid(m_pid, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        kill(-m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        // What the group left behind (a module's shell) goes too.
        std::this_thread::sleep_for(50ms);
        kill(-m_pid, SIGKILL);
        m_pid = 0;
    }

  private:
    pid_t m_pid = 0;
};

// What was said, as one line: utterances joined by a space, runs of spaces as one.
std::string Flattened(const std::string& said) {
    std::string flat;
    for (char c : said) {
        const char d = (c == '\n' || c == '\t') ? ' ' : c;
        if (d == ' ' && (flat.empty() || flat.back() == ' ')) continue;
        flat += d;
    }
    while (!flat.empty() && flat.back() == ' ') flat.pop_back();
    return flat;
}

// Sets `name` to `value` for the services that the session bus starts from now on.
bool SetActivationEnvironment(const std::string& name, const std::string& value, std::string& why) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus) {
        GVariantBuilder variables;
        g_variant_builder_init(&variables, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&variables, "{ss}", name.c_str(), value.c_str());
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "UpdateActivationEnvironment", g_variant_new("(a{ss})", &variables), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (reply) g_variant_unref(reply);
        g_object_unref(bus);
    }
    if (!error) return true;
    why = std::string("the session bus took no environment: ") + error->message;
    g_error_free(error);
    return false;
}

// Where in `heard` one of the ways of saying a thing, `said` ("a|b": a or b), is first said;
// npos when none is.
std::size_t Where(const std::string& heard, const std::string& said) {
    std::size_t first = std::string::npos;
    for (std::size_t from = 0; from <= said.size();) {
        const std::size_t bar = std::min(said.find('|', from), said.size());
        first = std::min(first, heard.find(said.substr(from, bar - from)));
        from = bar + 1;
    }
    return first;
}

// Orca speaking to a speech-dispatcher of its own, whose generic module appends what it is
// given to say to a file, one utterance a line.
class ScreenReader {
  public:
    bool Start(std::string& why) {
        std::string pattern = (fs::temp_directory_path() / "tessvarn-orca-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            why = "no folder for the screen reader";
            return false;
        }
        m_dir = pattern;
        const fs::path home = m_dir / "home", run = m_dir / "run", conf = m_dir / "speechd";
        fs::create_directories(home);
        fs::create_directories(conf / "modules");
        fs::create_directories(run);
        fs::permissions(run, fs::perms::owner_all);
        m_heard = m_dir / "heard.txt";
        std::ofstream(m_heard).flush();

        const fs::path said = m_dir / "said.sh";
        std::ofstream(said) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << m_heard.string() << "'\n";
        fs::permissions(said, fs::perms::owner_all);
        // The server's own symbol rules stay on, as on a desktop: ":" is said "colon".
        std::ofstream(conf / "speechd.conf")
            << "AddModule \"generic\" \"sd_generic\" \"generic.conf\"\n"
               "DefaultModule generic\n"
               // The module writes, it plays nothing; ALSA's null device stands for the sound
               // card, which a test machine need not have.
               "AudioOutputMethod \"alsa\"\n"
               "AudioALSADevice \"null\"\n"
               "LogLevel 2\n"
               "SymbolsPreproc \"char\"\n"
               "SymbolsPreprocFile \"symbols.dic\"\n"
               "SymbolsPreprocFile \"orca.dic\"\n"
               "SymbolsPreprocFile \"orca-chars.dic\"\n";
        std::ofstream(conf / "modules" / "generic.conf")
            << "GenericExecuteSynth \"" << said.string()
            << " \\'$DATA\\'\"\n"
            // Every language Orca may name (the plain code, or with its country as newer Orca
            // sends it) in UTF-8: a language not listed is recoded to ISO 8859-1, where every
            // Chinese character becomes "?".
            << "GenericLanguage \"en\" \"en\" \"utf-8\"\n"
               "GenericLanguage \"en-US\" \"en\" \"utf-8\"\n"
               "GenericLanguage \"en-us\" \"en\" \"utf-8\"\n"
               "GenericLanguage \"en-GB\" \"en\" \"utf-8\"\n"
               "GenericLanguage \"zh\" \"zh\" \"utf-8\"\n"
               "GenericLanguage \"zh-CN\" \"zh\" \"utf-8\"\n"
               "GenericLanguage \"zh-cn\" \"zh\" \"utf-8\"\n"
               "GenericLanguage \"en_US\" \"en\" \"utf-8\"\n"
               "GenericLanguage \"zh_CN\" \"zh\" \"utf-8\"\n"
               "AddVoice \"en\" \"MALE1\" \"en\"\n"
               "DefaultVoice \"en\"\n";

        // When Orca turns accessibility on, the session's accessibility bus keeps that in the
        // desktop's settings, through the settings service that the session bus starts: that
        // one keeps them here, not in the session's home.
        if (!SetActivationEnvironment("XDG_CONFIG_HOME", (home / ".config").string(), why))
            return false;

        const std::string socket = (run / "speechd.sock").string();
        const std::map<std::string, std::string> env = {
            {"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_STATE_HOME", (home / ".local/state").string()},
            {"XDG_RUNTIME_DIR", run.string()},
            {"SPEECHD_ADDRESS", "unix_socket:" + socket},
            // Orca turns the desktop's screen reader setting on: in its own memory, not in
            // the dconf database of the session's home.
            {"GSETTINGS_BACKEND", "memory"},
            // An English desktop, whatever the machine's language: Orca's messages and role
            // names in English, and its speech in English, with the server's English symbol
            // names (under the C locale newer Orca asks for language "c", which has none).
            {"LOCPATH", TESSVARN_TEST_LOCPATH},
            {"LANG", "en_US.UTF-8"},
            {"LANGUAGE", ""},
            {"LC_ALL", "en_US.UTF-8"},
        };
        m_speech = Process({"speech-dispatcher", "--run-single", "--timeout", "0", "--config-dir",
                            conf.string(), "--communication-method", "unix_socket", "--socket-path",
                            socket, "--log-dir", (m_dir / "log").string()},
                           env, m_dir / "speech-dispatcher.log");
        if (!m_speech.Pid()) {
            why = "speech-dispatcher did not start (is the speech-dispatcher package installed?)";
            return false;
        }
        if (!RunUntil([&] { return fs::exists(socket) || !m_speech.Running(); }, 20s) ||
            !m_speech.Running()) {
            why = "speech-dispatcher did not open its socket: " + Log("speech-dispatcher.log");
            return false;
        }
        // Orca refuses to start while any other Orca of the same user runs anywhere on the
        // machine (another test binary's, or the person's own screen reader), and would end
        // them when told to replace them: it runs in a process namespace of its own, where it
        // sees no other, mapped to the same user. Root needs no user namespace for that (and
        // gets none inside a chroot).
        std::vector<std::string> command = {"unshare",      "--pid",        "--fork",
                                            "--kill-child", "--mount-proc", "orca"};
        if (::geteuid() != 0) command.insert(command.begin() + 1, "--map-current-user");
        m_orca = Process(command, env, m_dir / "orca.log");
        if (!m_orca.Pid()) {
            why = "Orca did not start (is the orca package installed?)";
            return false;
        }
        if (!WaitFor({"Screen reader on"}, 60s)) {
            why = "Orca never said it was on: heard \"" + Flattened(Read()) +
                  "\"; its log: " + Log("orca.log");
            return false;
        }
        return true;
    }

    ~ScreenReader() {
        m_orca.End();
        m_speech.End();
        std::error_code ignored;
        if (!m_dir.empty()) fs::remove_all(m_dir, ignored);
    }

    // Everything said so far.
    std::string Read() const {
        std::ifstream in(m_heard);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // From now on is what the next step hears.
    void Mark() { m_mark = Read().size(); }

    // What has been said since the mark, flattened.
    std::string SinceMark() const { return Flattened(Read().substr(m_mark)); }

    // Waits until everything of `expected` (see Where) has been said since the mark and then
    // the speech has been quiet for a while, or `timeout` passes; whether all was said. Events
    // are handled meanwhile (the test owns the clipboard and must answer for it).
    bool WaitFor(const std::vector<std::string>& expected,
                 std::chrono::milliseconds timeout = 30s) {
        auto all = [&] {
            const std::string since = SinceMark();
            for (const std::string& e : expected)
                if (Where(since, e) == std::string::npos) return false;
            return true;
        };
        const bool said = RunUntil(all, timeout);
        Quiet();
        return said && all();
    }

    // Waits until nothing more has been said for a second (at most 10 s).
    void Quiet() {
        std::size_t size = Read().size();
        auto last = std::chrono::steady_clock::now();
        RunUntil(
            [&] {
                const std::size_t now = Read().size();
                if (now != size) {
                    size = now;
                    last = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - last >= 1s;
            },
            10s);
    }

    std::string Log(const std::string& name) const {
        std::ifstream in(m_dir / name);
        std::stringstream all;
        all << in.rdbuf();
        std::string text = all.str();
        return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
    }

  private:
    fs::path m_dir;
    fs::path m_heard;
    std::size_t m_mark = 0;
    Process m_speech;
    Process m_orca;
};

// The shown top-level window of process `pid` on the display, 0 until there is one.
Window ShownWindowOf(Display* display, pid_t pid) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == 0) return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable || attributes.width < 100)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success &&
            data && items == 1 && static_cast<pid_t>(*reinterpret_cast<long*>(data)) == pid)
            found = children[i];
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

constexpr const char* kSharePage = R"html(<!doctype html><meta charset=utf-8><title>分享</title>
<p>文件 f.zip <a href="http://127.0.0.1/f.zip">下载</a>)html";
constexpr const char* kEmptyPage = R"html(<!doctype html><meta charset=utf-8><p>文件已删除)html";

class ScreenReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_server.Page("/s", kSharePage);
        m_server.Page("/gone", kEmptyPage);
        std::string why;
        ASSERT_TRUE(m_reader.Start(why)) << why;
        m_appLog = fs::temp_directory_path() / ("tessvarn-orca-app-" + std::to_string(getpid()));
        m_reader.Mark();
        // The program talks to screen readers as it does on a desktop, even where the tests'
        // own toolkit was told to leave its accessibility bridge out (the sanitizer builds').
        m_app = Process({TESSVARN_PROGRAM}, {}, m_appLog, {"NO_AT_BRIDGE"});
        ASSERT_NE(m_app.Pid(), 0);
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
        Window window = 0;
        ASSERT_TRUE(RunUntil([&] { return (window = ShownWindowOf(m_display, m_app.Pid())); }))
            << "the window was not shown";
        // As a window manager gives a new window the keyboard.
        XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
        XFlush(m_display);
    }
    void TearDown() override {
        m_app.End();
        if (m_display) XCloseDisplay(m_display);
        std::error_code ignored;
        fs::remove(m_appLog, ignored);
    }

    // Presses `key` (with `modifiers`) and waits for `expected` to be said; what was said.
    std::string Press(int key, int modifiers, const std::vector<std::string>& expected,
                      const std::string& step) {
        m_reader.Mark();
        wxUIActionSimulator().Char(key, modifiers);
        const bool said = m_reader.WaitFor(expected);
        const std::string heard = m_reader.SinceMark();
        std::cout << "[heard] " << step << ": \"" << heard << "\"\n";
        EXPECT_TRUE(said) << step << ": heard \"" << heard << "\", expected all of \""
                          << Joined(expected) << "\"";
        return heard;
    }

    void Paste(const std::string& text) {
        ASSERT_TRUE(wxTheClipboard->Open());
        wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
        wxTheClipboard->Close();
    }

    TestServer m_server;
    ScreenReader m_reader;
    Process m_app;
    fs::path m_appLog;
    Display* m_display = nullptr;
};

// What each stop is heard as: its caption, then its role (Orca's role names have changed over
// its releases: "push button" became "button").
const std::string kCommand1 = "解析 push button|解析 button";
const std::string kGroup = "下载地址 panel|下载地址 grouping";
const std::string kText1 = "网页地址 text|网页地址 entry";
const std::string kText2 = "普通下载 text|普通下载 entry";
const std::string kText3 = "迅雷下载 text|迅雷下载 entry";
const std::string kText4 = "快车下载 text|快车下载 entry";
const std::string kText5 = "旋风下载 text|旋风下载 entry";

// Tab is heard onto every stop with its caption; Tab from the last box goes round.
const std::vector<std::pair<std::string, std::vector<std::string>>> kEmptyRound = {
    {"Tab onto 解析", {kCommand1}},          {"Tab onto 普通下载 (empty)", {kGroup, kText2}},
    {"Tab onto 迅雷下载 (empty)", {kText3}}, {"Tab onto 快车下载 (empty)", {kText4}},
    {"Tab onto 旋风下载 (empty)", {kText5}}, {"Tab from 旋风下载", {kText1}},
};

TEST_F(ScreenReaderTest, EveryStepIsHeard) {
    ASSERT_TRUE(m_reader.WaitFor({kText1}, 30s))
        << "the window's start: heard \"" << m_reader.SinceMark() << "\"";
    std::cout << "[heard] the window opens: \"" << m_reader.SinceMark() << "\"\n";

    // The empty window, round and back to 网页地址; no stop is silent.
    for (const auto& [step, expected] : kEmptyRound) {
        const std::string heard = Press(WXK_TAB, wxMOD_NONE, expected, step);
        EXPECT_NE(heard, "tab") << step << ": a silent stop";
    }

    // A direct address pasted into 普通下载, then each filled box, there and back.
    Press(WXK_TAB, wxMOD_NONE, {kCommand1}, "Tab onto 解析");
    Press(WXK_TAB, wxMOD_NONE, {kText2}, "Tab onto 普通下载");
    Paste("http://e.example/f.zip");
    m_reader.Mark();
    wxUIActionSimulator().Char('v', wxMOD_CONTROL);
    m_reader.WaitFor({"Pasted"}, 10s);
    std::cout << "[heard] Ctrl+V in 普通下载: \"" << m_reader.SinceMark() << "\"\n";
    const std::vector<std::tuple<int, std::string, std::vector<std::string>>> filled = {
        {wxMOD_NONE, "Tab onto 迅雷下载 (filled)", {kText3, "thunder colon"}},
        {wxMOD_NONE, "Tab onto 快车下载 (filled)", {kText4, "Flashget colon"}},
        {wxMOD_NONE, "Tab onto 旋风下载 (filled)", {kText5, "qqdl colon"}},
        {wxMOD_SHIFT, "Shift+Tab onto 快车下载 (filled)", {kText4, "Flashget colon"}},
        {wxMOD_SHIFT, "Shift+Tab onto 迅雷下载 (filled)", {kText3, "thunder colon"}},
        {wxMOD_SHIFT, "Shift+Tab onto 普通下载 (filled)", {kText2, "e dot example"}},
        {wxMOD_SHIFT, "Shift+Tab onto 解析", {kCommand1}},
        {wxMOD_SHIFT, "Shift+Tab onto 网页地址", {kText1}},
    };
    for (const auto& [modifiers, step, expected] : filled) {
        const std::string heard = Press(WXK_TAB, modifiers, expected, step);
        // The caption comes first, then the role, then the content.
        const std::size_t caption = Where(heard, expected[0]);
        if (expected.size() > 1 && caption != std::string::npos) {
            EXPECT_LT(caption, Where(heard, expected[1])) << step << ": " << heard;
        }
    }

    // A share page served here: pasted into 网页地址, then Space on 解析, and the result is
    // heard without another key.
    Paste(m_server.Url("/s?baidu"));
    m_reader.Mark();
    wxUIActionSimulator().Char('v', wxMOD_CONTROL);
    m_reader.WaitFor({"Pasted"}, 10s);
    Press(WXK_TAB, wxMOD_NONE, {kCommand1}, "Tab onto 解析");
    const std::string resolved = Press(WXK_SPACE, wxMOD_NONE, {kText2, "127", "f dot zip"},
                                       "Space on 解析, then the page resolves");
    EXPECT_LT(Where(resolved, kText2), Where(resolved, "f dot zip")) << resolved;

    // Enter in 网页地址 goes there too.
    Press(WXK_TAB, wxMOD_SHIFT, {kCommand1}, "Shift+Tab onto 解析");
    Press(WXK_TAB, wxMOD_SHIFT, {kText1, "baidu"}, "Shift+Tab onto 网页地址 (filled)");
    Press(WXK_RETURN, wxMOD_NONE, {kText2, "f dot zip"}, "Enter in 网页地址");

    // A page without the link ends heard too: the focus goes on to the empty 普通下载.
    Press(WXK_TAB, wxMOD_SHIFT, {kCommand1}, "Shift+Tab onto 解析");
    Press(WXK_TAB, wxMOD_SHIFT, {kText1}, "Shift+Tab onto 网页地址 (filled)");
    Paste(m_server.Url("/gone?baidu"));
    m_reader.Mark();
    wxUIActionSimulator().Char('v', wxMOD_CONTROL);
    m_reader.WaitFor({"Pasted"}, 10s);
    const std::string nothing =
        Press(WXK_RETURN, wxMOD_NONE, {kText2}, "Enter in 网页地址, the page holds no link");
    EXPECT_EQ(nothing.find("zip"), std::string::npos) << nothing;
    EXPECT_EQ(m_server.Hits("/gone"), 1);

    EXPECT_TRUE(m_app.Running()) << "the program ended";
}

}  // namespace
}  // namespace tessvarn_test
