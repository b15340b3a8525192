#pragma once

// The one way both ends turn the protocol's messages (protocol.h) into lines and back.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/protocol/protocol.h"

namespace engine::protocol {

/// Why a line is no message of this protocol.
struct Refused {
    enum class Reason {
        kTooLong,      // longer than kMaxLineBytes
        kInvalidUtf8,  // a byte sequence that is no UTF-8
        kNotJson,      // not a JSON text
        kNotObject,    // JSON, but not an object
        kUnknown,      // an op, event or kind of no such name
        kMissing,      // a field the message must have is not there
        kWrongType,    // a field of another type than its message's
        kOutOfRange,   // a number no value of its field can be (a negative view, a fraction)
    };
    Reason reason = Reason::kNotJson;
    /// In words, for a person: what was wrong, and where (the message and field's names; of
    /// what the line held, at most a short, quoted part in ASCII).
    std::string why;

    /// Whether the line was not even a JSON text (too long, not UTF-8, not JSON), as a line
    /// that a write cut short leaves behind.
    bool Unreadable() const {
        return reason == Reason::kTooLong || reason == Reason::kInvalidUtf8 ||
               reason == Reason::kNotJson;
    }
    bool operator==(const Refused&) const = default;
};

/// A line read: its message, or why it is none.
template <typename Message>
using Decoded = std::variant<Message, Refused>;

/// The line of `message`, without a line break. A text that is not UTF-8 goes with each
/// ill-formed sequence replaced by U+FFFD. The line may be longer than kMaxLineBytes:
/// LineChannel::Send refuses to send such a one.
std::string Encode(const Op& message);
std::string Encode(const Event& message);

/// Reads `line` (without its line break) as an op, or an event. Never throws: a line of any
/// length and content is the message it holds or Refused with its reason. A field that no
/// message of the line's name has is passed over. A hello of another version than kVersion is
/// read only as far as its version (the rest is that version's to say): its problem is "" and
/// its kind kNone.
Decoded<Op> DecodeOp(std::string_view line) noexcept;
Decoded<Event> DecodeEvent(std::string_view line) noexcept;

/// The bytes that `text` takes in a line as a value of a text field (quoted and escaped), as a
/// side that fills a message up to kMaxLineBytes counts them.
std::size_t EncodedTextBytes(std::string_view text);

/// What stands in the way of a program's pages, in words (UTF-8) and by its kind.
struct Problem {
    ProblemKind kind = ProblemKind::kNone;
    std::string why;
    bool operator==(const Problem&) const = default;
};

/// What the engine process's hello tells its program: nullopt when it is ready; its problem
/// when it can't be; a problem of kind kVersion when it speaks another version of the
/// protocol than kVersion (or one from before the protocol had versions), which its program
/// must not drive.
std::optional<Problem> CheckHello(const events::Hello& hello);

}  // namespace engine::protocol
