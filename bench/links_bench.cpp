// Batch decoding by `tessvarn-links decode` beside `base64 -d` decoding the same Base64
// payload, both reading a file and writing to /dev/null, at 100,000 and 1,000,000 links, and
// at 1,000,000 links fed through a pipe by cat (where tessvarn-links also asks, before each
// read, whether the input is ready). Prints the median wall time of each, their ratio, and
// how each grows with the input.
//
//   links_bench [PATH-TO-tessvarn-links]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "encoding/base64.h"
#include "encoding/link_forms.h"
#include "encoding/text_conversion.h"
#include "median.h"

namespace {

constexpr int kRepetitions = 5;
// At the larger size, decoding should take no longer than four fifths of what base64 -d
// takes for the same text (at the smaller one, starting the programs weighs in).
constexpr double kGoal = 0.8;

struct Files {
    std::string links, payload, expected;
};

// The link of `form` over the UTF-8 bytes of `address`, as tools other than the window make it.
std::string Utf8Link(encoding::LinkKind form, const std::string& address) {
    switch (form) {
        case encoding::LinkKind::kThunder:
            return std::string(encoding::kThunderPrefix) +
                   encoding::EncodeBase64Bytes(std::string(encoding::kThunderOpen) + address +
                                               std::string(encoding::kThunderClose));
        case encoding::LinkKind::kFlashGet:
            return std::string(encoding::kFlashGetPrefix) +
                   encoding::EncodeBase64Bytes(std::string(encoding::kFlashGetMarker) + address +
                                               std::string(encoding::kFlashGetMarker));
        case encoding::LinkKind::kQqdl:
            break;
    }
    return std::string(encoding::kQqdlPrefix) + encoding::EncodeBase64Bytes(address);
}

// Writes `count` links in rotation over the three forms: half of them of ASCII addresses,
// a quarter of Chinese names over code page 936 bytes (as the window makes them) and a quarter
// over UTF-8 bytes (as other tools do); every other FlashGet link has an "&..." tail. Beside
// them, the Base64 text of each link, and the address that decoding must give.
Files WriteFiles(const std::string& dir, std::size_t count) {
    Files files{dir + "/links-" + std::to_string(count) + ".txt",
                dir + "/payload-" + std::to_string(count) + ".txt",
                dir + "/expected-" + std::to_string(count) + ".txt"};
    std::ofstream links(files.links, std::ios::binary), payload(files.payload, std::ios::binary),
        expected(files.expected, std::ios::binary);
    std::string link;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        std::string address;
        const encoding::LinkKind form = encoding::kAllLinkKinds[i % 3];
        if (i % 4 < 2) {
            address = "http://dl" + std::to_string(i % 50) + ".example.com/pub/2024/" + n +
                      "/setup-" + n + ".zip";
            link = encoding::EncodeLink(form, std::u16string(address.begin(), address.end()));
        } else {
            address = "http://ying.zuidaziyuan.com/1707/" + n + "/血族第四季" + n + ".mp4";
            if (i % 4 == 2) {
                link = encoding::EncodeLink(form, *encoding::Utf8ToUtf16(address));
            } else {
                link = Utf8Link(form, address);
            }
        }
        const std::size_t start = link.find("://") + 3;
        payload << std::string_view(link).substr(start) << '\n';
        if (form == encoding::LinkKind::kFlashGet && i % 2 == 0)
            link += "&" + std::to_string(i % 9973);
        links << link << '\n';
        expected << address << '\n';
    }
    return files;
}

// Starts `argv` with `in` and `out` as its standard input and output. The descriptors that
// the benchmark opens are close-on-exec, so a program holds no other end of a pipe.
pid_t Start(const std::vector<std::string>& argv, int in, int out) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) ::_exit(127);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return child;
}

// Waits for `child`; exits the benchmark when it failed.
void Finish(pid_t child, const std::string& name) {
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) < 0 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "links_bench: %s failed\n", name.c_str());
        std::exit(1);
    }
}

// Wall time of `argv` with stdin from `input` and stdout to `output`, in seconds; with
// `piped`, cat feeds it `input` through a pipe. Exits the benchmark when a program fails.
double Run(const std::vector<std::string>& argv, const std::string& input,
           const std::string& output = "/dev/null", bool piped = false) {
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const auto start = std::chrono::steady_clock::now();
    if (piped) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) < 0) std::exit(1);
        const pid_t cat = Start({"cat"}, in, ends[1]);
        const pid_t program = Start(argv, ends[0], out);
        ::close(ends[0]);
        ::close(ends[1]);
        Finish(program, argv[0]);
        Finish(cat, "cat");
    } else {
        Finish(Start(argv, in, out), argv[0]);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(in);
    ::close(out);
    return seconds;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string tool = argc > 1 ? argv[1] : TESSVARN_LINKS_PATH;
    char dirTemplate[] = "/tmp/links-bench-XXXXXX";
    if (!::mkdtemp(dirTemplate)) return 1;
    const std::string dir = dirTemplate;

    const std::vector<std::size_t> sizes = {100000, 1000000};
    std::vector<double> toolTimes, base64Times;
    std::printf("tessvarn-links decode beside base64 -d on the same Base64 text, median of %d\n\n",
                kRepetitions);
    std::printf("%10s %12s %16s %16s %10s\n", "links", "file MB", "tessvarn-links s", "base64 -d s",
                "ratio");
    for (std::size_t count : sizes) {
        const Files files = WriteFiles(dir, count);
        // A benchmark of wrong output would be worthless: check it once.
        const std::string decoded = dir + "/decoded.txt";
        Run({tool, "decode"}, files.links, decoded);
        if (Read(decoded) != Read(files.expected)) {
            std::fprintf(stderr, "links_bench: decoded output differs from %s\n",
                         files.expected.c_str());
            return 1;
        }
        std::vector<double> ours, theirs;
        for (int r = 0; r < kRepetitions; ++r) {
            ours.push_back(Run({tool, "decode"}, files.links));
            theirs.push_back(Run({"base64", "-d"}, files.payload));
        }
        toolTimes.push_back(Median(ours));
        base64Times.push_back(Median(theirs));
        const double megabytes = static_cast<double>(Read(files.links).size()) / 1e6;
        const double ratio = toolTimes.back() / base64Times.back();
        std::printf("%10zu %12.1f %16.3f %16.3f %10.2f", count, megabytes, toolTimes.back(),
                    base64Times.back(), ratio);
        if (count == sizes.back())
            std::printf("  (goal <= %.2f) %s", kGoal, ratio <= kGoal ? "met" : "NOT MET");
        std::printf("\n");
        if (count == sizes.back()) {
            std::vector<double> oursPiped, theirsPiped;
            for (int r = 0; r < kRepetitions; ++r) {
                oursPiped.push_back(Run({tool, "decode"}, files.links, "/dev/null", true));
                theirsPiped.push_back(Run({"base64", "-d"}, files.payload, "/dev/null", true));
            }
            std::printf("%10s %12.1f %16.3f %16.3f %10.2f\n", "piped", megabytes, Median(oursPiped),
                        Median(theirsPiped), Median(oursPiped) / Median(theirsPiped));
        }
        for (const std::string& path : {files.links, files.payload, files.expected, decoded})
            std::remove(path.c_str());
    }
    const double growth = static_cast<double>(sizes[1]) / static_cast<double>(sizes[0]);
    std::printf("\nGrowth from %zu to %zu links (%.0fx the input; linear gives %.0f):\n", sizes[0],
                sizes[1], growth, growth);
    std::printf("  tessvarn-links %.2fx, base64 -d %.2fx\n", toolTimes[1] / toolTimes[0],
                base64Times[1] / base64Times[0]);
    ::rmdir(dir.c_str());
    return 0;
}
