#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resolve/browser.h"
#include "resolve/site_rules.h"

namespace resolve {

/// One input of a batch, from its reading until its result has been written.
struct BatchEntry {
    enum class Status {
        kPending,     ///< waiting for a job
        kRunning,     ///< a job has its page in hand
        kResolved,    ///< `result` is the page's download address
        kNoRule,      ///< the address belongs to no share site
        kNoLink,      ///< no link on the page passed the site's rule
        kNoAddress,   ///< the link that passed leads to no download address (`leadsTo`)
        kLoadFailed,  ///< not an address, or the page did not load; `error` says why
        kTimedOut,    ///< the page took longer than the batch's deadline
        kSkipped,     ///< a blank or comment line: no page
    };
    std::string where;  ///< "line 3", "argument 2"
    std::string page;   ///< the input, white space around it dropped
    std::u16string address;
    const SiteRule* rule = nullptr;
    Status status = Status::kPending;
    std::string result;  ///< the download address (UTF-8), with kResolved
    std::string error;   ///< why it failed, in the engine's words or the program's
    int tries = 0;       ///< how often a job has taken it
    /// With kNoAddress, the scheme of what the page's link leads to; "" when it is no address
    /// that the browser could parse.
    std::string leadsTo;
};

/// The name of each status that a written entry can have, as the JSON output gives it, in
/// the order of BatchEntry::Status from kResolved.
inline constexpr std::string_view kBatchStatusNames[] = {
    "resolved", "no-rule", "no-link", "no-address", "load-failed", "timed-out", "skipped"};

/// The name of a written entry's `status` in kBatchStatusNames ("load-failed" for one that is
/// not written yet).
std::string_view BatchStatusName(BatchEntry::Status status);

/// Where a batch's results go.
class BatchOutput {
  public:
    virtual ~BatchOutput() = default;
    /// Writes the result line of `entry`: each entry once, in input order. False when the
    /// output could not take it (having said why): the run ends, with status 1.
    virtual bool WriteLine(const BatchEntry& entry) = 0;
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

    /// Opens the first job's view, so that the first page finds its process started. The other
    /// jobs open theirs when there is a page for them: a run of one page starts one page
    /// process, whatever the number of jobs.
    void Open();

    /// Takes the next command-line argument (named "argument N"), held to the rules of a line.
    void AddArgument(std::string_view text);
    /// Takes the next input line (named "line N"); a blank line or a comment (# first) stands
    /// for no page and keeps its place in the output.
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

  private:
    class Job;
    friend class Job;

    BatchEntry& NewEntry(std::string where);
    void Add(std::string where, std::string_view text);
    bool MorePagesMayFollow() const;
    BatchEntry* NextPending();
    void WriteKnown();
    bool Write(const BatchEntry& entry);
    std::string Message(const BatchEntry& entry) const;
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
    int m_engineEndsInARow = 0;
    std::string m_endWhy;   // why the run cannot go on, once it can't
    std::string m_endSaid;  // what is said then, when not "the run cannot go on"
};

}  // namespace resolve
