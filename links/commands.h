#pragma once

// tessvarn-links' commands after their arguments are read: each returns the exit status.

#include <string_view>
#include <vector>

#include "encoding/link_forms.h"

namespace links {

/// What encode, decode and open were given.
struct Options {
    enum class Command { kEncode, kDecode, kOpen } command = Command::kDecode;
    /// encode's forms, in the order printed.
    std::vector<encoding::LinkKind> kinds{encoding::kAllLinkKinds.begin(),
                                          encoding::kAllLinkKinds.end()};
    /// decode's and open's reading of the decoded addresses.
    encoding::Charset charset = encoding::Charset::kAuto;
    std::vector<std::string_view> operands;
};

/// Prints the links of each operand, or of each line of standard input when there is none.
int Encode(const Options& options);

/// Prints the address of each link among the operands, or the lines of standard input.
int Decode(const Options& options);

/// Hands the address of the one link given to the desktop's opener.
int Open(const Options& options);

}  // namespace links
