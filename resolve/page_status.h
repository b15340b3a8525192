#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace resolve {

/// What has become of a share page: the outcome of a press (ShareResult), and where an entry
/// of a batch (BatchEntry) stands and how it ended. One list for both, so that a batch takes a
/// press's outcome over as it is. A press ends kResolved, kNoRule, kNoLink, kLoadFailed,
/// kTimedOut or kReplaced; a written entry of a batch kResolved to kSkipped.
enum class PageStatus {
    kPending,     ///< an entry waiting for a job
    kRunning,     ///< an entry whose page a job has in hand
    kResolved,    ///< a link passed the page's rule: of a press, the one handed over; of an
                  ///< entry, one that leads to a download address (its `result`)
    kNoRule,      ///< the page address selects no site rule: the page was not read
    kNoLink,      ///< the page was read and no link passed its rule
    kNoAddress,   ///< an entry whose page's qualifying link leads to no download address
    kLoadFailed,  ///< the page did not load, was given up or its process ended (an entry also:
                  ///< its input is not an address); `error` says why
    kTimedOut,    ///< the caller's deadline passed first
    kSkipped,     ///< an entry of a blank or comment line: no page
    kReplaced,    ///< a press that a newer one came after before its page had an outcome
};

/// The name of each status that a written entry can have, as the JSON output gives it, in
/// the order of PageStatus from kResolved to kSkipped.
inline constexpr std::string_view kBatchStatusNames[] = {
    "resolved", "no-rule", "no-link", "no-address", "load-failed", "timed-out", "skipped"};
static_assert(std::size(kBatchStatusNames) == static_cast<std::size_t>(PageStatus::kSkipped) -
                                                  static_cast<std::size_t>(PageStatus::kResolved) +
                                                  1,
              "a name for each status from kResolved to kSkipped");

/// The name of a written entry's `status` in kBatchStatusNames ("load-failed" for a status
/// that no written entry has).
constexpr std::string_view BatchStatusName(PageStatus status) {
    if (status < PageStatus::kResolved || status > PageStatus::kSkipped) return "load-failed";
    return kBatchStatusNames[static_cast<std::size_t>(status) -
                             static_cast<std::size_t>(PageStatus::kResolved)];
}

}  // namespace resolve
