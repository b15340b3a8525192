// The programs as `cmake --install` lays them out, run from there: each one, in bin/ or beside
// the engine in lib/tessvarn, finds the installed catalogue and speaks the locale's language
// (the tests' own zh_CN.UTF-8 and C.UTF-8), and the converter installed alone says in it that
// resolve's engine is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "programs.h"

namespace tessvarn_test {
namespace {

namespace fs = std::filesystem;

class InstalledTree : public testing::Test {
  protected:
    // The whole project into one prefix, the `links` component alone into another, in a
    // folder of this process's own (CTest runs each test in a process of its own, at once).
    static void SetUpTestSuite() {
        const fs::path scratch = fs::path(TESSVARN_INSTALL_SCRATCH) / std::to_string(::getpid());
        fs::remove_all(scratch);
        for (const auto& [prefix, component] :
             {std::pair{scratch / "whole", ""}, std::pair{scratch / "links", "links"}}) {
            std::vector<std::string> install = {TESSVARN_CMAKE, "--install", TESSVARN_BUILD_DIR,
                                                "--prefix", prefix.string()};
            if (*component) install.insert(install.end(), {"--component", component});
            const ToolRun run = RunProgram(install);
            if (run.status != 0) {
                s_failure = "cmake --install gave status " + std::to_string(run.status) + ":\n" +
                            run.out + run.err;
                return;
            }
        }
        s_whole = scratch / "whole";
        s_links = scratch / "links";
    }

    static void TearDownTestSuite() {
        fs::remove_all(fs::path(TESSVARN_INSTALL_SCRATCH) / std::to_string(::getpid()));
    }

    void SetUp() override {
        if (!s_failure.empty()) FAIL() << s_failure;
    }

    // Runs `program` of the installed tree in `lang`, with no display and no opener on PATH.
    static ToolRun Run(const fs::path& program, const std::vector<std::string>& args,
                       const std::string& lang) {
        return testing_support::RunTool(
            program, args, {}, false, {},
            {"LOCPATH=" TESSVARN_TEST_LOCPATH, "LANG=" + lang, "PATH=/nonexistent"});
    }

    static inline std::string s_failure;
    static inline fs::path s_whole, s_links;
};

TEST_F(InstalledTree, EveryProgramSpeaksTheLocalesLanguage) {
    const std::string resolveEnglish =
        "tessvarn-links: --jobs takes a whole number from 1 to 64, not '0'\n"
        "Usage: tessvarn-links resolve [--json | --aria2 | --aria2-rpc[=URL]]\n"
        "                              [--aria2-secret-file FILE] [--jobs N]\n"
        "                              [--timeout SECONDS] [ADDRESS ...]\n"
        "Try 'tessvarn-links --help' for more information.\n";
    const std::string resolveChinese =
        "tessvarn-links: --jobs 需要 1 到 64 之间的整数，而不是“0”\n"
        "用法：tessvarn-links resolve [--json | --aria2 | --aria2-rpc[=URL]]\n"
        "                             [--aria2-secret-file 文件] [--jobs N]\n"
        "                             [--timeout 秒数] [地址 ...]\n"
        "请尝试执行“tessvarn-links --help”来获取更多信息。\n";
    const struct {
        const char* name;
        fs::path program;
        std::vector<std::string> args;
        int status;
        std::string english, chinese;  // standard error
    } cases[] = {
        {"resolve, run by the converter",
         s_whole / "bin/tessvarn-links",
         {"resolve", "--jobs", "0"},
         2,
         resolveEnglish,
         resolveChinese},
        {"resolve, from lib/tessvarn itself",
         s_whole / "lib/tessvarn/tessvarn-resolve",
         {"--jobs", "0"},
         2,
         resolveEnglish,
         resolveChinese},
        {"the converter",
         s_whole / "bin/tessvarn-links",
         {"decode", "qqdl://"},
         1,
         "tessvarn-links: argument 1: the link's address is empty\n",
         "tessvarn-links: argument 1: 链接中的地址为空\n"},
        {"the window, without a display",
         s_whole / "bin/tessvarn",
         {},
         1,
         "tessvarn: cannot open a display: the window needs a desktop session (DISPLAY or "
         "WAYLAND_DISPLAY)\n",
         "tessvarn: 无法打开显示：窗口需要桌面会话（DISPLAY 或 WAYLAND_DISPLAY）\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun chinese = Run(c.program, c.args, "zh_CN.UTF-8");
        EXPECT_EQ(chinese.status, c.status);
        EXPECT_EQ(chinese.err, c.chinese);
        const ToolRun english = Run(c.program, c.args, "C.UTF-8");
        EXPECT_EQ(english.status, c.status);
        EXPECT_EQ(english.err, c.english);
    }
}

// Without the engine, resolve names what is missing and where it looked; with an engine
// front end that cannot be run, it says why. Both in the locale's language.
TEST_F(InstalledTree, TheConverterAloneSaysWhatResolveLacks) {
    const fs::path converter = s_links / "bin/tessvarn-links";
    const fs::path resolver = s_links / "lib/tessvarn/tessvarn-resolve";
    ASSERT_FALSE(fs::exists(resolver));
    const std::string lookedIn =
        (s_links / "bin/tessvarn-resolve").string() + ", " + resolver.string();
    const ToolRun missing = Run(converter, {"resolve", "http://127.0.0.1:9/s/1"}, "zh_CN.UTF-8");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(
        missing.err,
        "tessvarn-links: resolve 需要 Tessvarn 的浏览器引擎，而这里没有（在 " + lookedIn +
            " 中找不到 tessvarn-resolve）；它随完整的 Tessvarn 一起安装（Debian 软件包，或不带 "
            "--component links 的 cmake --install）\n");

    // An empty file may be executable, but no system can run it.
    fs::create_directories(resolver.parent_path());
    std::ofstream{resolver};
    fs::permissions(resolver, fs::perms::owner_all);
    const ToolRun unrunnable = Run(converter, {"resolve"}, "zh_CN.UTF-8");
    EXPECT_EQ(unrunnable.status, 1);
    EXPECT_TRUE(unrunnable.err.starts_with("tessvarn-links: 无法运行 " + resolver.string() + "："))
        << unrunnable.err;
    const ToolRun english = Run(converter, {"resolve"}, "C.UTF-8");
    EXPECT_TRUE(english.err.starts_with("tessvarn-links: cannot run " + resolver.string() + ": "))
        << english.err;
    fs::remove(resolver);
}

}  // namespace
}  // namespace tessvarn_test
