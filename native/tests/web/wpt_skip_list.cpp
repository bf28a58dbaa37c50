// The one list of web-platform-tests cases that are deliberately not run, each with its reason.
#include <array>

#include "wpt_data.hpp"

namespace zorvia::web::testing {

namespace {

// One case that is not run. The members are views, so the text behind them must outlive the table;
// string literals do, and they let the whole list be a constant.
struct Skip {
    std::string_view suite;
    // Compared with the caller's key as a whole, so it has to repeat that key exactly, including
    // the part after the space, such as `host` or `big5`.
    std::string_view case_key;
    std::string_view reason;
};

constexpr std::string_view legacy_encoding =
    "legacy document encodings: this program parses URLs of UTF-8 documents only, so a query "
    "is always encoded as UTF-8";

// Debian 12's ICU 72 carries the Unicode 15.0 IDNA tables; these cases changed in Unicode 15.1
// and later. The web engine links the same ICU, so it maps these hosts exactly as we do.
constexpr std::string_view older_idna_tables =
    "needs the UTS 46 mapping of Unicode 15.1 or later; the system ICU 72 (used by the web "
    "engine too) has Unicode 15.0, which disallows or maps this code point differently";

constexpr std::string_view empty_iteration =
    "ECMAScript rejects an empty iteration of an optional group, so the group of \"(.*)?\" at "
    "the end reads as undefined; PCRE2 accepts the empty iteration and reports an empty "
    "string. Only the group value differs: whether the URL matches is the same";

constexpr std::array skips{
    Skip{"urlpattern", R"([{"pathname":"*{}**?"}] [{"pathname":"foobar"}])", empty_iteration},
    Skip{"toascii", "look\u180Eout.net url", older_idna_tables},
    Skip{"toascii", "look\u180Eout.net host", older_idna_tables},
    Skip{"toascii", "look\u180Eout.net hostname", older_idna_tables},
    Skip{"toascii", "look\u206Bout.net url", older_idna_tables},
    Skip{"toascii", "look\u206Bout.net host", older_idna_tables},
    Skip{"toascii", "look\u206Bout.net hostname", older_idna_tables},
    Skip{"toascii", "\u04C0.com url", older_idna_tables},
    Skip{"toascii", "\u04C0.com host", older_idna_tables},
    Skip{"toascii", "\u04C0.com hostname", older_idna_tables},
    Skip{"toascii", "\U0002F868.com url", older_idna_tables},
    Skip{"toascii", "\U0002F868.com host", older_idna_tables},
    Skip{"toascii", "\U0002F868.com hostname", older_idna_tables},
    Skip{"toascii", "\u2183.com url", older_idna_tables},
    Skip{"toascii", "\u2183.com host", older_idna_tables},
    Skip{"toascii", "\u2183.com hostname", older_idna_tables},
    Skip{"toascii", "\u1E9E.com url", older_idna_tables},
    Skip{"toascii", "\u1E9E.com host", older_idna_tables},
    Skip{"toascii", "\u1E9E.com hostname", older_idna_tables},
    Skip{"toascii", "\u1E9E.foo.com url", older_idna_tables},
    Skip{"toascii", "\u1E9E.foo.com host", older_idna_tables},
    Skip{"toascii", "\u1E9E.foo.com hostname", older_idna_tables},
    Skip{"percent-encoding", "\u2020 big5", legacy_encoding},
    Skip{"percent-encoding", "\u2020 euc-kr", legacy_encoding},
    Skip{"percent-encoding", "\u2020 windows-1252", legacy_encoding},
    Skip{"percent-encoding", "\u000EA big5", legacy_encoding},
    Skip{"percent-encoding", "\u000EA iso-2022-jp", legacy_encoding},
    Skip{"percent-encoding", "\u203E\\ iso-2022-jp", legacy_encoding},
    Skip{"percent-encoding", "\uE5E5 gb18030", legacy_encoding},
    Skip{"percent-encoding", "\u2212 shift_jis", legacy_encoding},
    Skip{"percent-encoding", "\u00A2 iso-8859-2", legacy_encoding},
};

} // namespace

// Scans the rows in order and gives the reason of the first match, or nullopt for a case that is
// not listed.
std::optional<std::string> skip_reason(std::string_view suite, std::string_view case_key) {
    for (const auto& skip : skips) {
        // The suite has to match too, so a key listed for one suite does not hide an equal key in
        // another.
        if (skip.suite == suite && skip.case_key == case_key) {
            // Copied into an owning string, so the result does not depend on the storage of the
            // table.
            return std::string(skip.reason);
        }
    }
    return std::nullopt;
}

} // namespace zorvia::web::testing
