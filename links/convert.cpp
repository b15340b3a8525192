// encode and decode: each input converted on its own, line by line as it comes.
#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "cli/line_io.h"
#include "cli/messages.h"
#include "encoding/link_forms.h"
#include "encoding/text_conversion.h"
#include "i18n/messages.h"
#include "links/commands.h"

namespace links {
namespace {

using cli::Say;

// The longest input line converted: far beyond any real address (web servers refuse those
// beyond 8 or 16 KiB), and short enough that the line, its address and its links (an
// address of emoji gives links four times its length) stay within a few tens of megabytes.
constexpr std::size_t kMaxLine = std::size_t{2} << 20;
static_assert(kMaxLine == 2 << 20, "the help text names the line cap");

std::string Where(const std::string& where) { return where; }
std::string Where(std::size_t line) { return "line " + std::to_string(line); }

// Reports a failed input after what is already converted, so that a terminal showing both
// streams shows them in input order.
void ReportFailure(cli::Output& out, std::string_view where, std::string_view what) {
    out.Flush();
    std::string message(where);
    message.append(": ").append(what);
    Say(message);
}

int WriteFailed(const cli::Output& out) {
    Say(i18n::Format(_("cannot write standard output: %s"), out.Error().c_str()));
    return 1;
}

// Runs `convert` on each operand, or on each line of standard input when there is none.
// `convert(input, where, out)` returns false when the input failed. Returns the exit status.
// A failed write ends the run before anything more is read: nobody takes the results.
template <typename Convert>
int ForEachInput(const Options& options, Convert convert) {
    cli::Output out(STDOUT_FILENO);
    bool allConverted = true;
    if (!options.operands.empty()) {
        std::size_t number = 0;
        for (std::string_view operand : options.operands) {
            allConverted &= convert(operand, "argument " + std::to_string(++number), out);
            if (out.Failed()) return WriteFailed(out);
        }
    } else {
        // Whatever is converted goes out before the program waits for more input, so a
        // pipeline fed slowly sees each result as its line arrives.
        cli::LineReader reader(STDIN_FILENO, kMaxLine, [&out] { return out.Flush(); });
        std::string_view line;
        std::size_t number = 0;
        for (;;) {
            const cli::LineReader::Result result = reader.Next(line);
            if (result == cli::LineReader::Result::kLine) {
                // The line number is spelt out only when something is reported.
                allConverted &= convert(line, ++number, out);
            } else if (result == cli::LineReader::Result::kTooLong) {
                ReportFailure(out, Where(++number),
                              // TRANSLATORS: of a line of input: the cap in MiB, then in bytes.
                              i18n::Format(_("longer than %1$zu MiB (%2$zu bytes)"), kMaxLine >> 20,
                                           kMaxLine));
                allConverted = false;
            } else {
                if (result == cli::LineReader::Result::kFailed && out.Flush()) {
                    Say(i18n::Format(_("cannot read standard input: %s"), reader.Error().c_str()));
                    allConverted = false;
                }
                break;
            }
            if (out.Failed()) return WriteFailed(out);
        }
    }
    if (!out.Flush()) return WriteFailed(out);
    return allConverted ? 0 : 1;
}

}  // namespace

int Decode(const Options& options) {
    encoding::Decoder decoder(options.charset);
    auto decode = [&](std::string_view input, const auto& where, cli::Output& out) {
        switch (decoder.Decode(input)) {
            case encoding::Decoder::Status::kDecoded:
                out.Write(decoder.Address());
                break;
            case encoding::Decoder::Status::kNotALink:
                out.Write(input);
                break;
            case encoding::Decoder::Status::kFailed:
                ReportFailure(out, Where(where), decoder.Error());
                return false;
        }
        out.Write("\n");
        return true;
    };
    return ForEachInput(options, decode);
}

int Encode(const Options& options) {
    std::u16string address;
    const bool fromArguments = !options.operands.empty();
    auto encode = [&](std::string_view input, const auto& where, cli::Output& out) {
        // A blank line of a list stands for no address; an empty argument is the empty address.
        if (input.empty() && !fromArguments) {
            out.Write("\n");
            return true;
        }
        if (!encoding::Utf8ToUtf16(input, address)) {
            const std::size_t at = *encoding::FindInvalidUtf8(input);
            ReportFailure(out, Where(where),
                          i18n::Format(_("not valid UTF-8 text (at byte %zu)"), at + 1));
            return false;
        }
        for (encoding::LinkKind kind : options.kinds) {
            out.Write(encoding::EncodeLink(kind, address));
            out.Write("\n");
        }
        return true;
    };
    return ForEachInput(options, encode);
}

}  // namespace links
