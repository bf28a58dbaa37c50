/*
 * Converts a domain name to its ASCII form through ICU's UTS 46 functions. A converter is chosen
 * by mode, ICU writes into a buffer that can be enlarged once, and the errors it reports are
 * filtered by mode before the name is accepted.
 */
#include "web/idna.hpp"

#include <cstdint>
#include <unicode/uidna.h>

namespace zorvia::web {

namespace {

// One converter per mode, made on first use; ICU's converter is safe to share between threads.
const UIDNA* converter(bool be_strict) {
    auto make = [](std::uint32_t options) -> const UIDNA* {
        UErrorCode status = U_ZERO_ERROR;
        const UIDNA* made = uidna_openUTS46(options, &status);
        return U_SUCCESS(status) ? made : nullptr;
    };
    constexpr std::uint32_t base_options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                           UIDNA_NONTRANSITIONAL_TO_ASCII |
                                           UIDNA_NONTRANSITIONAL_TO_UNICODE;
    // The first call makes both converters, whichever mode it asks for. They live as long as the
    // process, and a failed creation stays null, so later calls in that mode return nullopt.
    static const UIDNA* const lenient = make(base_options);
    static const UIDNA* const strict = make(base_options | UIDNA_USE_STD3_RULES);
    return be_strict ? strict : lenient;
}

// ICU always checks hyphens and DNS lengths; the lenient mode turns those checks off.
constexpr std::uint32_t lenient_ignored_errors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

} // namespace

std::optional<std::string> unicode_to_ascii(std::string_view domain, bool be_strict) {
    const UIDNA* idna = converter(be_strict);
    // The size limit keeps the buffer size below, four times the input plus 64, within the int32_t
    // that ICU takes.
    if (idna == nullptr || domain.size() > 0x7FFFFFF) {
        return std::nullopt;
    }
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                   out.data(), static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU reports the length it needs, so the second attempt has a buffer that
            // fits, with one byte for the terminator.
            out.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        // ICU reports problems with the name itself here while status still signals success, so
        // both must be checked.
        std::uint32_t errors = info.errors;
        if (!be_strict) {
            errors &= ~lenient_ignored_errors;
        }
        if (errors != 0) {
            return std::nullopt;
        }
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::nullopt;
}

} // namespace zorvia::web
