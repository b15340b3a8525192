#pragma once

// A stand-in for the engine's sandbox (bubblewrap) that fails chosen launches of the engine's
// page process and passes every other call to the real one: how a page process that can't
// start (its sandbox could not reach the display, a fork refused under memory pressure, a
// sandbox policy changed by an update) looks to the engine. A program runs with it through
// Command(), in a mount namespace of its own where the stand-in stands at /usr/bin/bwrap.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tessvarn_test {

class FailingSandbox {
  public:
    /// Fails the page-process launches whose numbers (from 1, counted over the whole run)
    /// are in `failing`.
    explicit FailingSandbox(const std::vector<int>& failing)
        : m_folder(std::filesystem::temp_directory_path() /
                   ("tessvarn-failing-sandbox-" + std::to_string(getpid()) + "-" +
                    std::to_string(++s_made))) {
        std::filesystem::create_directories(m_folder);
        std::string cases;
        for (int number : failing) cases += std::to_string(number) + ") exit 1 ;; ";
        const std::string folder = m_folder.string();
        Write("bwrap",
              "#!/bin/sh\n"
              "echo \"$(date +%s.%N) $$ $*\" | cut -c1-160 >> '" +
                  folder +
                  "/calls'\n"
                  "case \"$*\" in *WebKitWebProcess*)\n"
                  // The launch's number is the first whose folder this call makes: mkdir
                  // makes a folder for one caller alone, so page processes launched at the
                  // same moment never share a number (a count read and written back would
                  // let two calls read the same one, or one read it half written).
                  "  n=1; while ! mkdir '" +
                  folder +
                  "/launch.'$n 2>/dev/null; do n=$((n + 1)); done\n"
                  "  echo \"$(date +%s.%N) $$ page-process launch $n\" >> '" +
                  folder +
                  "/calls'\n"
                  "  case $n in " +
                  cases +
                  "esac ;;\n"
                  "esac\n"
                  "exec '" +
                  folder + "/real-bwrap' \"$@\"\n");
        std::ofstream(m_folder / "real-bwrap").flush();
        const bool root = ::geteuid() == 0;
        Write("run", "#!/bin/sh\nexec unshare --mount --propagation private " +
                         std::string(root ? "" : "--map-root-user ") +
                         "sh -c 'mount --bind /usr/bin/bwrap \"$0/real-bwrap\" && "
                         "mount --bind \"$0/bwrap\" /usr/bin/bwrap && exec \"$@\"' '" +
                         folder + "' \"$@\"\n");
    }
    ~FailingSandbox() {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    FailingSandbox(const FailingSandbox&) = delete;
    FailingSandbox& operator=(const FailingSandbox&) = delete;

    /// Whether a mount namespace can be made here to stand the stand-in in.
    static bool Possible() {
        return ::geteuid() == 0 ||
               std::system("unshare --map-root-user --mount true 2>/dev/null") == 0;
    }
    /// The program that runs its arguments (a program and its own) with the stand-in.
    std::string Command() const { return (m_folder / "run").string(); }
    /// A program that runs `program` with the stand-in, with the arguments it is given.
    std::string Wrapping(const std::string& program) const {
        Write("wrapped", "#!/bin/sh\nexec '" + Command() + "' '" + program + "' \"$@\"\n");
        return (m_folder / "wrapped").string();
    }
    /// How many page-process launches the stand-in has seen.
    int Launches() const {
        int launches = 0;
        while (std::filesystem::exists(m_folder / ("launch." + std::to_string(launches + 1))))
            ++launches;
        return launches;
    }

    /// Every call of the stand-in so far, a line each (its time, PID and the start of its
    /// arguments), for a failure's message.
    std::string Calls() const {
        std::ifstream in(m_folder / "calls");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    void Write(const char* name, const std::string& text) const {
        std::ofstream(m_folder / name) << text;
        std::filesystem::permissions(m_folder / name, std::filesystem::perms::owner_all);
    }

    std::filesystem::path m_folder;
    static inline int s_made = 0;
};

}  // namespace tessvarn_test
