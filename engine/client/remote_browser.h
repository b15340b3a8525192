#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/protocol/protocol.h"
#include "resolve/browser.h"

namespace engine {

class EngineProcess;

/// The browser engine in a process of its own (tessvarn-engine, see engine/protocol/), which the
/// browsers made with it share: one network process, one display of its own, a page process
/// each. Started when a browser first needs it, and again after it has ended, so that nothing
/// the engine does (a crash, WebKit ending its process when a page process can't start, a
/// kill from outside) ends the program: its browsers are told EngineEnded, and the next page
/// starts a fresh engine. Ends, with every process of it, when the last handle and browser of
/// it go. All on the thread that runs the GLib main loop.
class RemoteEngine {
  public:
    /// A handle to the program's engine: the one that runs, or the next one to start.
    static std::shared_ptr<RemoteEngine> Get();
    ~RemoteEngine();
    RemoteEngine(const RemoteEngine&) = delete;
    RemoteEngine& operator=(const RemoteEngine&) = delete;

    /// Starts the engine process if none runs, and returns at once.
    void Start();
    /// Ends the engine process and waits up to `limit` until it has ended its processes and
    /// removed what it kept, then kills what is left of it; for a program about to end. Its
    /// browsers are told nothing more.
    void End(std::chrono::milliseconds limit);
    /// Starts it if needed and waits until it is ready or has said why it can't be. "" once
    /// it is ready; else why pages can't be opened here, in words (UTF-8), with ProblemKind
    /// telling what stands in the way.
    std::string WaitUntilReady();
    /// What kept the last engine from starting: kModule (the engine is not installed), kSandbox,
    /// kDisplay, kNoXvfb, kEngine (it ended at its start: it may start the next time),
    /// kVersion (it is of another version: it is not started again), kNone (nothing).
    protocol::ProblemKind ProblemKind() const { return m_problemKind; }
    /// The name of the display (":N") whose going away ended the last engine; "" when that
    /// is not what ended it.
    const std::string& LostDisplay() const { return m_lostDisplay; }

    /// The open files (RLIMIT_NOFILE, a limit of each process) that an engine with `views`
    /// views at once needs: the engine process needs the most of its processes (its display's
    /// connection, GLib's and WebKit's own, and a few for each page process it starts and
    /// speaks to). Past its limit it crashes as a page process starts.
    static std::uint64_t DescriptorsFor(int views);
    /// The most views at once that `openFiles` leaves room for; 0 when not even one.
    static int ViewsWithin(std::uint64_t openFiles);

  private:
    friend class RemoteBrowser;
    RemoteEngine() = default;
    EngineProcess& Process();
    std::unique_ptr<EngineProcess> m_process;
    protocol::ProblemKind m_problemKind = protocol::ProblemKind::kNone;
    std::string m_lostDisplay;
};

/// resolve::Browser over one view of the engine process: what the engine tells comes from the
/// main loop, never nested inside a call of this class, and nothing once it has been destroyed.
class RemoteBrowser : public resolve::Browser {
  public:
    /// A browser whose page is laid out at `width` x `height` pixels, in `engine`.
    RemoteBrowser(std::shared_ptr<RemoteEngine> engine, int width, int height);
    /// Closes the view; the engine ends with the last browser and handle of it.
    ~RemoteBrowser() override;
    RemoteBrowser(const RemoteBrowser&) = delete;
    RemoteBrowser& operator=(const RemoteBrowser&) = delete;

    void SetEvents(resolve::BrowserEvents* events) override { m_events = events; }
    /// Starts the engine (if needed) and the view's page process, and returns at once.
    void Prepare() override;
    /// Waits for the engine to be ready if it has only just been started (as long as it
    /// takes to open; the engine's libraries take a while to load), then sends the view there.
    /// False when the engine can't open pages here (see Problem).
    bool Navigate(std::u16string_view address) override;
    void RequestLinks(std::uint64_t request, const resolve::SiteRule& rule) override;
    std::string Problem() const override { return m_problem; }
    bool Responsive() const override { return m_responsive; }
    void EndPage() override;
    void Park() override;
    std::string LoadError() const override { return m_loadError; }
    /// Sent with each navigation from now on.
    void SetShareCode(std::u16string_view code) override;
    /// False when the view is not open in the engine that runs (its end has been told).
    bool RequestSession(std::uint64_t request, std::u16string_view address) override;

  private:
    friend class EngineProcess;
    // Opens the view in the engine that runs now, starting it if needed; false when there is
    // no engine to open it in.
    bool Opened();
    // Whether the view is open in the engine process that runs now.
    bool OpenInRunningEngine() const;
    // An event for this view.
    void Take(const protocol::Event& event);
    void EngineEnded(const std::string& why);
    // The engine ended at its start, before it could take this view's page: told as its end,
    // from the main loop.
    void TellEngineEndedSoon(const std::string& why);
    // Navigates again, from the main loop, to the address held when the engine it was sent to
    // had gone already.
    void NavigateHeldSoon();

    std::shared_ptr<RemoteEngine> m_engine;
    int m_width;
    int m_height;
    std::uint64_t m_id;
    // The engine process the view was opened in (0: none yet, or it has ended).
    unsigned m_openedIn = 0;
    resolve::BrowserEvents* m_events = nullptr;
    bool m_responsive = true;
    std::string m_loadError;
    std::string m_problem;
    // The share code sent with each navigation (UTF-8), "" for none.
    std::string m_shareCode;
    // The address of a navigation that reached no engine, until the next engine takes it.
    std::optional<std::u16string> m_held;
    // Set while a held navigation goes again: it is held no second time.
    bool m_heldOnce = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace engine
