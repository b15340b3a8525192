#pragma once

// The command lines of tessvarn-links and tessvarn-resolve, read the same way: operands and
// options in any order, "--name=value" or "--name value", "--" ending the options and a lone
// "-" (standard input) counting as an operand.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace cli {

/// Walks the words after the command. Each call of NextOption collects the operands up to the
/// next option into Operands() and returns that option; what an option means, and whether it
/// takes a value, is the caller's.
class ArgumentScanner {
  public:
    /// An option as given: "--jobs=4" has the name "--jobs" and the value "4"; "--jobs" alone
    /// has no value (Value then takes the next word).
    struct Option {
        std::string_view name;
        std::optional<std::string_view> value;
    };

    explicit ArgumentScanner(std::span<const std::string_view> words) : m_words(words) {}

    /// The next option, or nothing when the words are used up.
    std::optional<Option> NextOption() {
        while (m_next < m_words.size()) {
            const std::string_view word = m_words[m_next++];
            if (m_optionsEnded || word == "-" || !word.starts_with("-")) {
                m_operands.push_back(word);
            } else if (word == "--") {
                m_optionsEnded = true;
            } else if (const std::size_t equals = word.find('=');
                       equals != std::string_view::npos) {
                return Option{word.substr(0, equals), word.substr(equals + 1)};
            } else {
                return Option{word, std::nullopt};
            }
        }
        return std::nullopt;
    }

    /// The value of an option that takes one: what followed its "=", else the next word, which
    /// is then used up; nothing when the option was the last word.
    std::optional<std::string_view> Value(const Option& option) {
        if (option.value) return option.value;
        if (m_next == m_words.size()) return std::nullopt;
        return m_words[m_next++];
    }

    /// The operands met so far, in order.
    const std::vector<std::string_view>& Operands() const { return m_operands; }

  private:
    std::span<const std::string_view> m_words;
    std::size_t m_next = 0;
    bool m_optionsEnded = false;
    std::vector<std::string_view> m_operands;
};

}  // namespace cli
