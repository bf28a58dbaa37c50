/*
 * Compiles translated ECMAScript patterns with PCRE2 and matches UTF-8 subjects with bounded work.
 * compile runs the translator first, hands its output to PCRE2 and keeps the code in a shared,
 * immutable block, so copies of an EcmaRegex use the same compiled code. exec reads that block and
 * works in buffers owned by the calling thread; test is exec with the captures dropped. Failures
 * come back as error strings, while a plain mismatch is a successful empty result.
 */
#include "web/ecmascript_regex.hpp"

// pcre2.h needs the code unit width before it is included; 8 makes the unsuffixed names mean the
// byte-based functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace zorvia::web {

namespace {

// Work allowed per match: a fixed floor plus a share per subject byte, so that the worst case
// stays linear in the subject and a runaway pattern ends in an error, never in a hang.
constexpr std::uint32_t match_limit_floor = 100'000;
// A 1,000-byte subject gets 100,000 + 200 * 1,000 = 300,000 units of work.
constexpr std::uint32_t match_limit_per_byte = 200;
// The depth and heap limits bind the interpreter only; JIT code heeds the match limit and its own
// stack size.
constexpr std::uint32_t depth_limit = 10'000;
constexpr std::uint32_t heap_limit_kib = 20'000;
// The JIT keeps backtracking positions on its own stack: "(.*)" over a long path needs room.
constexpr std::size_t jit_stack_start = 32UZ * 1024;
constexpr std::size_t jit_stack_max = 16UZ * 1024 * 1024;

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct JitStackDeleter {
    void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

} // namespace

struct EcmaRegex::Compiled {
    std::unique_ptr<pcre2_code, CodeDeleter> code;
    std::uint32_t capture_count = 0;
};

std::expected<EcmaRegex, std::string> EcmaRegex::compile(std::string_view pattern,
                                                         bool ignore_case) {
    auto translated = translate_ecmascript_regex(pattern);
    if (!translated) {
        return std::unexpected(std::move(translated.error()));
    }
    // DOLLAR_ENDONLY keeps $ from matching before a final newline, and MATCH_UNSET_BACKREF lets a
    // reference to an unset group match the empty string, both as in ECMAScript. UCP is left out,
    // so \d, \w and \b stay ASCII-only.
    std::uint32_t options =
        PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
    if (ignore_case) {
        options |= PCRE2_CASELESS;
    }
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    std::unique_ptr<pcre2_code, CodeDeleter> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated->data()), translated->size(), options,
                      &error_code, &error_offset, nullptr));
    if (!code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error_code, message, sizeof message);
        return std::unexpected("invalid regular expression: " +
                               std::string(reinterpret_cast<const char*>(message)));
    }
    // Without the JIT (unsupported CPU, no executable memory) the interpreter does the same.
    (void)pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
    auto compiled = std::make_shared<Compiled>();
    pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &compiled->capture_count);
    compiled->code = std::move(code);
    return EcmaRegex(std::move(compiled));
}

std::expected<std::optional<EcmaRegex::Captures>, std::string>
EcmaRegex::exec(std::string_view subject) const {
    // Scratch space is kept per thread, so that concurrent matches never share it.
    thread_local std::unique_ptr<pcre2_jit_stack, JitStackDeleter> jit_stack(
        pcre2_jit_stack_create(jit_stack_start, jit_stack_max, nullptr));
    // Built after jit_stack and therefore destroyed before it, so the context never points to a
    // freed stack.
    thread_local std::unique_ptr<pcre2_match_context, MatchContextDeleter> context = [] {
        std::unique_ptr<pcre2_match_context, MatchContextDeleter> made(
            pcre2_match_context_create(nullptr));
        if (made && jit_stack) {
            pcre2_jit_stack_assign(made.get(), nullptr, jit_stack.get());
        }
        return made;
    }();
    thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data;
    thread_local std::uint32_t data_pairs = 0;
    // Grows to the largest pattern this thread has run and is then reused. Pair 0 is the whole
    // match, hence the extra one.
    if (!data || data_pairs < compiled_->capture_count + 1) {
        data_pairs = compiled_->capture_count + 1;
        data.reset(pcre2_match_data_create(data_pairs, nullptr));
    }
    if (!data || !context) {
        return std::unexpected("out of memory while matching a URL pattern");
    }
    // Computed in 64 bits and capped below, since PCRE2 takes a 32-bit limit.
    const std::uint64_t limit =
        match_limit_floor + std::uint64_t{match_limit_per_byte} * subject.size();
    pcre2_set_match_limit(context.get(),
                          static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, 0xFFFFFFFFU)));
    pcre2_set_depth_limit(context.get(), depth_limit);
    pcre2_set_heap_limit(context.get(), heap_limit_kib);
    const int result =
        pcre2_match(compiled_->code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                    subject.size(), 0, 0, data.get(), context.get());
    // No match is a negative code too, so it must be tested before the errors.
    if (result == PCRE2_ERROR_NOMATCH) {
        return std::optional<Captures>();
    }
    if (result < 0) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(result, message, sizeof message);
        return std::unexpected("URL pattern matching failed: " +
                               std::string(reinterpret_cast<const char*>(message)));
    }
    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data.get());
    Captures captures;
    captures.reserve(compiled_->capture_count);
    for (std::uint32_t group = 1; group <= compiled_->capture_count; ++group) {
        const PCRE2_SIZE start = offsets[2 * std::size_t{group}];
        const PCRE2_SIZE end = offsets[2 * std::size_t{group} + 1];
        // result is one more than the highest group that matched: (a)|(b) on "a" gives 2, so group
        // 2 lies past it. A skipped group below that has unset offsets.
        if (group >= static_cast<std::uint32_t>(result) || start == PCRE2_UNSET) {
            captures.emplace_back(std::nullopt);
        } else {
            // Views into the subject, not copies: the caller must keep the subject's bytes alive
            // while it uses the captures.
            captures.emplace_back(subject.substr(start, end - start));
        }
    }
    return std::optional<Captures>(std::move(captures));
}

std::expected<bool, std::string> EcmaRegex::test(std::string_view subject) const {
    auto result = exec(subject);
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    return result->has_value();
}

} // namespace zorvia::web
