#pragma once

// The program's messages in the user's language, through GNU gettext. Every text a person
// reads is marked where it is written: _("...") translates it now; N_("...") only marks a
// text that is translated later (a constant), so that xgettext finds both (see po/).
// Placeholders are printf's, numbered (%1$s, %2$zu) where a translation may reorder them.

#include <span>
#include <string>

namespace i18n {

/// The text domain of the project's messages: the catalogues' name, tessvarn.mo.
inline constexpr char kTextDomain[] = "tessvarn";

/// Sets the program's locale from the environment and binds the text domain; call once, first
/// in main(). The language follows LANGUAGE, LC_ALL, LC_MESSAGES and LANG as gettext reads
/// them; a C or POSIX locale, a locale that the system lacks, or one without a catalogue
/// gives the English source texts. The catalogues are looked for in share/locale beside the
/// program's own folder, bin/ or lib/tessvarn (the build tree has the same layout), else in the
/// configured one.
void SetUpMessages();

/// The translation of `message` into the messages' language, or `message` itself when there
/// is none. The result lives as long as the program.
[[gnu::format_arg(1)]] const char* Translate(const char* message);

/// `format` with its printf placeholders filled in from the arguments. Numbered placeholders
/// (%1$s) are allowed, as translations use them to change the order.
[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...);

/// A text of several paragraphs, one message each (marked with N_), translated: each
/// paragraph ends in a line break, and an empty line stands between two.
std::string TranslateParagraphs(std::span<const char* const> paragraphs);

}  // namespace i18n

#define _(message) ::i18n::Translate(message)
#define N_(message) message
