// open: the one link given, decoded, handed to the desktop.
#include <optional>
#include <string>
#include <string_view>

#include "cli/messages.h"
#include "encoding/link_forms.h"
#include "encoding/text_conversion.h"
#include "i18n/messages.h"
#include "links/commands.h"
#include "links/open_link.h"

namespace links {
namespace {

// Says why `open` did not open, on standard error and, since a clicked link has no terminal,
// as a desktop notification when notify-send is there. Without a desktop to show it on,
// notify-send's own complaints stay off standard error.
int OpenFailed(const std::string& why) {
    cli::Say(why);
    RunProgram("notify-send", {std::string(cli::kProgram), why}, true);
    return 1;
}

}  // namespace

int Open(const Options& options) {
    if (options.operands.size() != 1) {
        return cli::UsageError(
            options.operands.empty()
                ? std::string(_("missing link for open"))
                : i18n::Format(_("open takes one link, not %zu"), options.operands.size()));
    }
    encoding::Decoder decoder(options.charset);
    std::string_view address;
    switch (decoder.Decode(options.operands.front())) {
        case encoding::Decoder::Status::kDecoded:
            // Browsers, too, drop white space around an address.
            address = encoding::Trim(decoder.Address());
            break;
        case encoding::Decoder::Status::kNotALink:
            return OpenFailed(_("not opened: not a thunder://, Flashget:// or qqdl:// link"));
        case encoding::Decoder::Status::kFailed:
            // TRANSLATORS: %s says why: an error of the link's decoding or a refusal.
            return OpenFailed(i18n::Format(_("not opened: %s"), decoder.Error().c_str()));
    }
    if (std::optional<std::string> refusal = RefusalOf(address))
        return OpenFailed(i18n::Format(_("not opened: %s"), refusal->c_str()));
    if (std::optional<std::string> error = OpenAddress(address)) return OpenFailed(*error);
    return 0;
}

}  // namespace links
