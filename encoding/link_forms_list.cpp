// Prints the link forms' table for the files the build makes from it (the shell completion,
// the link handler's desktop entry): one form a line, with its name, the scheme as its prefix
// spells it, and the scheme as the manager's name spells it (the prefix's spelling again where
// the name is another word), separated by spaces.
#include <cstdio>
#include <string>

#include "encoding/link_forms.h"
#include "encoding/text_conversion.h"

namespace {

void Print(std::string_view text, char after) {
    std::printf("%.*s%c", static_cast<int>(text.size()), text.data(), after);
}

}  // namespace

int main() {
    for (const encoding::LinkForm& row : encoding::kLinkForms) {
        const std::string_view scheme = row.prefix.substr(0, row.prefix.find(':'));
        const bool named = encoding::AsciiLower(row.manager) == row.name;
        Print(row.name, ' ');
        Print(scheme, ' ');
        Print(named ? row.manager : scheme, '\n');
    }
    return 0;
}
