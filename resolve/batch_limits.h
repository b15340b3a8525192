#pragma once

#include <cstddef>

namespace resolve {

// The limits and defaults of a batch of share pages (`tessvarn-links resolve`): its front end
// applies them, the converter's help and the tests read them from here.

/// The longest input line taken as an address: far beyond any real one (web servers refuse
/// addresses beyond 8 or 16 KiB). Also the longest value the engine takes of a page, in UTF-8
/// bytes: a link whose text or target is longer is passed over as one that does not qualify,
/// and a longer referer or Cookie header is not handed on.
inline constexpr std::size_t kMaxPageLine = std::size_t{64} << 10;
/// Lines read ahead of the oldest one not written yet: bounds the memory that input ahead of
/// the engine takes (at most this many lines of kMaxPageLine), whatever the list's length.
inline constexpr std::size_t kReadAhead = 256;
/// A view's page process serves this many pages, then the view is made afresh, with a fresh
/// process: whatever a long run of pages leaves behind in a process (its script heap, caches
/// and fragments) goes with it, so the tree's memory does not grow with the number of pages.
inline constexpr int kPagesPerProcess = 50;
/// Pages loaded at once (--jobs): from 1 to kMaxJobs, kDefaultJobs when not given.
inline constexpr int kMaxJobs = 64;
inline constexpr int kDefaultJobs = 4;
/// The most a page may take from its request to its result (--timeout), in seconds: above 0,
/// up to kMaxTimeoutSeconds, kDefaultTimeoutSeconds when not given.
inline constexpr int kDefaultTimeoutSeconds = 30;
inline constexpr int kMaxTimeoutSeconds = 86400;
/// A page in hand when the engine ended is taken again by a fresh engine this many times in
/// all: the page whose process could not start (what makes WebKit end its engine) is as
/// likely to be any of them.
inline constexpr int kTriesPerPage = 2;
/// The engine ending this many times in a row per job, with no page done in between, ends the
/// run.
inline constexpr int kEngineEndsInARow = 3;

}  // namespace resolve
