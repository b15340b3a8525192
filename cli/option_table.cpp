/*
 * Reads a command's words against its table of option rows and spells those rows for the help and
 * usage. Each word is looked up in the table, its value is taken and checked as the row demands,
 * and the result collects in one structure that ends early at the first refusal or stopping
 * option. The results point at the caller's rows, so the table must outlive them.
 */
#include "cli/option_table.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "cli/arguments.h"
#include "encoding/text_conversion.h"
#include "i18n/messages.h"

namespace cli {
namespace {

// Checks `value` against the choices and the range of `option` into `given`; false when the
// option does not take it.
bool Check(const Option& option, std::string_view value, GivenOption& given) {
    // Choices win over a range: a row that has both never reaches the switch below.
    if (!option.choices.empty()) {
        // Only the given value is lowered, so "GBK" matches the row's "gbk"; a row's word with a
        // capital would never match.
        const std::string lower = encoding::AsciiLower(value);
        for (const Choice& choice : option.choices) {
            if (choice.word == lower) {
                given.meaning = choice.meaning;
                return true;
            }
        }
        return false;
    }
    switch (option.range.kind) {
        case Range::Kind::kNone:
            return true;
        case Range::Kind::kWholeNumber: {
            int number = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), number);
            // The end test refuses "4x", where parsing stops at the "x"; an empty value, "+4" or a
            // number too large for int comes back as an error.
            if (error != std::errc() || end != value.data() + value.size() ||
                number < option.range.low || number > option.range.high)
                return false;
            given.number = number;
            return true;
        }
        case Range::Kind::kRealNumber: {
            // strtod needs a terminating NUL, which a view does not promise.
            const std::string text(value);
            char* end = nullptr;
            const double number = std::strtod(text.c_str(), &end);
            // An empty text needs its own test, since strtod then stops at the start, which is
            // also the end. NaN needs isfinite, as both range comparisons are false for it. With
            // low 0 and high 86400, "0" is refused and "86400" taken.
            if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(number) ||
                number <= option.range.low || number > option.range.high)
                return false;
            given.number = number;
            return true;
        }
    }
    return true;
}

// Follows Check's order, as the arguments must fit the row's message: the value alone for choices,
// else the high end as an int for "%1$d", then the value.
std::string Refused(const Option& option, std::string_view value) {
    const std::string text(value);
    if (!option.choices.empty()) return i18n::Format(_(option.refusal), text.c_str());
    return i18n::Format(_(option.refusal), static_cast<int>(option.range.high), text.c_str());
}

}  // namespace

const Option* FindOption(std::span<const Option* const> options, std::string_view word) {
    // Without the test for an empty short name, an empty word would match the first row that has
    // none.
    for (const Option* option : options)
        if (option->name == word || (!option->shortName.empty() && option->shortName == word))
            return option;
    return nullptr;
}

ParsedOptions ParseOptions(std::span<const std::string_view> words,
                           std::span<const Option* const> options,
                           std::span<const Option* const> stopping) {
    ParsedOptions parsed;
    ArgumentScanner scanner(words);
    while (const std::optional<ArgumentScanner::Option> word = scanner.NextOption()) {
        const std::string_view name = word->name;
        const Option* option = FindOption(options, name);
        if (!option) {
            // Consulted only when the command's own table has no match, so a row in both is read
            // as an ordinary option.
            if (const Option* stop = FindOption(stopping, name); stop && !word->value) {
                parsed.stoppedAt = stop;
                return parsed;
            }
            parsed.refusal = OptionRefusal{name, {}};
            return parsed;
        }
        GivenOption given{option, word->value};
        if (option->takes == Takes::kNothing && word->value) {
            parsed.refusal = OptionRefusal{
                name, i18n::Format(_("%s takes no value"), std::string(name).c_str())};
            return parsed;
        }
        if (option->takes == Takes::kValue) {
            given.value = scanner.Value(*word);
            if (!given.value) {
                parsed.refusal = OptionRefusal{
                    name, i18n::Format(_("option '%s' needs a value"), std::string(name).c_str())};
                return parsed;
            }
            // Reached for kValue rows only; the value of a kValueAfterEquals row is passed on
            // unchecked.
            if (!Check(*option, *given.value, given)) {
                parsed.refusal = OptionRefusal{name, Refused(*option, *given.value)};
                return parsed;
            }
        }
        parsed.given.push_back(given);
    }
    // Filled only when the options were read to their end; a refusal or a stop leaves the operands
    // empty.
    parsed.operands = scanner.Operands();
    return parsed;
}

std::string HelpSpelling(const Option& option) {
    std::string text;
    if (!option.shortName.empty()) text.append(option.shortName).append(", ");
    text.append(option.name);
    if (option.takes == Takes::kValue) text.append(" ").append(option.placeholder);
    if (option.takes == Takes::kValueAfterEquals)
        text.append("[=").append(option.placeholder).append("]");
    return text;
}

std::string UsageSpelling(const Option& option) {
    if (option.takes != Takes::kValue) return HelpSpelling(option);
    std::string value(option.usageValue);
    if (value.empty()) {
        // With "utf-8" and "gbk" offered and "utf8" not, this gives "utf-8|gbk".
        for (const Choice& choice : option.choices) {
            if (!choice.offered) continue;
            if (!value.empty()) value += '|';
            value.append(choice.word);
        }
    }
    if (value.empty()) value = option.placeholder;
    return std::string(option.name).append(" ").append(value);
}

}  // namespace cli
