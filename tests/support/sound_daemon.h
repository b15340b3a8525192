#pragma once

// A PulseAudio sound server of the test's own (the pulseaudio and pulseaudio-utils packages),
// for tests that check what reaches the speakers: it listens in a runtime folder that the test
// names (whoever has it as XDG_RUNTIME_DIR finds it there, as a desktop's clients do), plays
// into a null sink, and records everything that sink gets from the moment it starts.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tessvarn_test {

class SoundDaemon {
  public:
    /// Starts the server with `runtimeDir` as its XDG_RUNTIME_DIR, and the recorder. Ready()
    /// tells whether both run.
    explicit SoundDaemon(std::filesystem::path runtimeDir) : m_runtime(std::move(runtimeDir)) {
        std::filesystem::create_directories(m_runtime);
        chmod(m_runtime.c_str(), 0700);
        m_home = m_runtime / "sound-home";
        std::filesystem::create_directories(m_home);
        m_recording = m_home / "recording.raw";
        m_daemon =
            Start({"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
                   "--log-target=stderr", "-L", "module-native-protocol-unix auth-anonymous=1",
                   "-L", "module-null-sink sink_name=recorder"},
                  m_home / "pulseaudio.log");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(m_runtime / "pulse" / "native") &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!std::filesystem::exists(m_runtime / "pulse" / "native")) return;
        m_recorder = Start({"parec", "-d", "recorder.monitor", "--format=s16le", "--rate=8000",
                            "--channels=1", "--latency-msec=50", "--process-time-msec=50"},
                           m_recording);
        // The recorder is connected once it shows as the sink's one reader.
        for (int i = 0; i < 200 && !Listed("source-outputs"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~SoundDaemon() {
        for (pid_t pid : {m_recorder, m_daemon}) {
            if (pid <= 0) continue;
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    SoundDaemon(const SoundDaemon&) = delete;
    SoundDaemon& operator=(const SoundDaemon&) = delete;

    /// Whether the server and its recorder run; what went wrong otherwise.
    std::string Problem() const {
        if (!std::filesystem::exists(m_runtime / "pulse" / "native"))
            return "pulseaudio did not start (are pulseaudio and pulseaudio-utils installed?)";
        if (!Listed("source-outputs")) return "parec did not connect to the sound server";
        return {};
    }

    /// The streams that play into the server now (`pactl list short sink-inputs`), one a line.
    std::string PlayingStreams() const { return Pactl({"list", "short", "sink-inputs"}); }

    /// The loudest sample recorded so far, 0 to 32768: 0 is silence.
    int Loudest() const {
        std::ifstream in(m_recording, std::ios::binary);
        int loudest = 0;
        std::int16_t sample = 0;
        while (in.read(reinterpret_cast<char*>(&sample), sizeof sample))
            loudest = std::max(loudest, std::abs(int{sample}));
        return loudest;
    }

    /// Seconds of sound recorded so far.
    double RecordedSeconds() const {
        std::error_code error;
        return static_cast<double>(std::filesystem::file_size(m_recording, error)) / 16000.0;
    }

    /// Plays a loud tone of `seconds` from a client of the test's own, as a check that what
    /// plays reaches the recording.
    void PlayTone(double seconds) const {
        const std::filesystem::path tone = m_home / "tone.raw";
        {
            std::ofstream out(tone, std::ios::binary);
            const int samples = static_cast<int>(seconds * 8000);
            for (int i = 0; i < samples; ++i) {
                const std::int16_t value = (i / 8) % 2 ? 12000 : -12000;
                out.write(reinterpret_cast<const char*>(&value), sizeof value);
            }
        }
        Wait(Start({"pacat", "-d", "recorder", "--format=s16le", "--rate=8000", "--channels=1",
                    tone.string()},
                   "/dev/null"));
    }

    const std::filesystem::path& RuntimeDir() const { return m_runtime; }
    /// The processes of the server and its recorder, children of the test.
    std::vector<pid_t> Pids() const { return {m_daemon, m_recorder}; }

  private:
    std::vector<std::string> Environment() const {
        return {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
                "HOME=" + m_home.string(), "XDG_RUNTIME_DIR=" + m_runtime.string(),
                "XDG_CONFIG_HOME=" + (m_home / ".config").string()};
    }

    // Starts `args` with the server's environment, its output (and its errors unless
    // `quiet`) into `out`.
    pid_t Start(const std::vector<std::string>& args, const std::filesystem::path& out,
                bool quiet = false) const {
        std::vector<std::string> env = Environment();
        const pid_t pid = fork();
        if (pid != 0) return pid;
        const int devnull = open("/dev/null", O_RDWR);
        const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(devnull, 0);
        dup2(file, 1);
        dup2(quiet ? devnull : file, 2);
        std::vector<char*> argv, envp;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }

    static void Wait(pid_t pid) {
        if (pid > 0) waitpid(pid, nullptr, 0);
    }

    std::string Pactl(const std::vector<std::string>& args) const {
        const std::filesystem::path out = m_home / "pactl.out";
        std::vector<std::string> all = {"pactl"};
        all.insert(all.end(), args.begin(), args.end());
        Wait(Start(all, out, true));
        std::ifstream in(out);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    bool Listed(const std::string& what) const { return !Pactl({"list", "short", what}).empty(); }

    std::filesystem::path m_runtime, m_home, m_recording;
    pid_t m_daemon = 0;
    pid_t m_recorder = 0;
};

}  // namespace tessvarn_test
