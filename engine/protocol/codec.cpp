/*
 * Turns the protocol's ops and events into single lines of JSON and back. Encoding writes the
 * message's name and then runs Describe with a Writer; decoding checks the line's length, UTF-8,
 * syntax and name, picks the message type by that name and runs the same Describe with a Reader.
 * Because both directions share Describe, a field added there is written and read alike. The
 * Reader keeps its first refusal, and a line that can't be used comes back as a Refused value
 * rather than as an exception.
 */
#include "engine/protocol/codec.h"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>

namespace engine::protocol {
namespace {

using Json = nlohmann::json;
using Reason = Refused::Reason;

// Every name a line holds, written here only.
constexpr const char* kOpField = "op";
constexpr const char* kEventField = "ev";
constexpr const char* kViewField = "view";
constexpr const char* kWidthField = "width";
constexpr const char* kHeightField = "height";
constexpr const char* kAddressField = "address";
constexpr const char* kShareCodeField = "code";
constexpr const char* kRequestField = "request";
constexpr const char* kTestField = "test";
// Holds a text in the links op, but true or false in the responsive event.
constexpr const char* kValueField = "value";
constexpr const char* kNumberField = "n";
constexpr const char* kVersionField = "version";
constexpr const char* kProblemField = "problem";
constexpr const char* kKindField = "kind";
constexpr const char* kErrorField = "error";
constexpr const char* kOkField = "ok";
constexpr const char* kLinksField = "links";
constexpr const char* kDocumentField = "document";
constexpr const char* kUserAgentField = "userAgent";
constexpr const char* kCookieField = "cookie";
// The session event's list of the fields left empty for their length.
constexpr const char* kTooLongField = "tooLong";
constexpr const char* kDisplayField = "display";

// Each message's name; one without a name stops the build where it is written or read.
template <typename Message>
constexpr const char* kNameOf = nullptr;
template <>
constexpr const char* kNameOf<ops::Open> = "open";
template <>
constexpr const char* kNameOf<ops::Prepare> = "prepare";
template <>
constexpr const char* kNameOf<ops::Navigate> = "navigate";
template <>
constexpr const char* kNameOf<ops::Links> = "links";
template <>
constexpr const char* kNameOf<ops::EndPage> = "endPage";
template <>
constexpr const char* kNameOf<ops::Park> = "park";
template <>
constexpr const char* kNameOf<ops::Close> = "close";
template <>
constexpr const char* kNameOf<ops::Ping> = "ping";
template <>
constexpr const char* kNameOf<ops::Session> = "session";
template <>
constexpr const char* kNameOf<events::Hello> = "hello";
template <>
constexpr const char* kNameOf<events::Committed> = "committed";
template <>
constexpr const char* kNameOf<events::Complete> = "complete";
template <>
constexpr const char* kNameOf<events::PageEnded> = "pageEnded";
template <>
constexpr const char* kNameOf<events::Failed> = "failed";
template <>
constexpr const char* kNameOf<events::Links> = "links";
template <>
constexpr const char* kNameOf<events::Responsive> = "responsive";
template <>
constexpr const char* kNameOf<events::Session> = "session";
template <>
constexpr const char* kNameOf<events::Fatal> = "fatal";
template <>
constexpr const char* kNameOf<events::Pong> = "pong";

// One row of a table that is used both ways: NameOf goes from value to name, the Reader from name
// to value. Names must differ within a table, as reading takes the first match.
template <typename Enum>
struct Named {
    Enum value;
    const char* name;
};
// kNone is written as "", so a hello without a problem still carries its "kind" field, which the
// Reader requires.
constexpr Named<ProblemKind> kProblemKinds[] = {
    {ProblemKind::kNone, ""},           {ProblemKind::kModule, "module"},
    {ProblemKind::kSandbox, "sandbox"}, {ProblemKind::kDisplay, "display"},
    {ProblemKind::kNoXvfb, "xvfb"},     {ProblemKind::kEngine, "engine"},
    {ProblemKind::kVersion, "version"},
};
// "display" also stands in the table above for another enum's value; the two don't clash, because
// the enum's type picks the table.
constexpr Named<EndKind> kEndKinds[] = {
    {EndKind::kNone, ""},
    {EndKind::kDisplayLost, "display"},
    {EndKind::kDescriptors, "descriptors"},
};
constexpr Named<LinkTest> kLinkTests[] = {
    {LinkTest::kTextEquals, "text"},
    {LinkTest::kHrefContains, "href"},
};
// The argument's type alone selects the table and its value is ignored, so the Reader can pass a
// field it has not filled yet.
constexpr const auto& NamesOf(ProblemKind) { return kProblemKinds; }
constexpr const auto& NamesOf(EndKind) { return kEndKinds; }
constexpr const auto& NamesOf(LinkTest) { return kLinkTests; }

// An enumerator without a row is written as "". The other side then reads kNone for the two kinds,
// but refuses the line for a LinkTest, whose table has no "" row. A new enumerator therefore needs
// its row.
template <typename Enum>
const char* NameOf(Enum value) {
    for (const auto& named : NamesOf(value))
        if (named.value == value) return named.name;
    return "";
}

// The indent of -1 keeps everything on one line, and line breaks inside texts are escaped, so a
// line break can mark the end of a message. Bytes that are not UTF-8 are written as the
// replacement character; the library's default would throw on them.
std::string Dump(const Json& json, bool ascii = false) {
    return json.dump(-1, ' ', ascii, Json::error_handler_t::replace);
}

// `text` as a reason shows it: quoted and escaped in ASCII, at most its first bytes.
std::string Quote(std::string_view text) {
    constexpr std::size_t kShown = 40;
    std::size_t end = std::min(text.size(), kShown);
    // text[end] is the first byte left out. While it is a continuation byte, the cut would split a
    // character, so the end moves back to that character's lead byte. A two-byte character at
    // bytes 39 and 40 moves the end from 40 to 39 and is left out whole.
    while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    std::string shown = Dump(Json(std::string(text.substr(0, end))), true);
    // The dots follow the closing quote, so they can't be taken for part of the text.
    if (end < text.size()) shown += "...";
    return shown;
}

// Where the first byte of `text` is that begins no well-formed UTF-8 sequence (an overlong
// form, a surrogate, past U+10FFFF, cut short); npos when there is none.
std::size_t FirstInvalidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = 0;
        // These bounds are for the second byte alone; the third and fourth may be anything from
        // 0x80 to 0xBF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // 0xC0 and 0xC1 could begin only overlong forms, and bytes from 0xF5 up only values past
        // U+10FFFF. They reach the last branch together with stray continuation bytes.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // E0 A0 begins U+0800, the first character that needs three bytes; ED 9F is the last
            // second byte before the surrogates at U+D800.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // F0 90 begins U+10000, the first character that needs four bytes; F4 8F is the last
            // second byte up to U+10FFFF.
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return at;
        }
        // Must come before the bytes after the lead are read. A text ending in E2 82 has two of
        // three bytes left, so the position of E2 is returned.
        if (text.size() - at < length) return at;
        const auto second = static_cast<unsigned char>(text[at + 1]);
        if (second < low || second > high) return at;
        for (std::size_t next = 2; next < length; ++next)
            if ((static_cast<unsigned char>(text[at + next]) & 0xC0) != 0x80) return at;
        at += length;
    }
    return std::string_view::npos;
}

// Writes a message's fields into its line.
class Writer {
  public:
    // Holds a reference to the caller's object, which must outlive the Writer. The JSON object
    // sorts its keys, so the order of the calls in Describe does not show in the line.
    explicit Writer(Json& line) : m_line(line) {}

    void Field(const char* name, std::uint64_t value) { m_line[name] = value; }
    void Field(const char* name, int value) { m_line[name] = value; }
    void Field(const char* name, bool value) { m_line[name] = value; }
    void Field(const char* name, const std::string& value) { m_line[name] = value; }
    template <typename Enum>
        requires std::is_enum_v<Enum>
    void Field(const char* name, Enum value) {
        m_line[name] = NameOf(value);
    }
    // A text that is left out when it is "".
    void Optional(const char* name, const std::string& value) {
        if (!value.empty()) m_line[name] = value;
    }
    // A list of texts and addresses, one after the other.
    void Links(const char* name, const std::vector<events::Link>& links) {
        // Made as an array from the start: no links must give [], since a null would be refused by
        // the Reader as not a list. Links (a, /x) and (b, /y) become ["a","/x","b","/y"].
        Json flat = Json::array();
        for (const events::Link& link : links) {
            flat.push_back(link.text);
            flat.push_back(link.href);
        }
        m_line[name] = std::move(flat);
    }
    // `flag` as a name in the list `list`, which is left out when it names none.
    void Flag(const char* list, const char* flag, bool set) {
        // The first flag set creates the list, as push_back turns the new null entry into an
        // array; a later flag joins the same list.
        if (set) m_line[list].push_back(flag);
    }
    // The version, left out when there is none; the rest of the message follows.
    bool Version(const char* name, const std::optional<std::uint64_t>& version) {
        if (version) m_line[name] = *version;
        return true;
    }

  private:
    Json& m_line;
};

// Reads a message's fields from its line; the first field that is not as it must be refuses
// the line, and nothing is read after it.
class Reader {
  public:
    // `message` opens each reason, as in: op "open": its "view" is missing. Fields that Describe
    // does not ask for are not looked at, so extra ones in a line do no harm.
    Reader(const Json& line, std::string message) : m_line(line), m_message(std::move(message)) {}

    const std::optional<Refused>& Refusal() const { return m_refused; }

    void Field(const char* name, std::uint64_t& value) {
        if (const Json* found = Find(name, true)) Number(name, *found, value);
    }
    void Field(const char* name, int& value) {
        if (const Json* found = Find(name, true)) Number(name, *found, value);
    }
    void Field(const char* name, bool& value) {
        const Json* found = Find(name, true);
        if (!found) return;
        if (!found->is_boolean()) return Refuse(Reason::kWrongType, name, "is not true or false");
        value = found->get<bool>();
    }
    void Field(const char* name, std::string& value) {
        if (const Json* found = Find(name, true)) Text(name, *found, value);
    }
    template <typename Enum>
        requires std::is_enum_v<Enum>
    void Field(const char* name, Enum& value) {
        std::string text;
        if (const Json* found = Find(name, true)) Text(name, *found, text);
        // The refusal below is assigned directly and not through Refuse. Without this return, a
        // missing or mistyped field would have its reason replaced by the one for an unknown name.
        if (m_refused) return;
        for (const auto& named : NamesOf(value))
            if (text == named.name) {
                value = named.value;
                return;
            }
        m_refused = Refused{Reason::kUnknown, m_message + ": its \"" + name + "\" " + Quote(text) +
                                                  " is none this program knows"};
    }
    // A field that is absent leaves the value at the message's default, but one that is there with
    // another type, null included, still refuses the line.
    void Optional(const char* name, std::string& value) {
        if (const Json* found = Find(name, false)) Text(name, *found, value);
    }
    void Links(const char* name, std::vector<events::Link>& links) {
        const Json* found = Find(name, true);
        if (!found) return;
        if (!found->is_array()) return Refuse(Reason::kWrongType, name, "is not a list");
        // An odd count would leave the last text without its address.
        if (found->size() % 2 != 0)
            return Refuse(Reason::kWrongType, name, "is not a list of texts and addresses");
        // All entries are checked before the first is copied, so the conversions below can't meet
        // another type. Six entries then give three links.
        for (const Json& text : *found)
            if (!text.is_string())
                return Refuse(Reason::kWrongType, name, "holds a value that is not a text");
        links.reserve(found->size() / 2);
        for (std::size_t at = 0; at < found->size(); at += 2)
            links.push_back({(*found)[at].get<std::string>(), (*found)[at + 1].get<std::string>()});
    }
    // Turns `set` on when the list names the flag and otherwise leaves it as it was. Names it does
    // not look for are passed over, which lets several flags share one list.
    void Flag(const char* list, const char* flag, bool& set) {
        const Json* found = Find(list, false);
        if (!found) return;
        if (!found->is_array()) return Refuse(Reason::kWrongType, list, "is not a list");
        for (const Json& name : *found) {
            if (!name.is_string()) return Refuse(Reason::kWrongType, list, "holds no text");
            if (name.get_ref<const std::string&>() == flag) set = true;
        }
    }
    // Whether the rest of the message is to be read: only one of this version's.
    bool Version(const char* name, std::optional<std::uint64_t>& version) {
        version.reset();
        // emplace makes a 0 for Number to fill, and runs only when the field is there; an absent
        // version stays empty and so differs from kVersion. A version of the wrong type refuses
        // the line, while a different one only ends the reading.
        if (const Json* found = Find(name, false)) Number(name, *found, version.emplace());
        return !m_refused && version == kVersion;
    }

  private:
    // nullptr means either that the field is absent or that an earlier one was refused. Callers do
    // nothing in both cases, which is how reading stops after the first refusal.
    const Json* Find(const char* name, bool needed) {
        if (m_refused) return nullptr;
        const auto found = m_line.find(name);
        if (found != m_line.end()) return &*found;
        if (needed) Refuse(Reason::kMissing, name, "is missing");
        return nullptr;
    }

    void Refuse(Reason reason, const char* name, const char* what) {
        if (!m_refused) m_refused = Refused{reason, m_message + ": its \"" + name + "\" " + what};
    }

    void Text(const char* name, const Json& found, std::string& value) {
        if (!found.is_string()) return Refuse(Reason::kWrongType, name, "is not a text");
        value = found.get_ref<const std::string&>();
    }

    template <typename Integer>
    void Number(const char* name, const Json& found, Integer& value) {
        if (!found.is_number()) return Refuse(Reason::kWrongType, name, "is not a number");
        // The parser stores a number as floating point when it has a fraction or an exponent, or
        // doesn't fit 64 bits. So 1.5 is refused as not whole, and 1e3 or 18446744073709551616 as
        // out of range, even where the value itself would fit.
        if (found.is_number_float()) {
            const double number = found.get<double>();
            return Refuse(Reason::kOutOfRange, name,
                          std::isfinite(number) && std::trunc(number) == number
                              ? "is out of range"
                              : "is not a whole number");
        }
        // The parser stores whole numbers without a minus sign as unsigned. Comparing in 64 bits
        // before the cast keeps a large one from wrapping: for an int, 2147483647 passes and
        // 2147483648 is refused.
        if (found.is_number_unsigned()) {
            const auto number = found.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max()))
                return Refuse(Reason::kOutOfRange, name, "is out of range");
            value = static_cast<Integer>(number);
            return;
        }
        // Numbers written with a minus sign get here. An int only needs its lower bound checked,
        // so -2147483648 still passes; an unsigned field refuses them all.
        if constexpr (std::is_signed_v<Integer>) {
            const auto number = found.get<std::int64_t>();
            if (number < static_cast<std::int64_t>(std::numeric_limits<Integer>::min()))
                return Refuse(Reason::kOutOfRange, name, "is out of range");
            value = static_cast<Integer>(number);
        } else {
            Refuse(Reason::kOutOfRange, name, "is negative");
        }
    }

    // A reference, not a copy: the parsed line must outlive the Reader, and the pointers that Find
    // returns lead into it.
    const Json& m_line;
    std::string m_message;
    std::optional<Refused> m_refused;
};

// The fields of each message, for the Writer and the Reader alike: one place says what a
// message holds, under which names.
template <typename T, typename Message>
concept Of = std::same_as<std::remove_const_t<T>, Message>;

// Of ignores const, so one Describe takes both the const message being written and the one being
// filled. A new message that holds nothing but a view belongs in this list; one with more fields
// needs a Describe of its own.
template <typename T>
concept OfAViewOnly =
    Of<T, ops::Prepare> || Of<T, ops::EndPage> || Of<T, ops::Park> || Of<T, ops::Close> ||
    Of<T, events::Committed> || Of<T, events::Complete> || Of<T, events::PageEnded>;

// In each overload `fields` is a Writer or a Reader, and the message's type alone chooses the
// overload. Both classes must therefore offer the same method names with matching arguments.
void Describe(auto& fields, OfAViewOnly auto& message) { fields.Field(kViewField, message.view); }

void Describe(auto& fields, Of<ops::Open> auto& message) {
    fields.Field(kViewField, message.view);
    fields.Field(kWidthField, message.width);
    fields.Field(kHeightField, message.height);
}

void Describe(auto& fields, Of<ops::Navigate> auto& message) {
    fields.Field(kViewField, message.view);
    fields.Field(kAddressField, message.address);
    // A navigate without a share code has no "code" field at all, and reads back with the
    // message's default.
    fields.Optional(kShareCodeField, message.shareCode);
}

void Describe(auto& fields, Of<ops::Links> auto& message) {
    fields.Field(kViewField, message.view);
    fields.Field(kRequestField, message.request);
    fields.Field(kTestField, message.test);
    fields.Field(kValueField, message.value);
}

void Describe(auto& fields, Of<ops::Ping> auto& message) { fields.Field(kNumberField, message.n); }

void Describe(auto& fields, Of<ops::Session> auto& message) {
    fields.Field(kViewField, message.view);
    fields.Field(kRequestField, message.request);
    fields.Field(kAddressField, message.address);
}

void Describe(auto& fields, Of<events::Hello> auto& message) {
    // A Writer goes on here whatever the version is. A Reader stops at any version but its own and
    // leaves problem and kind at their defaults, so that fields another version dropped or renamed
    // don't refuse the hello before CheckHello can report the mismatch.
    if (!fields.Version(kVersionField, message.version)) return;
    fields.Field(kProblemField, message.problem);
    fields.Field(kKindField, message.kind);
}

void Describe(auto& fields, Of<events::Failed> auto& message) {
    fields.Field(kViewField, message.view);
    fields.Field(kErrorField, message.error);
}

// "ok" and "links" are both required, so an answer with ok false must still carry a list, if an
// empty one.
void Describe(auto& fields, Of<events::Links> auto& message) {
    fields.Field(kViewField, message.view);
    fields.Field(kRequestField, message.request);
    fields.Field(kOkField, message.ok);
    fields.Links(kLinksField, message.links);
}

void Describe(auto& fields, Of<events::Responsive> auto& message) {
    fields.Field(kViewField, message.view);
    fields.Field(kValueField, message.value);
}

void Describe(auto& fields, Of<events::Session> auto& message) {
    fields.Field(kViewField, message.view);
    fields.Field(kRequestField, message.request);
    fields.Field(kDocumentField, message.document);
    fields.Field(kUserAgentField, message.userAgent);
    fields.Field(kCookieField, message.cookie);
    // Both calls use the one list "tooLong": with only the document too long it is ["document"],
    // with neither it is left out.
    fields.Flag(kTooLongField, kDocumentField, message.documentTooLong);
    fields.Flag(kTooLongField, kCookieField, message.cookieTooLong);
}

void Describe(auto& fields, Of<events::Fatal> auto& message) {
    fields.Field(kErrorField, message.error);
    fields.Field(kKindField, message.kind);
    // Left out when empty, so its absence does not refuse the line.
    fields.Optional(kDisplayField, message.display);
}

void Describe(auto& fields, Of<events::Pong> auto& message) {
    fields.Field(kNumberField, message.n);
}

// The name goes into the same object as the fields, so no message may have a field called "op" or
// "ev": it would overwrite the name.
template <typename Variant>
std::string EncodeOne(const Variant& message, const char* nameField) {
    Json line = Json::object();
    std::visit(
        [&line, nameField](const auto& one) {
            using Message = std::remove_cvref_t<decltype(one)>;
            // Turns a message type that was added to the variant without a kNameOf into a build
            // error, instead of a null name at run time.
            static_assert(kNameOf<Message> != nullptr, "a message without a name");
            line[nameField] = kNameOf<Message>;
            Writer writer(line);
            Describe(writer, one);
        },
        message);
    return Dump(line);
}

// Starts from a default message, whose values remain for optional fields that are absent. After a
// refusal the partly filled message is dropped and only the reason is returned.
template <typename Message, typename Variant>
Decoded<Variant> Read(const Json& line, const char* what) {
    static_assert(kNameOf<Message> != nullptr, "a message without a name");
    Message message;
    Reader reader(line, std::string(what) + " " + Quote(kNameOf<Message>));
    Describe(reader, message);
    if (reader.Refusal()) return *reader.Refusal();
    return Variant(std::move(message));
}

template <typename Variant, std::size_t... kIndex>
Decoded<Variant> ReadNamed(const std::string& name, const Json& line, const char* what,
                           std::index_sequence<kIndex...>) {
    std::optional<Decoded<Variant>> decoded;
    // Compares the name with each alternative of the variant in turn and stops at the first match.
    // The comma and `true` make a match count even when Read refused the line, so `decoded` stays
    // empty only for a name that no alternative has. "links" is the name of an op and of an event,
    // which the variant passed in tells apart.
    static_cast<void>(
        ((name == kNameOf<std::variant_alternative_t<kIndex, Variant>> &&
          (decoded = Read<std::variant_alternative_t<kIndex, Variant>, Variant>(line, what),
           true)) ||
         ...));
    if (decoded) return std::move(*decoded);
    return Refused{Reason::kUnknown, std::string("unknown ") + what + " " + Quote(name)};
}

// `what`: "op" or "event", for the reasons; `nameField`: the field that names the message.
template <typename Variant>
Decoded<Variant> DecodeOne(std::string_view line, const char* what,
                           const char* nameField) noexcept {
    try {
        // Tested first, so that an overlong line costs neither a scan nor a parse. A line of
        // exactly kMaxLineBytes is still taken.
        if (line.size() > kMaxLineBytes)
            return Refused{Reason::kTooLong, "the line is " + std::to_string(line.size()) +
                                                 " bytes long, longer than any message"};
        // Done ahead of the parser, which would report bad bytes as a syntax error; this way they
        // get a reason and a position of their own.
        if (const std::size_t at = FirstInvalidUtf8(line); at != std::string_view::npos)
            return Refused{Reason::kInvalidUtf8,
                           "the line is not UTF-8: invalid UTF-8 at byte " + std::to_string(at)};
        Json json;
        // The inner try catches syntax errors alone, to give their position; the outer one would
        // lose it.
        try {
            json = Json::parse(line);
        } catch (const Json::parse_error& error) {
            return Refused{Reason::kNotJson,
                           "the line is not JSON (at byte " + std::to_string(error.byte) + ")"};
        }
        // A line such as [1] or 5 is valid JSON but has no fields in which to look for a name.
        if (!json.is_object()) return Refused{Reason::kNotObject, "the line is not a JSON object"};
        const auto name = json.find(nameField);
        if (name == json.end())
            return Refused{Reason::kMissing, std::string("the line names no ") + what + " (its \"" +
                                                 nameField + "\" is missing)"};
        if (!name->is_string())
            return Refused{Reason::kWrongType,
                           std::string("the line's \"") + nameField + "\" is not a text"};
        // The name is passed as a reference into `json`, which lives until the result has been
        // built. The index sequence has one number for each alternative, so a message added to the
        // variant is tried without a change here.
        return ReadNamed<Variant>(name->get_ref<const std::string&>(), json, what,
                                  std::make_index_sequence<std::variant_size_v<Variant>>());
    } catch (const std::exception&) {
        // Only memory running out gets here; the words fit without taking any.
        return Refused{Reason::kNotJson, "out of memory"};
    }
}

}  // namespace

// The length is not checked here: a message with long texts can come out longer than
// kMaxLineBytes, which DecodeOne refuses.
std::string Encode(const Op& message) { return EncodeOne(message, kOpField); }

std::string Encode(const Event& message) { return EncodeOne(message, kEventField); }

Decoded<Op> DecodeOp(std::string_view line) noexcept { return DecodeOne<Op>(line, "op", kOpField); }

// Looks for "ev" where DecodeOp looks for "op", so an op that is handed to this function is
// refused as kMissing.
Decoded<Event> DecodeEvent(std::string_view line) noexcept {
    return DecodeOne<Event>(line, "event", kEventField);
}

// Counts the quotes and escapes too, using the same Dump settings as EncodeOne, so the result is
// what the text takes up in a line. The three bytes a"b give 6: two quotes around them and a
// backslash.
std::size_t EncodedTextBytes(std::string_view text) { return Dump(Json(std::string(text))).size(); }

// nullopt means that the engine can be used. The version has to be tested before the problem,
// because a hello of another version is read without its problem and would otherwise pass as
// ready.
std::optional<Problem> CheckHello(const events::Hello& hello) {
    if (hello.version != kVersion)
        return Problem{ProblemKind::kVersion,
                       "the browser engine is of another version (" +
                           (hello.version ? "protocol " + std::to_string(*hello.version)
                                          : std::string("a protocol without a version")) +
                           ", this program speaks " + std::to_string(kVersion) +
                           "): reinstall Tessvarn"};
    if (hello.problem.empty()) return std::nullopt;
    return Problem{hello.kind, hello.problem};
}

}  // namespace engine::protocol
