#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resolve/browser.h"
#include "resolve/page_status.h"
#include "resolve/site_rules.h"

namespace resolve {

/// One input of a batch, from its reading until its result has been written.
struct BatchEntry {
    /// kPending, kRunning, then as written: kResolved to kSkipped (never kReplaced).
    using Status = PageStatus;
    std::string where;  ///< "line 3", "argument 2"
    /// The page's address, as the input has it (ReadPastedLine); the input, white space
    /// around it dropped, when it holds none.
    std::string page;
    std::u16string address;
    /// The share code that the input gives with the address, "" when none: filled in and
    /// submitted on the page (Browser::SetShareCode).
    std::string code;
    const SiteRule* rule = nullptr;
    Status status = Status::kPending;
    std::string result;  ///< the download address (UTF-8), with kResolved
    std::string error;   ///< why it failed, in the engine's words or the program's
    int tries = 0;       ///< how often a job has taken it
    /// With kNoAddress, the scheme of what the page's link leads to; "" when it is no address
    /// that the browser could parse.
    std::string leadsTo;

    /// With kResolved, when the batch asks for sessions (BatchResolver::AskSessions): the
    /// session that read the page, for its download address. A value that held a line break
    /// or another control character is left empty (it could break the line-based formats the
    /// session is written in), and named in `sessionDropped`; one that the engine left empty
    /// for its length is named in `sessionTooLong`.
    std::optional<PageSession> session;
    std::vector<std::string_view> sessionDropped;
    std::vector<std::string_view> sessionTooLong;
};

/// Where a batch's results go.
class BatchOutput {
  public:
    virtual ~BatchOutput() = default;
    /// Writes the result line of `entry`: each entry once, in input order. False when the
    /// output could not take it (having said why): the run ends, with status 1.
    virtual bool WriteLine(const BatchEntry& entry) = 0;
    /// `entry` has just resolved, before its line is written: entries resolve in whatever
    /// order their pages finish. Called from inside the batch, which must not be stopped or
    /// given input from here.
    virtual void Resolved(const BatchEntry& entry) { static_cast<void>(entry); }
    /// Tells the person `message` (UTF-8, one line, without the program's name).
    virtual void Say(const std::string& message) = 0;
    /// `lines` more entries have been written since the last call: as many more inputs may be
    /// read ahead.
    virtual void Written(std::size_t lines) = 0;
    /// The run is over with exit status `status`: nothing more is written or said.
    virtual void Ended(int status) = 0;
};

/// What a batch needs of the engine: browsers (one per view; each given back, destroyed,
/// when its page process has served its pages or the engine has ended under it) and timers on
/// the thread that drives the batch.
struct BatchEngine {
    std::function<std::unique_ptr<Browser>()> newBrowser;
    std::function<std::unique_ptr<Timer>()> newTimer;
    /// The name of the display whose going away ended the engine last; "" when that is not
    /// what ended it.
    std::function<std::string()> lostDisplay;
};

/// Resolves a list of share pages into their download addresses, many at once: a job per
/// page loaded at once, each with a view of the engine (a Browser) and the share workflow of
/// the window, the results written in input order as soon as they and every entry before are
/// known. A view serves kPagesPerProcess pages, then a fresh one takes over (made while its
/// last page loads); the jobs' first views serve fewer, each job's another number, so that
/// the jobs' views take over one at a time. A page in hand when the engine ended is taken again
/// kTriesPerPage times in all; an engine that keeps ending, or whose display went away, ends the
/// run with every entry not done failed. Everything runs on the thread of the engine's event loop;
/// entries and input are given from it, never from inside an event of a browser.
class BatchResolver {
  public:
    /// `jobs` pages at once (1 or more), each given up after `deadline` (`deadlineText` names
    /// it in messages, as the person wrote it). `engine` and `output` must outlive the batch.
    BatchResolver(int jobs, std::chrono::milliseconds deadline, std::string deadlineText,
                  const BatchEngine& engine, BatchOutput& output);
    ~BatchResolver();
    BatchResolver(const BatchResolver&) = delete;
    BatchResolver& operator=(const BatchResolver&) = delete;

    /// Each page that resolves also brings the session that read it (BatchEntry::session),
    /// read before its view goes on to the next page. Call before Open; without it, no
    /// session is asked for.
    void AskSessions() { m_askSessions = true; }

    /// Opens the first job's view, so that the first page finds its process started. The other
    /// jobs open theirs when there is a page for them: a run of one page starts one page
    /// process, whatever the number of jobs.
    void Open();

    /// Takes the next command-line argument (named "argument N"), held to the rules of a line.
    void AddArgument(std::string_view text);
    /// Takes the next input line (named "line N"): a page's address as it is pasted, with text
    /// around it and its share code (ReadPastedLine); a blank line or a comment (# first)
    /// stands for no page and keeps its place in the output.
    void AddLine(std::string_view text);
    /// The next input line was longer than kMaxPageLine: it fails.
    void AddTooLongLine();
    /// No input comes after what was given; `error`: why reading it failed ("" when it ended).
    void EndInput(std::string error = {});

    /// Writes what is known in order, gives free jobs the next pages, and ends the run once
    /// every input is written. Call after giving input.
    void Advance();

    /// Ends the run with exit status `status` (the views go first, with their page
    /// processes); nothing more is written. Does nothing once the run has ended.
    void Stop(int status);
    bool Stopped() const { return m_stopped; }

    /// Why `entry` (written, not resolved or skipped) failed, in words (UTF-8, one line), as
    /// the batch says it after "line N: ".
    std::string Message(const BatchEntry& entry) const;

  private:
    class Job;
    friend class Job;

    BatchEntry& NewEntry(std::string where);
    void Add(std::string where, std::string_view text);
    bool MorePagesMayFollow() const;
    BatchEntry* NextPending();
    void WriteKnown();
    bool Write(const BatchEntry& entry);
    void EndForGood(const std::string& why);
    // Advance from the event loop, not from inside the browser's event that brought a result.
    void Soon();
    void JobDone();
    void EngineEnded(BatchEntry& entry, const std::string& why);

    const BatchEngine& m_engine;
    BatchOutput& m_output;
    std::chrono::milliseconds m_deadline;
    std::string m_deadlineText;
    int m_jobCount;
    std::vector<std::unique_ptr<Job>> m_jobs;
    std::unique_ptr<Timer> m_advanceTimer;
    std::deque<BatchEntry> m_entries;
    std::size_t m_nextPending = 0;
    std::size_t m_lineNumber = 0;
    bool m_inputEnded = false;
    std::string m_inputError;
    bool m_failed = false;
    bool m_stopped = false;
    bool m_askSessions = false;
    int m_engineEndsInARow = 0;
    std::string m_endWhy;   // why the run cannot go on, once it can't
    std::string m_endSaid;  // what is said then, when not "the run cannot go on"
};

}  // namespace resolve
