// ECMAScript "v"-flag regular expression syntax, checked and rewritten for PCRE2.
#include <algorithm>
#include <set>
#include <vector>

#include "web/ecmascript_regex.hpp"
#include "web/pattern_tokenizer.hpp"
#include "web/unicode.hpp"

namespace zorvia::web {

namespace {

// Lies above U+10FFFF, so no code point of the input can equal it.
constexpr char32_t eof = 0xFFFFFFFF;
constexpr std::string_view any_code_point = "[\\x{0}-\\x{10ffff}]";
// Spelled out because PCRE2's own \s, compiled without UCP, covers ASCII only. The list has no
// brackets so that callers can put it in [...] or [^...].
constexpr std::string_view ecmascript_whitespace =
    "\\x{9}-\\x{d}\\x{20}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}"
    "\\x{205f}\\x{3000}\\x{feff}";

// The loop runs at least once, so zero gives \x{0}; 0x2F gives \x{2f}. Digits come out lowest
// first and are therefore inserted at the front.
std::string hex_escape(char32_t c) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    do {
        hex.insert(hex.begin(), digits[c & 0xFU]);
        c >>= 4U;
    } while (c != 0);
    return "\\x{" + hex + "}";
}

// A code point as PCRE2 text that means exactly that code point, inside or outside a class.
std::string literal(char32_t c) {
    // Only letters and digits go out as themselves. Everything else becomes a hex escape, so a
    // dot, a hyphen or a control character can never act as PCRE2 syntax.
    if (c < 0x80 && is_ascii_alphanumeric(c)) {
        return std::string(1, static_cast<char>(c));
    }
    // The empty result is a signal that callers must handle: outside a class they emit (?!), which
    // never matches, and among the single characters of a bracket it just drops out.
    if (c >= 0xD800 && c <= 0xDFFF) {
        return {}; // a lone surrogate never occurs in UTF-8 text
    }
    return hex_escape(c);
}

bool is_syntax_character(char32_t c) {
    // The range test comes first because the cast keeps only the low byte: U+012E would otherwise
    // pass as a dot.
    return c < 0x80 &&
           std::string_view("^$\\.*+?()[]{}|").find(static_cast<char>(c)) != std::string_view::npos;
}

// Characters that must be escaped to stand for themselves in a class.
bool is_class_set_syntax_character(char32_t c) {
    return c < 0x80 &&
           std::string_view("()[]{}/-\\|").find(static_cast<char>(c)) != std::string_view::npos;
}

// Punctuators that may follow a backslash inside a class, though outside one such an escape is an
// error.
bool is_class_set_reserved_punctuator(char32_t c) {
    return c < 0x80 &&
           std::string_view("&-!#%,:;<=>@`~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Any of these written twice in a row is reserved in a class: && is an operator and, say, !! is an
// error.
bool is_class_set_double_punctuator_char(char32_t c) {
    return c < 0x80 && std::string_view("&!#$%*+,.:;<=>?@^`~").find(static_cast<char>(c)) !=
                           std::string_view::npos;
}

// Groups and classes recurse; PCRE2 itself stops at 250 nested parentheses.
constexpr std::size_t max_nesting = 250;

// Counts one level for as long as a recursive call is alive, so that every return path, errors
// included, gives the level back. Groups and classes share the counter.
struct DepthGuard {
    explicit DepthGuard(std::size_t& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    std::size_t& depth_;
};

// One operand of a character class: either plain content for "[...]" or a whole fragment.
struct ClassPiece {
    // Held without brackets, so the contents of several operands can be joined by plain
    // concatenation.
    std::string simple;                  // items that fit inside PCRE2 "[...]"
    std::vector<std::string> others;     // complete fragments, each matching one code point
    // Lone characters of a class land here too, as strings of length one.
    std::vector<std::u32string> strings; // from \q{...}
    bool negated_simple = false;

    // The empty string counts as well, since it is not exactly one code point.
    bool may_contain_strings() const {
        return std::any_of(strings.begin(), strings.end(),
                           [](const std::u32string& s) { return s.size() != 1; });
    }
};

// Recursive descent over the code points, with methods for the grammar rules that return PCRE2
// text or the first error. A method starts at position_ and leaves it behind what it consumed. run
// must be called once only, as nothing resets the position, the groups or the flag stacks.
class Translator {
public:
    explicit Translator(std::u32string pattern) : input_(std::move(pattern)) {}

    std::expected<std::string, std::string> run();

private:
    using Result = std::expected<std::string, std::string>;

    // Reading past the end gives eof, so lookahead needs no bounds checks.
    char32_t peek(std::size_t ahead = 0) const {
        return position_ + ahead < input_.size() ? input_[position_ + ahead] : eof;
    }
    bool eat(char32_t c) {
        if (peek() == c) {
            ++position_;
            return true;
        }
        return false;
    }
    // Same prefix as the PCRE2 errors in EcmaRegex::compile, so callers see one form whichever
    // stage refuses the pattern.
    static std::unexpected<std::string> error(std::string_view what) {
        return std::unexpected("invalid regular expression: " + std::string(what));
    }

    Result disjunction();
    Result alternative();
    // Clears quantifiable for assertions such as ^ and \b and leaves it alone otherwise; the
    // caller sets it to true first.
    Result term(bool& quantifiable);
    Result group();
    Result atom_escape(bool in_class);
    std::expected<char32_t, std::string> character_escape(bool in_class);
    // digits tells an absent number (0 digits, value 0) from a written one; an empty optional
    // means the number exceeds 65535.
    std::expected<std::optional<std::uint32_t>, std::string> decimal(std::size_t& digits);
    Result property_escape(bool negated);
    std::expected<std::u32string, std::string> group_name();
    Result quantifier_suffix();

    Result character_class();
    // Parses class contents up to the closing "]", returning one fragment for a code point.
    Result class_contents(bool negated);
    std::expected<ClassPiece, std::string> class_operand();
    std::expected<std::optional<char32_t>, std::string> class_set_character();
    static std::string piece_fragment(const ClassPiece& piece);

    std::u32string input_;
    std::size_t position_ = 0;
    std::size_t group_count_ = 0;
    std::vector<std::u32string> group_names_; // index = group number - 1; empty when unnamed
    // Compared with the group count at the end of run, because a reference may stand before its
    // group.
    std::vector<std::uint32_t> backreferences_;
    std::vector<std::u32string> named_backreferences_;
    // Stacks with the innermost scope's flag on top; a modifiers group pushes one entry on each
    // and pops it after its body. PCRE2 is never told of these flags, as they are resolved into
    // the emitted text.
    std::vector<bool> dot_all_;
    std::vector<bool> multiline_;
    std::size_t depth_ = 0;
};

// Parses the whole pattern, then settles the references, which need the final list of groups. The
// two pushes give the flag stacks their bottom entry, without which back() on them would be
// undefined.
std::expected<std::string, std::string> Translator::run() {
    dot_all_.push_back(false);
    multiline_.push_back(false);
    auto result = disjunction();
    if (!result) {
        return result;
    }
    // disjunction stops early only at a ')' that no open group claimed.
    if (position_ != input_.size()) {
        return error(peek() == ')' ? "unmatched ')'" : "unexpected character");
    }
    for (const auto number : backreferences_) {
        if (number > group_count_) {
            return error("reference to a group that does not exist");
        }
    }
    for (const auto& name : named_backreferences_) {
        const auto found = std::find(group_names_.begin(), group_names_.end(), name);
        if (found == group_names_.end()) {
            return error("reference to a group name that does not exist");
        }
        // literal never emits a raw \x01 or \x02, so a placeholder cannot collide with pattern
        // text, and the closing \x02 keeps name "a" from matching inside "ab".
        const std::string placeholder = "\x01" + code_points_to_utf8(name) + "\x02";
        // For (x)(?<y>z)\k<y> the names are "" and "y"; "y" is found at index 1, which gives
        // \g{2}.
        const std::string reference =
            "(?:\\g{" + std::to_string(found - group_names_.begin() + 1) + "})";
        // A name referenced twice is listed twice; its first round replaces all occurrences and
        // the second finds none.
        for (std::size_t at = result->find(placeholder); at != std::string::npos;
             at = result->find(placeholder, at + reference.size())) {
            result->replace(at, placeholder.size(), reference);
        }
    }
    return result;
}

// Alternatives may be empty, so "a|" comes out unchanged.
Translator::Result Translator::disjunction() {
    auto first = alternative();
    if (!first) {
        return first;
    }
    std::string out = std::move(*first);
    while (eat('|')) {
        auto next = alternative();
        if (!next) {
            return next;
        }
        out += "|" + *next;
    }
    return out;
}

// Leaves '|' and ')' unread for disjunction and group, which decide whether they belong there.
Translator::Result Translator::alternative() {
    std::string out;
    while (peek() != eof && peek() != '|' && peek() != ')') {
        bool quantifiable = true;
        auto atom = term(quantifiable);
        if (!atom) {
            return atom;
        }
        auto quantifier = quantifier_suffix();
        if (!quantifier) {
            return quantifier;
        }
        if (!quantifier->empty()) {
            if (!quantifiable) {
                return error("nothing to repeat");
            }
            // The wrapper makes the quantifier apply to the whole translated atom, which can be
            // longer than its source: "/+?" becomes (?:\x{2f})+?.
            out += "(?:" + *atom + ")" + *quantifier;
        } else {
            out += *atom;
        }
    }
    return out;
}

// Returns an empty string when no quantifier follows. A further '?' is read only after a
// quantifier, where it means lazy. {2,5}? stays as it is, {3,} stays open and {4,4} shortens to
// {4}.
Translator::Result Translator::quantifier_suffix() {
    std::string out;
    const char32_t c = peek();
    if (c == '*' || c == '+' || c == '?') {
        ++position_;
        out.push_back(static_cast<char>(c));
    } else if (c == '{') {
        const std::size_t start = position_;
        ++position_;
        std::size_t digits = 0;
        auto minimum = decimal(digits);
        if (!minimum) {
            return std::unexpected(minimum.error());
        }
        if (digits == 0) {
            position_ = start;
            return error("lone '{'");
        }
        const std::optional<std::uint32_t> min_value = *minimum;
        // {3} means exactly three, so the maximum equals the minimum until a number after the
        // comma replaces it.
        std::optional<std::uint32_t> max_value = min_value;
        bool open_ended = false;
        if (eat(',')) {
            std::size_t max_digits = 0;
            auto parsed = decimal(max_digits);
            if (!parsed) {
                return std::unexpected(parsed.error());
            }
            if (max_digits == 0) {
                open_ended = true;
            } else {
                max_value = *parsed;
            }
        }
        if (!eat('}')) {
            return error("lone '{'");
        }
        // Must come before the order test below, which dereferences both values.
        if (!min_value || (!open_ended && !max_value)) {
            return error("quantifier too large");
        }
        if (!open_ended && *max_value < *min_value) {
            return error("numbers out of order in quantifier");
        }
        out = "{" + std::to_string(*min_value);
        if (open_ended) {
            out += ",";
        } else if (*max_value != *min_value) {
            out += "," + std::to_string(*max_value);
        }
        out += "}";
    } else {
        return out;
    }
    if (eat('?')) {
        out.push_back('?');
    }
    return out;
}

std::expected<std::optional<std::uint32_t>, std::string> Translator::decimal(std::size_t& digits) {
    std::uint64_t value = 0;
    digits = 0;
    while (is_ascii_digit(peek())) {
        // Clamping at each step keeps a long run of digits from wrapping round: the largest
        // intermediate value, 0xFFFFFFFF * 10 + 9, fits in 64 bits.
        value = std::min<std::uint64_t>(value * 10 + (peek() - '0'), 0xFFFFFFFFULL);
        ++position_;
        ++digits;
    }
    // PCRE2 takes repeat counts up to 65535; larger ones are reported as too large.
    if (value > 65535) {
        return std::optional<std::uint32_t>();
    }
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(value));
}

// Translates one atom or assertion. alternative never calls it at the end of the input, so eof
// needs no case.
Translator::Result Translator::term(bool& quantifiable) {
    const char32_t c = peek();
    switch (c) {
    case '^':
        ++position_;
        quantifiable = false;
        // Multiline is written out because PCRE2's own mode follows its newline convention,
        // whereas ECMAScript counts LF, CR, U+2028 and U+2029 as line ends.
        return multiline_.back() ? std::string("(?:^|(?<=[\\n\\r\\x{2028}\\x{2029}]))")
                                 : std::string("^");
    case '$':
        ++position_;
        quantifiable = false;
        return multiline_.back() ? std::string("(?:$|(?=[\\n\\r\\x{2028}\\x{2029}]))")
                                 : std::string("$");
    case '.':
        ++position_;
        // An explicit class, so that the excluded characters do not depend on PCRE2's newline
        // setting.
        return dot_all_.back() ? std::string(any_code_point)
                               : std::string("[^\\n\\r\\x{2028}\\x{2029}]");
    case '(':
        return group();
    case '[':
        return character_class();
    case '\\': {
        // Word boundaries are assertions and cannot be repeated, so they are taken out before
        // atom_escape; inside a class \b is a backspace instead, see character_escape.
        if (peek(1) == 'b' || peek(1) == 'B') {
            position_ += 2;
            quantifiable = false;
            return std::string(c == '\\' && input_[position_ - 1] == 'b' ? "\\b" : "\\B");
        }
        ++position_;
        return atom_escape(false);
    }
    case '*':
    case '+':
    case '?':
        return error("nothing to repeat");
    case '{':
        return error("lone '{'");
    case '}':
    case ']':
        return error("lone bracket");
    default:
        ++position_;
        return literal(c).empty() ? std::string("(?!)") : literal(c);
    }
}

// A capture group gets its number at the opening parenthesis, before the body is parsed, so
// numbers count from the outside in: in ((a)b) the inner group is number 2.
Translator::Result Translator::group() {
    const DepthGuard guard(depth_);
    if (depth_ > max_nesting) {
        return error("nested too deeply");
    }
    ++position_; // "("
    std::string opening;
    bool lookaround = false;
    bool pushed_flags = false;
    if (eat('?')) {
        if (eat(':')) {
            opening = "(?:";
        } else if (eat('=')) {
            opening = "(?=";
            lookaround = true;
        } else if (eat('!')) {
            opening = "(?!";
            lookaround = true;
        } else if (peek() == '<' && (peek(1) == '=' || peek(1) == '!')) {
            // Lookbehind must be ruled out before a '<' is taken as the start of a group name.
            opening = peek(1) == '=' ? "(?<=" : "(?<!";
            position_ += 2;
            lookaround = true;
        } else if (eat('<')) {
            auto name = group_name();
            if (!name) {
                return std::unexpected(name.error());
            }
            if (std::find(group_names_.begin(), group_names_.end(), *name) != group_names_.end()) {
                return error("duplicate capture group name");
            }
            ++group_count_;
            group_names_.push_back(std::move(*name));
            // The name is not passed on to PCRE2; \k references reach the group by its number.
            opening = "(";
        } else {
            // Modifiers: (?ims-ims:...)
            std::set<char32_t> on;
            std::set<char32_t> off;
            std::set<char32_t>* target = &on;
            bool saw_dash = false;
            while (peek() == 'i' || peek() == 'm' || peek() == 's' || peek() == '-') {
                if (peek() == '-') {
                    if (saw_dash) {
                        return error("invalid group");
                    }
                    saw_dash = true;
                    target = &off;
                    ++position_;
                    continue;
                }
                // A flag may occur once in all, so (?i-i:a) and (?ss:a) are both errors.
                if (on.contains(peek()) || off.contains(peek())) {
                    return error("repeated flag in modifiers");
                }
                target->insert(peek());
                ++position_;
            }
            // A lone dash switches nothing and is refused, as in (?-:a).
            if (!eat(':') || (on.empty() && off.empty())) {
                return error("invalid group");
            }
            // A flag holds if it is switched on here, or if it is inherited and not switched off.
            // The new entry governs the body of this group only.
            dot_all_.push_back(on.contains('s') || (dot_all_.back() && !off.contains('s')));
            multiline_.push_back(on.contains('m') || (multiline_.back() && !off.contains('m')));
            pushed_flags = true;
            // Only i is left to PCRE2: (?s-i:.) becomes (?-i:[\x{0}-\x{10ffff}]).
            opening = on.contains('i') ? "(?i:" : off.contains('i') ? "(?-i:" : "(?:";
        }
    } else {
        ++group_count_;
        // The empty entry keeps group_names_ aligned with the group numbers.
        group_names_.emplace_back();
        opening = "(";
    }
    auto inner = disjunction();
    // Popped before the error check, so both ways out restore the outer flags.
    if (pushed_flags) {
        dot_all_.pop_back();
        multiline_.pop_back();
    }
    if (!inner) {
        return inner;
    }
    if (!eat(')')) {
        return error("unterminated group");
    }
    if (lookaround) {
        // Lookarounds cannot be repeated with the "u" and "v" flags.
        const auto quantifier_start = peek();
        // Needed here because term leaves quantifiable true for groups, so alternative would
        // accept the quantifier.
        if (quantifier_start == '*' || quantifier_start == '+' || quantifier_start == '?' ||
            quantifier_start == '{') {
            return error("nothing to repeat");
        }
    }
    return opening + *inner + ")";
}

// Starts behind '<' and consumes the closing '>'. Groups and \k references share it, so both
// accept the same names.
std::expected<std::u32string, std::string> Translator::group_name() {
    std::u32string name;
    while (peek() != '>') {
        if (peek() == eof || !is_valid_name_code_point(peek(), name.empty())) {
            return std::unexpected("invalid regular expression: invalid capture group name");
        }
        name.push_back(peek());
        ++position_;
    }
    ++position_;
    if (name.empty()) {
        return std::unexpected("invalid regular expression: invalid capture group name");
    }
    return name;
}

// Looks only at the shape of the escape and the kind of property. Whether the value exists is left
// to pcre2_compile, which rejects unknown names. \p{Script=Greek} becomes \p{sc:Greek} and
// \P{gc=Lu} becomes \P{Lu}.
Translator::Result Translator::property_escape(bool negated) {
    if (!eat('{')) {
        return error("invalid property name");
    }
    std::string name;
    std::string value;
    bool has_value = false;
    while (peek() != '}') {
        const char32_t c = peek();
        if (c == eof || !(is_ascii_alphanumeric(c) || c == '_' || c == '=')) {
            return error("invalid property name");
        }
        if (c == '=') {
            if (has_value) {
                return error("invalid property name");
            }
            has_value = true;
        } else {
            (has_value ? value : name).push_back(static_cast<char>(c));
        }
        ++position_;
    }
    ++position_;
    if (name.empty() || (has_value && value.empty())) {
        return error("invalid property name");
    }
    std::string pcre_name;
    if (!has_value) {
        pcre_name = name;
    } else if (name == "General_Category" || name == "gc") {
        pcre_name = value;
    } else if (name == "Script" || name == "sc") {
        pcre_name = "sc:" + value;
    } else if (name == "Script_Extensions" || name == "scx") {
        pcre_name = "scx:" + value;
    } else {
        return error("invalid property name");
    }
    return std::string(negated ? "\\P{" : "\\p{") + pcre_name + "}";
}

// Starts on the character after the backslash and yields the code point it stands for. An unknown
// escape is an error, not the bare character, and so is a backslash at the end of the pattern,
// where peek gives eof.
std::expected<char32_t, std::string> Translator::character_escape(bool in_class) {
    const char32_t c = peek();
    const auto bad = [] { return std::unexpected("invalid regular expression: invalid escape"); };
    switch (c) {
    case 'f':
        ++position_;
        return 0x0C;
    case 'n':
        ++position_;
        return 0x0A;
    case 'r':
        ++position_;
        return 0x0D;
    case 't':
        ++position_;
        return 0x09;
    case 'v':
        ++position_;
        return 0x0B;
    case 'c':
        if (is_ascii_alpha(peek(1))) {
            position_ += 2;
            // For \cJ, 'J' is 74 and 74 % 32 = 10, a line feed. Lower case gives the same value.
            return input_[position_ - 1] % 32;
        }
        return bad();
    case '0':
        // \0 is NUL only when no digit follows; \01 is refused rather than read as octal.
        if (is_ascii_digit(peek(1))) {
            return bad();
        }
        ++position_;
        return 0;
    case 'x':
        if (is_ascii_hex_digit(peek(1)) && is_ascii_hex_digit(peek(2))) {
            position_ += 3;
            // position_ is already past both digits: for \x41 they are 4 and 1, giving 4 * 16 + 1
            // = 65.
            return static_cast<char32_t>(hex_digit_value(input_[position_ - 2]) * 16 +
                                         hex_digit_value(input_[position_ - 1]));
        }
        return bad();
    case 'u': {
        ++position_;
        if (eat('{')) {
            std::uint32_t value = 0;
            std::size_t digits = 0;
            while (is_ascii_hex_digit(peek())) {
                value = value * 16 + static_cast<std::uint32_t>(hex_digit_value(peek()));
                // Tested after each digit, so value cannot overflow however many digits are
                // written.
                if (value > 0x10FFFF) {
                    return bad();
                }
                ++position_;
                ++digits;
            }
            if (digits == 0 || !eat('}')) {
                return bad();
            }
            return value;
        }
        // Only looks ahead; position_ moves once the digits are known to be good.
        const auto four_hex = [this](std::size_t at) -> std::optional<char32_t> {
            char32_t value = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                if (!is_ascii_hex_digit(peek(at + i))) {
                    return std::nullopt;
                }
                value = value * 16 + static_cast<char32_t>(hex_digit_value(peek(at + i)));
            }
            return value;
        };
        const auto unit = four_hex(0);
        if (!unit) {
            return bad();
        }
        position_ += 4;
        if (*unit >= 0xD800 && *unit <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
            const auto low = four_hex(2);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                position_ += 6;
                return 0x10000 + ((*unit - 0xD800) << 10U) + (*low - 0xDC00);
            }
        }
        return *unit;
    }
    default:
        break;
    }
    if (is_syntax_character(c) || c == '/') {
        ++position_;
        return c;
    }
    if (in_class && (is_class_set_reserved_punctuator(c))) {
        ++position_;
        return c;
    }
    if (in_class && c == 'b') {
        ++position_;
        return 0x08;
    }
    return bad();
}

// Called with position_ behind the backslash. Classes use it only for escapes that name a set,
// such as \d or \p; their other escapes go straight to character_escape.
Translator::Result Translator::atom_escape(bool in_class) {
    const char32_t c = peek();
    switch (c) {
    case 'd':
    case 'D':
    case 'w':
    case 'W':
        ++position_;
        // Passed through: without UCP, PCRE2 reads these as ASCII-only sets.
        return std::string("\\") + static_cast<char>(c);
    case 's':
        ++position_;
        return "[" + std::string(ecmascript_whitespace) + "]";
    case 'S':
        ++position_;
        return "[^" + std::string(ecmascript_whitespace) + "]";
    case 'p':
    case 'P':
        ++position_;
        return property_escape(c == 'P');
    default:
        break;
    }
    // All digits belong to the number, so \12 is group 12, never group 1 followed by a 2. Inside a
    // class, \1 falls through to character_escape and is an error.
    if (!in_class && c >= '1' && c <= '9') {
        std::size_t digits = 0;
        auto number = decimal(digits);
        if (!number || !*number) {
            return error("reference to a group that does not exist");
        }
        backreferences_.push_back(**number);
        return "(?:\\g{" + std::to_string(**number) + "})";
    }
    if (!in_class && c == 'k') {
        ++position_;
        if (!eat('<')) {
            return error("invalid named reference");
        }
        auto name = group_name();
        if (!name) {
            return std::unexpected(name.error());
        }
        named_backreferences_.push_back(*name);
        // Resolved to the group's number once the whole pattern is known.
        return "\x01" + code_points_to_utf8(*name) + "\x02";
    }
    auto escaped = character_escape(in_class);
    if (!escaped) {
        return std::unexpected(escaped.error());
    }
    const std::string text = literal(*escaped);
    return text.empty() ? std::string("(?!)") : text;
}

Translator::Result Translator::character_class() {
    ++position_; // "["
    const bool negated = eat('^');
    return class_contents(negated);
}

// Consumes one literal class character. An empty optional means that a set escape, \q or a syntax
// character stands here and nothing was consumed; both uses in class_operand then report an error.
std::expected<std::optional<char32_t>, std::string> Translator::class_set_character() {
    const char32_t c = peek();
    if (c == '\\') {
        const char32_t next = peek(1);
        if (next == 'd' || next == 'D' || next == 's' || next == 'S' || next == 'w' ||
            next == 'W' || next == 'p' || next == 'P' || next == 'q') {
            return std::optional<char32_t>();
        }
        ++position_;
        auto escaped = character_escape(true);
        if (!escaped) {
            return std::unexpected(escaped.error());
        }
        return std::optional<char32_t>(*escaped);
    }
    if (c == eof) {
        return std::unexpected("invalid regular expression: unterminated character class");
    }
    // class_contents has already taken && where it is an operator, so a doubled punctuator met
    // here is an error, as in [a!!b].
    if (is_class_set_double_punctuator_char(c) && peek(1) == c) {
        return std::unexpected("invalid regular expression: invalid set operation");
    }
    if (is_class_set_syntax_character(c)) {
        return std::optional<char32_t>();
    }
    ++position_;
    return std::optional<char32_t>(c);
}

// Reads one operand: a nested class, a \q string list, a set escape, a range or a single
// character. The piece records its form so that class_contents can merge it into one bracket or
// use it in a set operation.
std::expected<ClassPiece, std::string> Translator::class_operand() {
    ClassPiece piece;
    if (peek() == '[') {
        ++position_;
        const bool negated = eat('^');
        auto nested = class_contents(negated);
        if (!nested) {
            return std::unexpected(nested.error());
        }
        piece.others.push_back(std::move(*nested));
        return piece;
    }
    if (peek() == '\\' && peek(1) == 'q') {
        position_ += 2;
        if (!eat('{')) {
            return std::unexpected("invalid regular expression: invalid escape");
        }
        std::u32string current;
        // \q{ab|c} yields the strings "ab" and "c"; with nothing between the separators an empty
        // string is recorded.
        while (true) {
            if (peek() == '}') {
                ++position_;
                piece.strings.push_back(current);
                break;
            }
            if (peek() == '|') {
                ++position_;
                piece.strings.push_back(current);
                current.clear();
                continue;
            }
            if (peek() == '\\') {
                ++position_;
                auto escaped = character_escape(true);
                if (!escaped) {
                    return std::unexpected(escaped.error());
                }
                current.push_back(*escaped);
                continue;
            }
            // Raw brackets, hyphens and slashes need a backslash here.
            if (peek() == eof || is_class_set_syntax_character(peek())) {
                return std::unexpected("invalid regular expression: invalid class string");
            }
            current.push_back(peek());
            ++position_;
        }
        return piece;
    }
    if (peek() == '\\') {
        const char32_t kind = peek(1);
        if (kind == 'd' || kind == 'D' || kind == 's' || kind == 'S' || kind == 'w' ||
            kind == 'W' || kind == 'p' || kind == 'P') {
            ++position_;
            auto escape = atom_escape(true);
            if (!escape) {
                return std::unexpected(escape.error());
            }
            // These come back already bracketed, and PCRE2 cannot nest one bracket expression in
            // another, so they are kept as separate alternatives.
            if (kind == 's' || kind == 'S') {
                piece.others.push_back(std::move(*escape));
            } else {
                piece.simple = std::move(*escape);
            }
            return piece;
        }
    }
    auto character = class_set_character();
    if (!character) {
        return std::unexpected(character.error());
    }
    if (!*character) {
        return std::unexpected("invalid regular expression: invalid character in class");
    }
    const char32_t first = **character;
    // A hyphen followed by another is the subtraction operator and is left for class_contents. In
    // [a-] the range has no end, which is an error.
    if (peek() == '-' && peek(1) != '-') {
        ++position_;
        auto last = class_set_character();
        if (!last) {
            return std::unexpected(last.error());
        }
        if (!*last) {
            return std::unexpected("invalid regular expression: invalid range in class");
        }
        if (**last < first) {
            return std::unexpected("invalid regular expression: range out of order in class");
        }
        // literal escapes hyphens, so the bare one here can only mean a range: +-. becomes
        // \x{2b}-\x{2e}.
        piece.simple = literal(first) + "-" + literal(**last);
        if (literal(first).empty() || literal(**last).empty()) {
            piece.simple.clear(); // ranges touching surrogates keep only what UTF-8 can hold
            piece.others.push_back(hex_escape(std::max<char32_t>(first, 0xE000)) + "-" +
                                   hex_escape(**last));
            piece.others.back() = "[" + piece.others.back() + "]";
        }
        return piece;
    }
    // Kept as a string so that piece_fragment and class_contents can gather lone characters into
    // one bracket.
    piece.strings.emplace_back(1, first);
    return piece;
}

// Turns a piece into alternatives. [\q{ab|abc}x] gives abc, then ab, then the bracket [x], joined
// as (?:abc|ab|[x]).
std::string Translator::piece_fragment(const ClassPiece& piece) {
    std::vector<std::string> alternatives;
    // Longer strings first, as ECMAScript tries them.
    std::vector<std::u32string> strings = piece.strings;
    std::stable_sort(strings.begin(), strings.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    std::string singles = piece.simple;
    for (const auto& s : strings) {
        if (s.size() == 1) {
            singles += literal(s[0]);
        } else {
            std::string sequence;
            for (const char32_t c : s) {
                // A surrogate cannot occur in the subject, so the whole sequence must fail, not
                // match without it.
                sequence += literal(c).empty() ? "(?!)" : literal(c);
            }
            alternatives.push_back(sequence);
        }
    }
    if (!singles.empty()) {
        alternatives.push_back("[" + singles + "]");
    }
    for (const auto& other : piece.others) {
        alternatives.push_back(other);
    }
    // A class with nothing to match, such as [], must become a pattern that fails; empty text
    // would match everywhere.
    if (alternatives.empty()) {
        return "(?!)";
    }
    if (alternatives.size() == 1) {
        return alternatives.front();
    }
    std::string joined;
    for (const auto& alternative : alternatives) {
        joined += (joined.empty() ? "" : "|") + alternative;
    }
    return "(?:" + joined + ")";
}

// Starts behind "[" and an optional "^" and consumes the closing "]". A union is merged into one
// piece; intersection and subtraction become lookaheads. One level may use only one of the three,
// so mixing them takes nested brackets.
Translator::Result Translator::class_contents(bool negated) {
    const DepthGuard guard(depth_);
    if (depth_ > max_nesting) {
        return error("nested too deeply");
    }
    std::vector<ClassPiece> operands;
    enum class Mode { unknown, union_of, intersection, subtraction } mode = Mode::unknown;
    while (peek() != ']') {
        if (peek() == eof) {
            return error("unterminated character class");
        }
        // An operator needs an operand to its left; one at the very start goes to class_operand,
        // which rejects it.
        if (!operands.empty() && peek() == '&' && peek(1) == '&') {
            if (mode == Mode::union_of || mode == Mode::subtraction || peek(2) == '&') {
                return error("invalid set operation");
            }
            mode = Mode::intersection;
            position_ += 2;
        } else if (!operands.empty() && peek() == '-' && peek(1) == '-') {
            if (mode == Mode::union_of || mode == Mode::intersection) {
                return error("invalid set operation");
            }
            mode = Mode::subtraction;
            position_ += 2;
        } else if (mode == Mode::intersection || mode == Mode::subtraction) {
            // An operator must stand between operands.
            if (operands.size() % 2 == 0) {
                return error("invalid set operation");
            }
        } else if (!operands.empty()) {
            mode = Mode::union_of;
        }
        auto operand = class_operand();
        if (!operand) {
            return std::unexpected(operand.error());
        }
        operands.push_back(std::move(*operand));
        if (mode == Mode::intersection || mode == Mode::subtraction) {
            // Operands of a set operation cannot simply follow each other: [a&&bc] is refused at
            // c.
            if (peek() != ']' &&
                !((peek() == '&' && peek(1) == '&') || (peek() == '-' && peek(1) == '-'))) {
                return error("invalid set operation");
            }
        }
    }
    ++position_; // "]"
    std::string fragment;
    bool may_contain_strings = false;
    if (mode == Mode::intersection || mode == Mode::subtraction) {
        if (operands.size() < 2) {
            return error("invalid set operation");
        }
        std::string checks;
        for (std::size_t i = 1; i < operands.size(); ++i) {
            // Operands after the first are only tested at the current position; the first then
            // consumes. [\w--\d] becomes (?:(?![\d])[\w]).
            checks +=
                (mode == Mode::intersection ? "(?=" : "(?!") + piece_fragment(operands[i]) + ")";
        }
        fragment = "(?:" + checks + piece_fragment(operands[0]) + ")";
        may_contain_strings = operands[0].may_contain_strings();
    } else {
        ClassPiece merged;
        for (auto& operand : operands) {
            merged.simple += operand.simple;
            merged.others.insert(merged.others.end(), operand.others.begin(), operand.others.end());
            merged.strings.insert(merged.strings.end(), operand.strings.begin(),
                                  operand.strings.end());
        }
        may_contain_strings = merged.may_contain_strings();
        // A simple negation stays a plain bracket: [^a\d] becomes [^\da]. Every string here has
        // exactly one code point, so s[0] exists.
        if (negated && merged.others.empty() && !may_contain_strings) {
            std::string singles = merged.simple;
            for (const auto& s : merged.strings) {
                singles += literal(s[0]);
            }
            // [^] excludes nothing and matches any code point, whereas PCRE2 would read the ']' in
            // it as a member.
            return singles.empty() ? std::string(any_code_point) : "[^" + singles + "]";
        }
        fragment = piece_fragment(merged);
    }
    if (negated) {
        // A complement is taken over single code points, so longer or empty strings have no place
        // in it.
        if (may_contain_strings) {
            return error("negated character class may contain strings");
        }
        // What cannot go inside [^...] is excluded by a lookahead, and then one code point is
        // consumed; [^\s] takes this way.
        return "(?:(?!" + fragment + ")" + std::string(any_code_point) + ")";
    }
    return fragment;
}

} // namespace

std::expected<std::string, std::string> translate_ecmascript_regex(std::string_view pattern) {
    // Works on code points, not bytes, so that a non-ASCII character is one atom for a quantifier.
    // Each call gets its own Translator.
    Translator translator(utf8_to_code_points(pattern));
    return translator.run();
}

} // namespace zorvia::web
