#include "resolve/batch_resolver.h"

#include <algorithm>
#include <utility>

#include "encoding/text_conversion.h"
#include "i18n/messages.h"
#include "resolve/batch_limits.h"
#include "resolve/download_address.h"
#include "resolve/pasted_line.h"
#include "resolve/share_workflow.h"

namespace resolve {
namespace {

using Status = BatchEntry::Status;

// Where `text` holds a control character (C0 but the tab, DEL, or C1: U+0080 to U+009F,
// "\xC2\x80" to "\xC2\x9F" in UTF-8); npos when nowhere. A tab is white space between the
// words of a pasted line, and ends an address as a space does.
std::size_t ControlCharacterIn(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return i;
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return i;
        }
    }
    return std::string_view::npos;
}

std::string_view TrimSpace(std::string_view text) {
    const std::string_view space = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string Utf8(std::u16string_view text) {
    std::string utf8;
    encoding::AppendUtf8(text, utf8);
    return utf8;
}

// Keeps `session` in `entry`, each value that holds a control character (a line break among
// them) left out and named.
void TakeSession(BatchEntry& entry, const PageSession& session) {
    PageSession& kept = entry.session.emplace();
    const struct {
        std::string_view name;
        const std::string& value;
        std::string& into;
        bool tooLong;
    } values[] = {
        {"referer", session.documentAddress, kept.documentAddress, session.documentAddressTooLong},
        {"user agent", session.userAgent, kept.userAgent, false},
        {"cookie", session.cookie, kept.cookie, session.cookieTooLong}};
    for (const auto& value : values) {
        if (value.tooLong)
            entry.sessionTooLong.push_back(value.name);
        else if (ControlCharacterIn(value.value) == std::string_view::npos)
            value.into = value.value;
        else
            entry.sessionDropped.push_back(value.name);
    }
}

std::string TooLongMessage() {
    return i18n::Format(_("longer than %zu KiB: not an address"), kMaxPageLine >> 10);
}

}  // namespace

// One page at a time in a view of its own, driven by the window's share workflow.
class BatchResolver::Job : public ShareClient {
  public:
    /// `firstShare`: the pages its first view serves (kPagesPerProcess for every later one).
    Job(BatchResolver& batch, int firstShare)
        : m_batch(batch),
          m_stuckTimer(batch.m_engine.newTimer()),
          m_loadTimer(batch.m_engine.newTimer()),
          m_deadline(batch.m_engine.newTimer()),
          m_nextShare(firstShare) {}
    ~Job() override { Close(); }

    /// Makes the view (or takes the one made ahead) and starts its page's process, ahead of
    /// the first page.
    void Open() {
        m_viewLost = false;
        m_view = m_next ? std::move(m_next) : NewView();
        // The person's deadline is the page's: the workflow's own, for a window whose person
        // waits at most a minute, gives up no page that a longer deadline still allows.
        m_workflow = std::make_unique<ShareWorkflow>(
            *m_view, *this, *m_stuckTimer, *m_loadTimer,
            std::max<std::chrono::milliseconds>(ShareWorkflow::kLoadDeadline,
                                                m_batch.m_deadline + std::chrono::seconds(1)));
        if (m_batch.m_askSessions) m_workflow->AskSessions();
        m_pages = 0;
        m_share = m_nextShare;
        m_nextShare = kPagesPerProcess;
    }
    /// Ends the view and its process (not the one made ahead for the next pages); the page in
    /// hand waits for a job again.
    void Close() {
        m_deadline->Stop();
        m_workflow.reset();
        m_stuckTimer->Stop();
        m_loadTimer->Stop();
        m_view.reset();
        if (m_entry) m_entry->status = Status::kPending;
        m_entry = nullptr;
    }
    bool Opened() const { return m_view != nullptr && !m_viewLost; }
    bool Busy() const { return m_entry != nullptr; }
    /// Whether the view has served its share of pages and should be made afresh.
    bool Worn() const { return m_pages >= m_share; }

    /// Loads `entry`'s page; its outcome goes into `entry`, and the batch is told. `morePages`:
    /// whether further pages may follow it (so that a worn view's successor is worth making).
    void Take(BatchEntry& entry, bool morePages) {
        m_entry = &entry;
        entry.status = Status::kRunning;
        ++entry.tries;
        ++m_pages;
        // The view's last page: the next view's process starts while it loads, if there may
        // be a next page for it.
        if (m_pages == m_share && !m_next && morePages) m_next = NewView();
        m_deadline->Start(m_batch.m_deadline, [this] { m_workflow->TimeOut(); });
        SetShareCode(entry);
        m_workflow->Navigate(entry.address);
    }

  private:
    // Only a page whose entry has a code has it filled in.
    void SetShareCode(const BatchEntry& entry) {
        std::u16string code;
        encoding::Utf8ToUtf16(entry.code, code);
        m_view->SetShareCode(code);
    }

    std::unique_ptr<Browser> NewView() {
        std::unique_ptr<Browser> view = m_batch.m_engine.newBrowser();
        view->Prepare();
        return view;
    }

    std::u16string PageAddress() const override {
        return m_entry ? m_entry->address : std::u16string();
    }
    void HandOver(const std::u16string&) override {}
    void Loading(bool) override {}
    void Finished(const ShareResult& result) override {
        m_deadline->Stop();
        BatchEntry* entry = m_entry;
        m_entry = nullptr;
        if (!entry) return;
        if (result.engineEnded) {
            // The view went with the engine; the next page opens a fresh one.
            m_viewLost = true;
            m_batch.EngineEnded(*entry, result.error);
            return;
        }
        if (result.status == Status::kResolved) {
            // Only a download address is a result: whatever else a page's link holds (a
            // script, a local file, text with line breaks) is named, never printed.
            const AddressKind kind = KindOfAddress(result.address);
            if (kind.kind == AddressKind::Kind::kDownload) {
                entry->status = Status::kResolved;
                entry->result = Utf8(result.address);
                if (result.session) TakeSession(*entry, *result.session);
                m_batch.m_output.Resolved(*entry);
            } else {
                entry->status = Status::kNoAddress;
                entry->leadsTo = kind.scheme;
            }
        } else {
            // A replaced press gave its page no outcome: the page counts as one that did not load.
            entry->status =
                result.status == Status::kReplaced ? Status::kLoadFailed : result.status;
            if (entry->status == Status::kLoadFailed) entry->error = result.error;
        }
        m_batch.JobDone();
    }

    BatchResolver& m_batch;
    std::unique_ptr<Browser> m_view;
    // The view that takes over once this one has served its pages, made while it serves its
    // last one.
    std::unique_ptr<Browser> m_next;
    std::unique_ptr<Timer> m_stuckTimer;
    std::unique_ptr<Timer> m_loadTimer;
    std::unique_ptr<Timer> m_deadline;
    std::unique_ptr<ShareWorkflow> m_workflow;
    BatchEntry* m_entry = nullptr;
    int m_pages = 0;
    // The pages the view serves, and the next view's share.
    int m_share = kPagesPerProcess;
    int m_nextShare;
    // The engine ended under the view: it is made afresh for the next page.
    bool m_viewLost = false;
};

BatchResolver::BatchResolver(int jobs, std::chrono::milliseconds deadline, std::string deadlineText,
                             const BatchEngine& engine, BatchOutput& output)
    : m_engine(engine),
      m_output(output),
      m_deadline(deadline),
      m_deadlineText(std::move(deadlineText)),
      m_jobCount(std::max(jobs, 1)),
      m_advanceTimer(engine.newTimer()) {
    // The jobs' first views serve shares spread evenly below kPagesPerProcess, so that the
    // jobs' views take over one at a time, never all at once: each takeover holds a fresh
    // page process beside the old one for a while.
    for (int i = 0; i < m_jobCount; ++i)
        m_jobs.push_back(
            std::make_unique<Job>(*this, kPagesPerProcess - i * kPagesPerProcess / m_jobCount));
}

BatchResolver::~BatchResolver() {
    m_advanceTimer->Stop();
    m_jobs.clear();
}

void BatchResolver::Open() {
    if (!m_jobs.empty()) m_jobs.front()->Open();
}

void BatchResolver::AddArgument(std::string_view text) {
    Add("argument " + std::to_string(++m_lineNumber), text);
}

void BatchResolver::AddLine(std::string_view line) {
    ++m_lineNumber;
    // A blank line or a comment stands for no page: it keeps its place in the output, as an
    // empty line, so that each output line pairs with its input.
    const std::string_view text = TrimSpace(line);
    if (text.empty() || text.front() == '#') {
        BatchEntry& entry = NewEntry("line " + std::to_string(m_lineNumber));
        entry.page = std::string(text);
        entry.status = Status::kSkipped;
        return;
    }
    Add("line " + std::to_string(m_lineNumber), line);
}

void BatchResolver::AddTooLongLine() {
    BatchEntry& entry = NewEntry("line " + std::to_string(++m_lineNumber));
    entry.status = Status::kLoadFailed;
    entry.error = TooLongMessage();
}

void BatchResolver::EndInput(std::string error) {
    m_inputEnded = true;
    m_inputError = std::move(error);
}

BatchEntry& BatchResolver::NewEntry(std::string where) {
    BatchEntry& entry = m_entries.emplace_back();
    entry.where = std::move(where);
    return entry;
}

// Takes one input: what needs no page is settled at once.
void BatchResolver::Add(std::string where, std::string_view text) {
    BatchEntry& entry = NewEntry(std::move(where));
    if (text.size() > kMaxPageLine) {
        entry.status = Status::kLoadFailed;
        entry.error = TooLongMessage();
        return;
    }
    const std::string_view page = TrimSpace(text);
    entry.page = std::string(page);
    // A control character (a NUL among them) has no place in an address, and the engine would
    // read the address only up to a NUL.
    if (const std::size_t at = ControlCharacterIn(page); at != std::string_view::npos) {
        entry.status = Status::kLoadFailed;
        entry.error =
            i18n::Format(_("holds a control character (at byte %zu): not an address"), at + 1);
        return;
    }
    if (!encoding::Utf8ToUtf16(page, entry.address)) {
        entry.status = Status::kLoadFailed;
        entry.error = _("not valid UTF-8 text");
        return;
    }
    const std::optional<PastedShare> share = ReadPastedLine(page);
    if (!share) {
        entry.status = Status::kLoadFailed;
        entry.error = _("not an http or https address");
        return;
    }
    if (share->address.size() != page.size()) {
        entry.page = std::string(share->address);
        encoding::Utf8ToUtf16(share->address, entry.address);
    }
    entry.code = std::string(share->code);
    // The rule is chosen by the address alone, whatever text the line holds around it.
    entry.rule = MatchSiteRule(entry.address);
    // An address of no share site is not loaded: nothing on its page would be read.
    if (!entry.rule) entry.status = Status::kNoRule;
}

void BatchResolver::Advance() {
    if (m_stopped) return;
    if (!m_endWhy.empty()) {
        EndForGood(m_endWhy);
        return;
    }
    WriteKnown();
    if (m_stopped) return;
    for (auto& job : m_jobs) {
        if (job->Busy()) continue;
        BatchEntry* next = NextPending();
        if (!next) break;
        if (job->Worn() || !job->Opened()) {
            job->Close();
            job->Open();
        }
        job->Take(*next, MorePagesMayFollow());
    }
    if (m_inputEnded && m_entries.empty()) {
        if (!m_inputError.empty()) {
            m_output.Say(i18n::Format(_("cannot read standard input: %s"), m_inputError.c_str()));
            m_failed = true;
        }
        Stop(m_failed ? 1 : 0);
    }
}

// Whether a page may still come after the one NextPending() gave: one not yet taken, or input
// not read to its end.
bool BatchResolver::MorePagesMayFollow() const {
    if (!m_inputEnded) return true;
    return std::any_of(m_entries.begin() + static_cast<std::ptrdiff_t>(m_nextPending) + 1,
                       m_entries.end(),
                       [](const BatchEntry& entry) { return entry.status == Status::kPending; });
}

BatchEntry* BatchResolver::NextPending() {
    for (; m_nextPending < m_entries.size(); ++m_nextPending) {
        BatchEntry& entry = m_entries[m_nextPending];
        if (entry.status == Status::kPending) return &entry;
    }
    return nullptr;
}

void BatchResolver::WriteKnown() {
    std::size_t written = 0;
    while (!m_entries.empty()) {
        BatchEntry& entry = m_entries.front();
        if (entry.status == Status::kPending || entry.status == Status::kRunning) break;
        if (!Write(entry)) return;
        m_entries.pop_front();
        if (m_nextPending) --m_nextPending;
        ++written;
    }
    if (written) m_output.Written(written);
}

bool BatchResolver::Write(const BatchEntry& entry) {
    if (!m_output.WriteLine(entry)) {
        Stop(1);
        return false;
    }
    if (entry.status != Status::kResolved && entry.status != Status::kSkipped) {
        m_failed = true;
        m_output.Say(entry.where + ": " + Message(entry));
    }
    // Only the value's name is said: a session's values (a cookie above all) are not for
    // messages.
    for (std::string_view name : entry.sessionDropped)
        m_output.Say(entry.where + ": " +
                     i18n::Format(_("the page's %s holds a line break or another control "
                                    "character: left out"),
                                  std::string(name).c_str()));
    for (std::string_view name : entry.sessionTooLong)
        m_output.Say(entry.where + ": " +
                     i18n::Format(_("the page's %1$s is longer than %2$zu KiB: left out"),
                                  std::string(name).c_str(), kMaxPageLine >> 10));
    return true;
}

std::string BatchResolver::Message(const BatchEntry& entry) const {
    switch (entry.status) {
        case Status::kNoRule:
            return _("no share-site rule for this address");
        case Status::kNoLink:
            if (entry.rule->test == SiteRule::Test::kTextEquals)
                return i18n::Format(_("no link %s on the page"), Utf8(entry.rule->value).c_str());
            return i18n::Format(_("no link whose target contains %s on the page"),
                                Utf8(entry.rule->value).c_str());
        case Status::kNoAddress: {
            const bool text = entry.rule->test == SiteRule::Test::kTextEquals;
            const std::string value = Utf8(entry.rule->value);
            if (entry.leadsTo.empty()) {
                return i18n::Format(
                    text ? _("the link %s on the page leads to no address that the browser "
                             "could read, not a download address")
                         : _("the link whose target contains %s on the page leads to no "
                             "address that the browser could read, not a download address"),
                    value.c_str());
            }
            return i18n::Format(
                text ? _("the link %1$s on the page leads to %2$s:..., not a download address")
                     : _("the link whose target contains %1$s on the page leads to "
                         "%2$s:..., not a download address"),
                value.c_str(), entry.leadsTo.c_str());
        }
        case Status::kTimedOut:
            return i18n::Format(_("timed out after %s s"), m_deadlineText.c_str());
        default:
            if (!entry.rule) return entry.error;
            return entry.error.empty()
                       ? std::string(_("the page did not load"))
                       : i18n::Format(_("the page did not load: %s"), entry.error.c_str());
    }
}

// The run cannot go on: every entry so far is written, those not done with failed for `why`,
// and the run ends.
void BatchResolver::EndForGood(const std::string& why) {
    if (m_stopped) return;
    for (BatchEntry& entry : m_entries)
        if (entry.status == Status::kPending || entry.status == Status::kRunning) {
            entry.status = Status::kLoadFailed;
            entry.error = why;
        }
    m_jobs.clear();
    WriteKnown();
    if (m_stopped) return;
    m_output.Say(m_endSaid.empty() ? i18n::Format(_("the run cannot go on: %s"), why.c_str())
                                   : m_endSaid);
    Stop(1);
}

void BatchResolver::Stop(int status) {
    if (m_stopped) return;
    m_stopped = true;
    m_advanceTimer->Stop();
    // The views go first, with their page processes, then the run ends.
    m_jobs.clear();
    m_output.Ended(status);
}

void BatchResolver::Soon() {
    if (m_stopped) return;
    m_advanceTimer->Start(std::chrono::milliseconds(0), [this] { Advance(); });
}

void BatchResolver::JobDone() {
    m_engineEndsInARow = 0;
    Soon();
}

// The engine ended while `entry` was in hand (`why` says how): it is taken again by a fresh
// engine while it has tries left, and fails otherwise. An engine that keeps ending, or whose
// display went away, ends the run (from the event loop: the job that tells this is inside its
// workflow).
void BatchResolver::EngineEnded(BatchEntry& entry, const std::string& why) {
    const std::string lostDisplay = m_engine.lostDisplay ? m_engine.lostDisplay() : "";
    if (!lostDisplay.empty() || ++m_engineEndsInARow >= kEngineEndsInARow * m_jobCount) {
        if (m_endWhy.empty()) {
            m_endWhy = why;
            if (!lostDisplay.empty()) {
                m_endWhy = i18n::Format(_("the display %s went away"), lostDisplay.c_str());
                m_endSaid =
                    i18n::Format(_("the hidden browser's display %s went away; the run ends"),
                                 lostDisplay.c_str());
            }
        }
        entry.status = Status::kLoadFailed;
        entry.error = m_endWhy;
        Soon();
        return;
    }
    if (entry.tries < kTriesPerPage) {
        entry.status = Status::kPending;
        m_nextPending = 0;
    } else {
        entry.status = Status::kLoadFailed;
        entry.error = why;
    }
    Soon();
}

}  // namespace resolve
