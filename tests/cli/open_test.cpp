// `tessvarn-links open`, the handler of clicked links, run with stand-ins for the desktop's
// opener and notifications, and its desktop entry as xdg-utils see it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "encoding/link_forms.h"
#include "link_text.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FindOnPath;
using testing_support::FlashGet;
using testing_support::Qqdl;
using testing_support::RunTool;
using testing_support::Thunder;
using testing_support::ToolRun;

const std::string kTool = TESSVARN_LINKS_PATH;
const std::string kEntry = TESSVARN_LINKS_DESKTOP_ENTRY;

// A private directory with stand-ins for xdg-open, notify-send and a browser in bin/, alone
// on PATH.
// Each records its arguments in a file of its name, complains on standard error as the real
// ones do without a desktop, and exits with the status in STANDIN_STATUS (0 without it).
class OpenTest : public testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/tessvarn-open-test-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_dir = name;
        fs::create_directory(m_dir / "bin");
        for (const char* program : {"xdg-open", "notify-send", "browser"})
            WriteStandIn(m_dir / "bin" / program);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void WriteStandIn(const fs::path& path) const {
        std::ofstream(path)
            << "#!/bin/sh\n"
            // Written aside and moved into place, so that a reader never finds half of it.
            << "{ printf '%s\\n' \"$#\"; for a; do printf '[%s]\\n' \"$a\"; done; } > '"
            << (m_dir / path.filename()).string() << ".part' && /bin/mv '"
            << (m_dir / path.filename()).string() << ".part' '"
            << (m_dir / path.filename()).string() << "'\n"
            << "echo \"$0: cannot reach the desktop's session bus\" >&2\n"
            << "exit \"${STANDIN_STATUS:-0}\"\n";
        fs::permissions(path, fs::perms::owner_all);
    }

    ToolRun Open(const std::vector<std::string>& args, std::vector<std::string> env = {}) const {
        std::vector<std::string> all = {"open"};
        all.insert(all.end(), args.begin(), args.end());
        env.push_back("PATH=" + (m_dir / "bin").string());
        return RunTool(kTool, all, "", false, "", env);
    }

    // A desktop of the test's own in the private directory, nothing of the machine's: the
    // handlers that xdg-utils and GIO look up in data/applications (which holds the link
    // handler's entry), a display for xdg-open to find them by, and a browser stand-in in case
    // anything falls through to one. Its environment, with `pathFirst` before the system's
    // PATH.
    std::vector<std::string> PrivateDesktop(const std::string& pathFirst) const {
        const fs::path applications = m_dir / "data" / "applications";
        fs::create_directories(applications);
        fs::create_directories(m_dir / "config");
        fs::create_directories(m_dir / "empty");
        fs::copy_file(kEntry, applications / fs::path(kEntry).filename());
        const std::string systemPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        return {
            "HOME=" + m_dir.string(),
            "XDG_DATA_HOME=" + (m_dir / "data").string(),
            "XDG_CONFIG_HOME=" + (m_dir / "config").string(),
            "XDG_DATA_DIRS=" + (m_dir / "empty").string(),
            "XDG_CONFIG_DIRS=" + (m_dir / "empty").string(),
            // xdg-open asks the desktop entries only with a display to show them on.
            "DISPLAY=:99",
            "BROWSER=" + (m_dir / "bin" / "browser").string(),
            "PATH=" + pathFirst + ":" + systemPath,
        };
    }

    // Forgets what the stand-ins recorded.
    void Forget() const {
        for (const char* program : {"xdg-open", "gio", "notify-send", "browser"})
            fs::remove(m_dir / program);
    }

    // The arguments that the stand-in `program` was run with; nothing when it was not run.
    std::optional<std::vector<std::string>> Recorded(const char* program) const {
        std::ifstream in(m_dir / program);
        if (!in) return std::nullopt;
        std::size_t count = 0;
        in >> count;
        in.ignore(1);
        std::vector<std::string> args;
        for (std::string line; std::getline(in, line);)
            args.push_back(line.substr(1, line.size() - 2));
        EXPECT_EQ(args.size(), count);
        return args;
    }

    fs::path m_dir;
};

using Args = std::vector<std::string>;

// The links of each form hand their address to the opener as one argument, exactly as it
// stands: no shell comes in between.
TEST_F(OpenTest, EachFormOpensItsAddress) {
    const struct {
        const char* name;
        std::string link, address;
    } cases[] = {
        {"thunder", Thunder("http://a.example/file.zip"), "http://a.example/file.zip"},
        {"Flashget with a tail", FlashGet("https://a.example/f?x=1&y=2") + "&5769",
         "https://a.example/f?x=1&y=2"},
        {"qqdl", Qqdl("ftp://a.example/pub/f.iso"), "ftp://a.example/pub/f.iso"},
        {"flashget, as a browser lower-cases it", "flashget" + FlashGet("http://a/b").substr(8),
         "http://a/b"},
        {"magnet", Qqdl("magnet:?xt=urn:btih:0123456789abcdef&dn=a%20b"),
         "magnet:?xt=urn:btih:0123456789abcdef&dn=a%20b"},
        {"ed2k", Thunder("ed2k://|file|a.iso|123|0123456789ABCDEF0123456789ABCDEF|/"),
         "ed2k://|file|a.iso|123|0123456789ABCDEF0123456789ABCDEF|/"},
        {"scheme in upper case, handed on in lower case", Qqdl("HTTP://A.EXAMPLE/X"),
         "http://A.EXAMPLE/X"},
        {"what a shell would take apart", Qqdl("http://a.example/$(touch${IFS}x);`id`|'\"*?&<>\\"),
         "http://a.example/$(touch${IFS}x);`id`|'\"*?&<>\\"},
        {"nested", Thunder(Qqdl("http://a.example/b")), "http://a.example/b"},
        {"white space around the address", Qqdl(" http://a.example/b\t"), "http://a.example/b"},
        {"code page 936 address", Thunder("http://a.example/\xD1\xAA\xD7\xE5.mp4"),
         "http://a.example/血族.mp4"},
        {"percent-encoded by the encoder", encoding::QqdlLink(u"http://a.example/Bj\u00F6rk.mp3"),
         "http://a.example/Bj%C3%B6rk.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Forget();
        const ToolRun run = Open({c.link});
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(Recorded("xdg-open"), Args{c.address});
        EXPECT_EQ(Recorded("notify-send"), std::nullopt);
    }
    EXPECT_FALSE(fs::exists(m_dir / "x"));
}

// An address that is not a remote download is never handed on; the refusal is on standard
// error and, since a click has no terminal, in a notification titled with the program's name.
TEST_F(OpenTest, OtherAddressesAreRefusedAndSaidSo) {
    const std::string only = " (only http, https, ftp, magnet and ed2k addresses are opened)";
    const struct {
        const char* name;
        std::string link, message;
    } cases[] = {
        {"file", Qqdl("file:///etc/passwd"), "the link's address is a file: address" + only},
        {"javascript", Qqdl("javascript:alert(1)"),
         "the link's address is a javascript: address" + only},
        {"data", Thunder("data:text/html,<script>alert(1)</script>"),
         "the link's address is a data: address" + only},
        {"scheme in upper case", Qqdl("FILE:///etc/passwd"),
         "the link's address is a file: address" + only},
        {"absolute path", Qqdl("/etc/passwd"), "the link's address has no scheme" + only},
        {"relative address", Qqdl("a.example/x:y"), "the link's address has no scheme" + only},
        {"what would be an option", Qqdl("--help"), "the link's address has no scheme" + only},
        {"empty", Qqdl(""), "the link's address is empty"},
        {"only white space", Qqdl(" \t "), "the link's address is empty"},
        {"space inside", Qqdl("http://a/b c"),
         "the link's address holds a space or a control character"},
        {"tab inside", Qqdl("http://a/b\tc"),
         "the link's address holds a space or a control character"},
        {"escape", Qqdl("http://a/\x1B[2J"),
         "the link's address holds a space or a control character"},
        {"delete", Qqdl("http://a/\x7F"),
         "the link's address holds a space or a control character"},
        {"C1 next line", Qqdl("http://a/\u0085b"),
         "the link's address holds a space or a control character"},
        {"a NUL", Qqdl(std::string("http://a/\0b", 11)), "the address contains a NUL character"},
        {"not a manager link", "http://a.example/b",
         "not a thunder://, Flashget:// or qqdl:// link"},
        {"bad link", "thunder://%%", "bad Base64 text: \"%\" at character 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Forget();
        const ToolRun run = Open({c.link});
        EXPECT_EQ(run.err, "tessvarn-links: not opened: " + c.message + "\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(Recorded("xdg-open"), std::nullopt);
        EXPECT_EQ(Recorded("notify-send"), (Args{"tessvarn-links", "not opened: " + c.message}));
    }
}

TEST_F(OpenTest, WithoutNotificationsTheRefusalIsOnStandardErrorAlone) {
    fs::remove(m_dir / "bin" / "notify-send");
    const ToolRun run = Open({Qqdl("file:///etc/passwd")});
    EXPECT_EQ(run.err,
              "tessvarn-links: not opened: the link's address is a file: address (only http, "
              "https, ftp, magnet and ed2k addresses are opened)\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Recorded("xdg-open"), std::nullopt);
}

// The exit status is 0 only when the opener started and succeeded; otherwise one message of
// the program's own says what went wrong, in a notification too: what the openers and
// notify-send write on standard error never reaches it, and a missing opener is named with
// its package.
TEST_F(OpenTest, AnOpenerThatFailsOrIsMissingFailsTheRun) {
    const struct {
        const char* name;
        std::vector<std::string> env;
        std::vector<const char*> removed, added;
        std::string message;
        bool xdgOpenRun;
    } cases[] = {
        {"xdg-open fails", {"STANDIN_STATUS=4"}, {}, {}, "xdg-open failed (exit status 4)", true},
        {"xdg-open finds nothing to open with (no desktop, no browser)",
         {"STANDIN_STATUS=3"},
         {},
         {},
         "xdg-open found no program to open the address with (exit status 3)",
         true},
        {"neither gio nor xdg-open",
         {},
         {"xdg-open"},
         {},
         "cannot open the address: neither gio (Debian package libglib2.0-bin) nor xdg-open "
         "(package xdg-utils) is installed",
         false},
        {"gio fails, no xdg-open",
         {"STANDIN_STATUS=4"},
         {"xdg-open"},
         {"gio"},
         "gio failed (exit status 4); xdg-open (Debian package xdg-utils) is not installed",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Forget();
        for (const char* program : {"xdg-open", "gio"}) fs::remove(m_dir / "bin" / program);
        WriteStandIn(m_dir / "bin" / "xdg-open");
        for (const char* program : c.removed) fs::remove(m_dir / "bin" / program);
        for (const char* program : c.added) WriteStandIn(m_dir / "bin" / program);
        const ToolRun run = Open({Qqdl("http://a/b")}, c.env);
        EXPECT_EQ(run.err, "tessvarn-links: " + c.message + "\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(Recorded("xdg-open"),
                  c.xdgOpenRun ? std::optional(Args{"http://a/b"}) : std::nullopt);
        EXPECT_EQ(Recorded("notify-send"), (Args{"tessvarn-links", c.message}));
    }
}

// The hidden desktop entry registers `tessvarn-links open %u` for the three schemes: once it
// is installed into a private XDG_DATA_HOME, xdg-utils name it as their handler, and a link
// opened through xdg-open, as a browser hands over a click, reaches the stand-in opener as
// its address.
TEST_F(OpenTest, TheDesktopEntryHandlesTheThreeSchemes) {
    const std::optional<fs::path> xdgMime = FindOnPath("xdg-mime");
    if (!xdgMime) {
        GTEST_SKIP() << "xdg-mime is not installed (Debian package xdg-utils, listed in "
                        "scripts/packages.txt): the desktop entry's registration is not checked";
    }
    const std::string entry = fs::path(kEntry).filename();
    const fs::path applications = m_dir / "data" / "applications";
    const std::vector<std::string> env =
        PrivateDesktop((m_dir / "bin").string() + ":" + fs::path(kTool).parent_path().string());
    const auto run = [&](const std::string& program, const std::vector<std::string>& args) {
        return RunTool(program, args, "", false, "", env);
    };
    if (const std::optional<fs::path> validate = FindOnPath("desktop-file-validate")) {
        const ToolRun valid = run(*validate, {(applications / entry).string()});
        EXPECT_EQ(valid.out + valid.err, "");
        EXPECT_EQ(valid.status, 0);
    }
    const char* schemes[] = {"thunder", "flashget", "qqdl"};
    // update-desktop-database lists the entry's MimeType in mimeinfo.cache, where xdg-mime
    // finds a handler that no mimeapps.list names.
    if (const std::optional<fs::path> update = FindOnPath("update-desktop-database")) {
        ASSERT_EQ(run(*update, {applications.string()}).status, 0);
        for (const char* scheme : schemes) {
            SCOPED_TRACE(scheme);
            const ToolRun query =
                run(*xdgMime, {"query", "default", std::string("x-scheme-handler/") + scheme});
            EXPECT_EQ(query.out, entry + "\n");
        }
    }
    for (const char* scheme : schemes) {
        SCOPED_TRACE(scheme);
        ASSERT_EQ(
            run(*xdgMime, {"default", entry, std::string("x-scheme-handler/") + scheme}).status, 0);
        const ToolRun query =
            run(*xdgMime, {"query", "default", std::string("x-scheme-handler/") + scheme});
        EXPECT_EQ(query.out, entry + "\n");
        EXPECT_EQ(query.status, 0);
    }
    // xdg-open itself is found past the stand-ins, by its own path.
    const fs::path xdgOpen = xdgMime->parent_path() / "xdg-open";
    if (::access(xdgOpen.c_str(), X_OK) == 0) {
        const ToolRun clicked = run(xdgOpen, {Thunder("http://a.example/clicked.zip")});
        EXPECT_EQ(clicked.status, 0) << clicked.err;
        EXPECT_EQ(Recorded("xdg-open"), Args{"http://a.example/clicked.zip"});
        EXPECT_EQ(Recorded("notify-send"), std::nullopt);
        EXPECT_EQ(Recorded("browser"), std::nullopt);
    }
}

// On a desktop that xdg-open does not know (no GNOME, KDE or Xfce session), its generic mode
// matches a clicked link's scheme letter for letter and takes an "ed2k:" address for a file
// name. Every letter case the window and the download tools write reaches tessvarn-links open
// through the real xdg-open, and every opened scheme reaches its handler (a stand-in registered
// like any desktop application) through GIO.
TEST_F(OpenTest, LinksOpenUnderXdgOpensGenericMode) {
    const std::optional<fs::path> xdgOpen = FindOnPath("xdg-open");
    const std::optional<fs::path> update = FindOnPath("update-desktop-database");
    if (!xdgOpen || !update || !FindOnPath("gio"))
        GTEST_SKIP() << "xdg-utils, desktop-file-utils or GIO's gio (libglib2.0-bin) is missing";
    const fs::path applications = m_dir / "data" / "applications";
    // The real xdg-open and gio, not the stand-ins: bin/ is not on PATH.
    const std::vector<std::string> env = PrivateDesktop(fs::path(kTool).parent_path().string());
    WriteStandIn(m_dir / "bin" / "handler");
    std::ofstream(applications / "handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=Stand-in\nExec="
        << (m_dir / "bin" / "handler").string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/ed2k;x-scheme-handler/magnet;\n";
    ASSERT_EQ(RunTool(*update, {applications.string()}, "", false, "", env).status, 0);

    const std::string address = "http://a.example/clicked.zip";
    const struct {
        const char* name;
        std::string link, address;
    } cases[] = {
        {"thunder", Thunder(address), address},
        {"Thunder", "Thunder" + Thunder(address).substr(7), address},
        {"THUNDER", "THUNDER" + Thunder(address).substr(7), address},
        {"Flashget, as the window writes it", FlashGet(address), address},
        {"flashget", "flashget" + FlashGet(address).substr(8), address},
        {"FlashGet", "FlashGet" + FlashGet(address).substr(8), address},
        {"qqdl", Qqdl(address), address},
        {"QQDL", "QQDL" + Qqdl(address).substr(4), address},
        {"an ed2k address", Thunder("ed2k://|file|a.iso|123|0123456789ABCDEF0123456789ABCDEF|/"),
         "ed2k://|file|a.iso|123|0123456789ABCDEF0123456789ABCDEF|/"},
        {"a magnet address", Qqdl("magnet:?xt=urn:btih:0123456789abcdef&dn=a%20b"),
         "magnet:?xt=urn:btih:0123456789abcdef&dn=a%20b"},
        {"an address whose scheme is in upper case", Qqdl("HTTP://A.EXAMPLE/X"),
         "http://A.EXAMPLE/X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_dir / "handler");
        const ToolRun clicked = RunTool(*xdgOpen, {c.link}, "", false, "", env);
        EXPECT_EQ(clicked.status, 0) << clicked.err;
        // The desktop starts handlers without waiting for them.
        for (int i = 0; i < 1000 && !fs::exists(m_dir / "handler"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(Recorded("handler"), Args{c.address});
        EXPECT_EQ(Recorded("browser"), std::nullopt);
    }
}

}  // namespace
