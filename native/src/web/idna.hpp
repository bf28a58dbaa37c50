#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorvia::web {

// Unicode ToASCII (UTS 46) with the URL standard's settings: non-transitional, CheckBidi and
// CheckJoiners on; CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength follow be_strict.
// Input and output are UTF-8; nullopt is failure.
std::optional<std::string> unicode_to_ascii(std::string_view domain, bool be_strict);

} // namespace zorvia::web
