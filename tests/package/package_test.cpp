// The Debian package, built from this build tree with its CPack set-up as scripts/package.sh
// builds it: its files and fields, Depends naming every library its programs link, lintian
// and the AppStream validator silent, and its programs run from a `dpkg-deb -x` of it, the
// window resolving a share page through the module in the package's own lib/tessvarn.
//
// One process for the whole suite: the package is built once, by the first test's set-up.
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "extracted_window.h"
#include "gui_test.h"
#include "processes.h"
#include "programs.h"
#include "test_server.h"

namespace tessvarn_test {
namespace {

namespace fs = std::filesystem;

// The package's fields, from `dpkg-deb -f`.
std::map<std::string, std::string> ControlFields(const fs::path& deb) {
    const ToolRun run = RunProgram({"dpkg-deb", "-f", deb});
    std::map<std::string, std::string> fields;
    std::string name;
    // A line with a leading space continues the field named last. It keeps a newline in front, so
    // "Description: short" followed by " long" is stored as "short", a newline and " long".
    for (const std::string& line : Lines(run.out)) {
        if (!line.empty() && line[0] == ' ') {
            fields[name] += "\n" + line;
        } else if (const auto colon = line.find(':'); colon != std::string::npos) {
            // The cut is at the first colon, so colons inside a value stay: "Depends: a:any, b"
            // gives the name "Depends" and the value "a:any, b".
            name = line.substr(0, colon);
            fields[name] = Trim(line.substr(colon + 1));
        }
    }
    // The exit status is not looked at. If dpkg-deb prints nothing the map is empty, and a
    // caller's lookup with [] then gives "", which fails its comparison.
    return fields;
}

// The package names of a relation field ("a (>= 1), b | c" gives a, b and c).
std::set<std::string> RelationNames(const std::string& field) {
    std::set<std::string> names;
    std::string token;
    std::istringstream in(field);
    while (std::getline(in, token, ',')) {
        std::istringstream alternatives(token);
        for (std::string alternative; std::getline(alternatives, alternative, '|');) {
            // Only the first word of an alternative is the name, the version relation coming after
            // it, and an architecture qualifier goes too: "a:any (>= 1)" gives "a". An alternative
            // of nothing but spaces has no words and is skipped.
            std::vector<std::string> words = Words(alternative);
            if (!words.empty()) names.insert(words.front().substr(0, words.front().find(':')));
        }
    }
    return names;
}

// The packages of this system that hold a library called `soname`.
std::set<std::string> OwnersOf(const std::string& soname) {
    std::set<std::string> owners;
    // The pattern lets the library lie in whatever directory this system uses, such as a multiarch
    // one. A library no package holds gives no lines on standard output, hence an empty set.
    for (const std::string& line : Lines(RunProgram({"dpkg", "-S", "*/" + soname}).out)) {
        // The separator is a colon with a space after it, because package names may carry a colon
        // of their own: "libfoo:amd64, libbar:amd64: /usr/lib/libfoo.so.1" is cut after the second
        // "amd64" and gives libfoo and libbar.
        const auto colon = line.find(": ");
        if (colon == std::string::npos) continue;
        for (const std::string& owner : Split(line.substr(0, colon), ','))
            owners.insert(Trim(owner).substr(0, Trim(owner).find(':')));
    }
    return owners;
}

// The libraries the file itself asks for, from its dynamic section, and not those that they link
// in turn. It is empty when readelf fails or is not there, so callers check for that.
std::vector<std::string> NeededLibraries(const fs::path& elf) {
    std::vector<std::string> needed;
    for (const std::string& line : Lines(RunProgram({"readelf", "-d", elf}).out)) {
        const auto open = line.find("(NEEDED)");
        if (open == std::string::npos) continue;
        // The name stands in brackets after the tag: in "[libc.so.6]" the brackets are at 0 and
        // 10, and the 10 - 0 - 1 = 9 characters between them are taken.
        const auto first = line.find('[', open), last = line.find(']', open);
        if (first != std::string::npos && last != std::string::npos)
            needed.push_back(line.substr(first + 1, last - first - 1));
    }
    return needed;
}

// Builds and extracts the package once, then shares the result through static members. Its outcome
// is one of three: a reason to skip, a failure, or both paths set. The tests read the package and
// the extracted tree and share both, so one that changed them would affect those after it.
class PackageTest : public testing::Test {
  protected:
    // Failures are kept as text here instead of being asserted, so that SetUp can report them for
    // each test. Every early return leaves s_deb and s_root empty.
    static void SetUpTestSuite() {
        for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "dpkg"}) {
            if (Which(tool).empty()) {
                s_skipped = std::string(tool) +
                            " is missing (Debian's dpkg and dpkg-dev packages): the package is "
                            "not built, and none of its tests runs";
                return;
            }
        }
        const fs::path scratch = TESSVARN_PACKAGE_SCRATCH;
        // Without this, a package left by an earlier run could satisfy the check for the file
        // below, and files no longer packaged could linger in the extracted tree.
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        const ToolRun cpack = RunProgram({TESSVARN_CPACK, "-G", "DEB", "--config",
                                          TESSVARN_BUILD_DIR "/CPackConfig.cmake", "-B", scratch});
        const std::string arch = Trim(RunProgram({"dpkg", "--print-architecture"}).out);
        // The name has to match the one CPack gives, for instance "tessvarn_", the version and
        // "_amd64.deb". Trim takes off the line end that dpkg prints after the architecture.
        const fs::path deb = scratch / ("tessvarn_" TESSVARN_VERSION "_" + arch + ".deb");
        // Both are checked because cpack may succeed and yet write a file of another name; the
        // message then says status 0 and the path that was expected.
        if (cpack.status != 0 || !fs::exists(deb)) {
            s_failure = "cpack gave status " + std::to_string(cpack.status) + " and no " +
                        deb.string() + ":\n" + cpack.out + cpack.err;
            return;
        }
        const fs::path root = scratch / "root";
        // This unpacks the files alone: nothing is installed, no maintainer script runs and no
        // root rights are needed.
        const ToolRun extract = RunProgram({"dpkg-deb", "-x", deb, root});
        if (extract.status != 0) {
            s_failure = "dpkg-deb -x failed: " + extract.err;
            return;
        }
        // The paths are set last, so that they are filled in only when packing and extracting have
        // both worked.
        s_deb = deb;
        s_root = root;
    }

    // Both macros, used in SetUp, keep the test's body from running. Without them the bodies would
    // work on empty paths.
    void SetUp() override {
        if (!s_skipped.empty()) GTEST_SKIP() << s_skipped;
        ASSERT_TRUE(s_failure.empty()) << s_failure;
    }

    // At most one of these two is filled in. When both are empty after the set-up, the paths below
    // are valid.
    static inline std::string s_skipped, s_failure;
    static inline fs::path s_deb, s_root;
};

TEST_F(PackageTest, HoldsTheInstalledFilesOwnedByRoot) {
    const std::string icon = "io.github.tessvarn.tessvarn";
    // Path to mode, compared as a whole at the end, so a missing file, an extra one and a wrong
    // mode all fail. Whoever installs a new file has to add it here.
    std::map<std::string, std::string> expected = {
        {"./usr/bin/tessvarn", "-rwxr-xr-x"},
        {"./usr/bin/tessvarn-links", "-rwxr-xr-x"},
        {"./usr/lib/tessvarn/libtessvarn_webkit.so", "-rw-r--r--"},
        {"./usr/lib/tessvarn/tessvarn-resolve", "-rwxr-xr-x"},
        {"./usr/lib/tessvarn/tessvarn-engine", "-rwxr-xr-x"},
        {"./usr/share/applications/" + icon + ".desktop", "-rw-r--r--"},
        {"./usr/share/applications/io.github.tessvarn.tessvarn-links.desktop", "-rw-r--r--"},
        {"./usr/share/metainfo/" + icon + ".metainfo.xml", "-rw-r--r--"},
        {"./usr/share/icons/hicolor/scalable/apps/" + icon + ".svg", "-rw-r--r--"},
        {"./usr/share/man/man1/tessvarn.1.gz", "-rw-r--r--"},
        {"./usr/share/man/man1/tessvarn-links.1.gz", "-rw-r--r--"},
        {"./usr/share/man/zh_CN/man1/tessvarn.1.gz", "-rw-r--r--"},
        {"./usr/share/man/zh_CN/man1/tessvarn-links.1.gz", "-rw-r--r--"},
        {"./usr/share/locale/zh_CN/LC_MESSAGES/tessvarn.mo", "-rw-r--r--"},
        {"./usr/share/bash-completion/completions/tessvarn-links", "-rw-r--r--"},
        {"./usr/share/doc/tessvarn/copyright", "-rw-r--r--"},
        {"./usr/share/doc/tessvarn/changelog.gz", "-rw-r--r--"},
        {"./usr/share/lintian/overrides/tessvarn", "-rw-r--r--"},
    };
    // One bitmap icon for each size: 16 adds "./usr/share/icons/hicolor/16x16/apps/" with the
    // icon's name and ".png".
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        expected["./usr/share/icons/hicolor/" + folder + "/apps/" + icon + ".png"] = "-rw-r--r--";
    }

    const ToolRun list = RunProgram({"dpkg-deb", "-c", s_deb});
    ASSERT_EQ(list.status, 0) << list.err;
    std::map<std::string, std::string> files;
    for (const std::string& line : Lines(list.out)) {
        // "-rw-r--r-- root/root  1234 2026-12-18 12:00 ./usr/share/..."
        const std::vector<std::string> words = Words(line);
        // Mode, owner, size, date, time and path make six words, at 0 to 5. This has to stop the
        // test before words[1] and words[5] are read from a shorter line.
        ASSERT_GE(words.size(), 6u) << line;
        EXPECT_EQ(words[1], "root/root") << line;
        // A symbolic link is listed as "path -> target", which makes eight words, so links are
        // refused here as well.
        EXPECT_EQ(words.size(), 6u) << "a link or a name with a space: " << line;
        // Directories have their mode checked on the spot and stay out of the map, so the expected
        // list need not name them.
        if (words[0][0] == 'd') {
            EXPECT_EQ(words[0], "drwxr-xr-x") << line;
            continue;
        }
        files[words[5]] = words[0];
    }
    EXPECT_EQ(files, expected);
}

TEST_F(PackageTest, FieldsNameThisVersionItsFontsOpenersAndPeers) {
    std::map<std::string, std::string> fields = ControlFields(s_deb);
    EXPECT_EQ(fields["Package"], "tessvarn");
    EXPECT_EQ(fields["Version"], TESSVARN_VERSION);
    EXPECT_EQ(fields["Section"], "net");
    EXPECT_EQ(fields["Priority"], "optional");
    // Without a Chinese font every caption is a box of hex digits: each alternative holds them.
    EXPECT_NE(fields["Depends"].find("fonts-noto-cjk | fonts-arphic-uming | fonts-wqy-zenhei"),
              std::string::npos)
        << fields["Depends"];
    // Compared as whole package names and not as text, so a longer name that contains one of these
    // does not count.
    for (const char* opener : {"libglib2.0-bin", "xdg-utils", "libnotify-bin"})
        EXPECT_TRUE(RelationNames(fields["Recommends"]).contains(opener)) << fields["Recommends"];
    for (const char* peer : {"aria2", "parallel"})
        EXPECT_TRUE(RelationNames(fields["Suggests"]).contains(peer)) << fields["Suggests"];
    // ControlFields puts a newline before each continuation line, so a value without one is the
    // short description alone.
    EXPECT_NE(fields["Description"].find('\n'), std::string::npos) << "no long description";

    // The programs as packaged say the package's version.
    const ToolRun window = RunProgram({s_root / "usr/bin/tessvarn", "--version"});
    EXPECT_EQ(window.out, "tessvarn (Tessvarn) " + fields["Version"] + "\n");
    const ToolRun links = RunProgram({s_root / "usr/bin/tessvarn-links", "--version"});
    EXPECT_EQ(links.out, "tessvarn-links (Tessvarn) " + fields["Version"] + "\n");
}

// Each library that a program or the module links belongs to a package that Depends names,
// the browser engine's, the toolkit's and ICU's among them.
TEST_F(PackageTest, DependsNamesEveryLinkedLibrary) {
    const std::set<std::string> depends = RelationNames(ControlFields(s_deb)["Depends"]);
    std::set<std::string> linked;
    for (const char* elf :
         {"usr/bin/tessvarn", "usr/bin/tessvarn-links", "usr/lib/tessvarn/libtessvarn_webkit.so",
          "usr/lib/tessvarn/tessvarn-resolve", "usr/lib/tessvarn/tessvarn-engine"}) {
        SCOPED_TRACE(elf);
        const std::vector<std::string> needed = NeededLibraries(s_root / elf);
        EXPECT_FALSE(needed.empty());
        for (const std::string& soname : needed) {
            SCOPED_TRACE(soname);
            // Cut before ".so" to make the check after the loops independent of the library's
            // version: "libicuuc.so.72" becomes "libicuuc".
            linked.insert(soname.substr(0, soname.find(".so")));
            const std::set<std::string> owners = OwnersOf(soname);
            // An assertion, unlike the expectations around it, so the first library without an
            // owner ends the whole test.
            ASSERT_FALSE(owners.empty()) << "no package of this system holds it";
            // One owner in Depends is enough, since several packages may hold a file of the same
            // name in different directories.
            bool named = false;
            for (const std::string& owner : owners) named = named || depends.contains(owner);
            EXPECT_TRUE(named) << "none of " << testing::PrintToString(owners)
                               << " is in Depends: " << testing::PrintToString(depends);
        }
    }
    // Shows that the loops really met these libraries. If one were no longer linked, the checks
    // above would pass without having covered it.
    for (const char* library : {"libwebkit2gtk-4.1", "libwx_gtk3u_core-3.2", "libicuuc"})
        EXPECT_TRUE(linked.contains(library)) << library << " is linked by none";
}

TEST_F(PackageTest, LintianHasNothingToSay) {
    if (Which("lintian").empty())
        GTEST_SKIP() << "lintian is missing (Debian's lintian package): the package is not checked";
    // --no-cfg keeps the configuration of this machine and user from changing the verdict.
    const ToolRun lintian = RunProgram({"lintian", "--no-cfg", s_deb});
    EXPECT_EQ(lintian.status, 0) << lintian.err;
    // The status alone is not enough, as lintian can print warnings and still exit with 0.
    EXPECT_EQ(lintian.out, "");
}

TEST_F(PackageTest, InstalledMetadataValidates) {
    // --no-net leaves out the checks that would fetch addresses, so the result does not depend on
    // a network, and --pedantic brings out the slightest remarks as well.
    const ToolRun tree = RunProgram(
        {"appstreamcli", "validate-tree", "--no-net", "--pedantic", "--no-color", s_root});
    EXPECT_TRUE(AppStreamPasses(tree));
    for (const char* entry : {"io.github.tessvarn.tessvarn", "io.github.tessvarn.tessvarn-links"}) {
        SCOPED_TRACE(entry);
        // The validator must be silent as well as successful, because it can print hints or
        // warnings and still exit with 0.
        const ToolRun desktop =
            RunProgram({"desktop-file-validate",
                        s_root / "usr/share/applications" / (entry + std::string(".desktop"))});
        EXPECT_EQ(desktop.status, 0);
        EXPECT_EQ(desktop.out + desktop.err, "");
    }
}

TEST_F(PackageTest, ExtractedLinksDecodes) {
    const ToolRun run = RunProgram(
        {s_root / "usr/bin/tessvarn-links", "decode",
         "thunder://QUFodHRwOi8veWluZy56dWlkYXppeXVhbi5jb20vMTcwNy/RqtfltdrLxLy+MDIubXA0Wlo="});
    EXPECT_EQ(run.status, 0) << run.err;
    // The output is compared whole: the address alone, its Chinese file name in UTF-8, and one
    // line end.
    EXPECT_EQ(run.out, "http://ying.zuidaziyuan.com/1707/血族第四季02.mp4\n");
}

// The packaged programs find the packaged catalogue, and man the packaged Chinese pages, in a
// zh_CN.UTF-8 locale (the tests' own); C.UTF-8 gets the English ones.
TEST_F(PackageTest, ExtractedProgramsAndPagesSpeakChinese) {
    // RunProgram sets LC_ALL=C.UTF-8, which would override LANG, so the runs in this test go to
    // RunTool with an environment of their own. LOCPATH tells the C library where the tests'
    // locale is.
    const std::vector<std::string> chinese = {"LOCPATH=" TESSVARN_TEST_LOCPATH, "LANG=zh_CN.UTF-8",
                                              "PATH=/usr/bin:/bin"};
    const ToolRun links = testing_support::RunTool(s_root / "usr/bin/tessvarn-links",
                                                   {"decode", "--form"}, {}, false, {}, chinese);
    EXPECT_EQ(links.status, 2);
    // Only the start is compared, since a hint about --help may follow the first line.
    EXPECT_TRUE(links.err.starts_with("tessvarn-links: decode 没有选项“--form”\n")) << links.err;
    const ToolRun window =
        testing_support::RunTool(s_root / "usr/bin/tessvarn", {"--bogus"}, {}, false, {}, chinese);
    EXPECT_EQ(window.status, 2);
    EXPECT_TRUE(window.err.starts_with("tessvarn: 未知选项“--bogus”\n")) << window.err;

    struct Page {
        std::string lang, heading, options;
    };
    // The English round shows that the locale chooses the page, which the Chinese round could not
    // show if the Chinese pages were used everywhere.
    for (const Page& page :
         {Page{"zh_CN.UTF-8", "名称", "选项"}, Page{"C.UTF-8", "NAME", "OPTIONS"}}) {
        for (const char* name : {"tessvarn", "tessvarn-links"}) {
            SCOPED_TRACE(page.lang + " " + name);
            // Chinese text has no spaces to stretch: groff 1.23 (Debian 13) warns that such a
            // line "cannot adjust", which is no fault of the page.
            const ToolRun man = testing_support::RunTool(
                Which("man"), {"--warnings", name}, {}, false, {},
                {"LOCPATH=" TESSVARN_TEST_LOCPATH, "LANG=" + page.lang, "PATH=/usr/bin:/bin",
                 "MANROFFOPT=-Wbreak", "MANPATH=" + (s_root / "usr/share/man").string(),
                 "MANWIDTH=80", "PAGER=cat", "HOME=" + (s_root.parent_path()).string()});
            // MANPATH names the extracted pages alone, so a copy installed on this system is not
            // read instead. HOME points into the scratch folder to keep the user's own man
            // settings out, and the fixed width and plain pager make the text the same everywhere.
            EXPECT_EQ(man.status, 0) << man.err;
            // --warnings sends the formatter's complaints to standard error, so a page with faulty
            // markup fails here even though man succeeds.
            EXPECT_EQ(man.err, "");
            const std::vector<std::string> lines = Lines(man.out);
            // The heading has to be a whole line without indentation; the same word inside a
            // paragraph does not match.
            EXPECT_TRUE(std::find(lines.begin(), lines.end(), page.heading) != lines.end())
                << man.out;
            EXPECT_TRUE(std::find(lines.begin(), lines.end(), page.options) != lines.end())
                << man.out;
        }
    }
}

// Gives nullopt when the clipboard cannot be opened, holds no text or does not hand it over. The
// lock lasts until the return, as the clipboard must stay open for both queries.
std::optional<std::string> ClipboardText() {
    wxClipboardLocker lock;
    wxTextDataObject data;
    if (!lock || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || !wxTheClipboard->GetData(data))
        return std::nullopt;
    return U8(data.GetText());
}

void SetClipboardText(const std::string& text) {
    wxClipboardLocker lock;
    // The locker is tested through its operator!, hence the double negation. A failure here
    // returns from this helper only, and the calling test goes on.
    ASSERT_TRUE(!!lock);
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    ASSERT_TRUE(wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text))));
}

// As a keyboard user does it: the share page's address pasted into 网页地址 (Text1, where the
// window starts with the focus), Tab to 解析 and press it, and once the page has given 普通下载
// (Text2) its value, which takes the focus then, copy it out.
TEST_F(PackageTest, ExtractedWindowResolvesASharePage) {
    TestServer server;
    const std::string target = server.Url("/dl/setup-2.1.exe");
    // The link to other.zip comes first and its caption also holds 下载, so taking the first link,
    // or the first caption with that word, gives the wrong address and fails the test.
    server.Page("/baidu/s/1share",
                "<!doctype html><meta charset=utf-8><title>分享</title>"
                "<a href='" +
                    server.Url("/dl/other.zip") +
                    "'>下载 App</a>"
                    "<a href='" +
                    target + "'>下载</a>");
    ExtractedWindow window(s_root / "usr/bin/tessvarn");
    ASSERT_TRUE(RunUntil([&] { return window.Shown(); }, 20s))
        << "the extracted program showed no window";
    // The simulated keys go to whichever window has the focus, so the window needs it, and a
    // moment to settle, before the first key.
    window.Focus();
    RunFor(300ms);

    wxUIActionSimulator sim;
    SetClipboardText(server.Url("/baidu/s/1share"));
    sim.Char('v', wxMOD_CONTROL);
    // The window handles the paste in its own time, and Tab must not move the focus away before it
    // has.
    RunFor(300ms);
    sim.Char(WXK_TAB);
    sim.Char(WXK_SPACE);

    // Put on the clipboard before each try, so that text found afterwards was copied in that try.
    // Otherwise the pasted address or an earlier copy could be taken for the field's value.
    const std::string sentinel = "nothing copied yet";
    std::string copied;
    // Each turn selects all and copies from whatever has the focus. Until the result field has it,
    // the comparison fails and the next turn tries again, for up to 30 seconds.
    const bool resolved = RunUntil(
        [&] {
            SetClipboardText(sentinel);
            sim.Char('a', wxMOD_CONTROL);
            sim.Char('c', wxMOD_CONTROL);
            RunFor(200ms);
            copied = ClipboardText().value_or("");
            return copied == target;
        },
        30s);
    // A sentinel still in place means that nothing was copied, so the message shows an empty field
    // instead.
    EXPECT_TRUE(resolved) << "普通下载 holds '" << (copied == sentinel ? "" : copied) << "'";
    // One load exactly: the repeated keys of the polling must not start the resolving again.
    EXPECT_EQ(server.Hits("/baidu/s/1share"), 1);

    // The engine that did it is the package's module in the package's engine process, found
    // beside the packaged program; the window itself maps none.
    const std::string module = fs::canonical(s_root / "usr/lib/tessvarn/libtessvarn_webkit.so");
    // The path is the last column of a maps line and starts at its first slash. A library is
    // mapped in several pieces, which the set folds into one. A process that has ended cannot be
    // read and gives an empty set.
    const auto modulesOf = [](pid_t pid) {
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        std::set<std::string> modules;
        for (std::string line; std::getline(maps, line);)
            if (line.find("libtessvarn_webkit.so") != std::string::npos)
                modules.insert(line.substr(line.find('/')));
        return modules;
    };
    EXPECT_EQ(modulesOf(window.Pid()), std::set<std::string>{});
    std::set<std::string> engines, modules;
    for (pid_t pid : ProcessTree(window.Pid())) {
        std::error_code error;
        // The overload with an error code does not throw, as a process in the tree may end before
        // its link is read; such a one is passed over.
        const fs::path program = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
        if (error || program.filename() != "tessvarn-engine") continue;
        engines.insert(program.string());
        for (const std::string& found : modulesOf(pid)) modules.insert(found);
    }
    // The exe link gives the resolved path, so the expected one is made canonical too. Several
    // engine processes of the same program count as one, while an engine from another place would
    // add a second path and fail.
    EXPECT_EQ(engines, std::set<std::string>{
                           fs::canonical(s_root / "usr/lib/tessvarn/tessvarn-engine").string()});
    EXPECT_EQ(modules, std::set<std::string>{module});
}

}  // namespace
}  // namespace tessvarn_test
