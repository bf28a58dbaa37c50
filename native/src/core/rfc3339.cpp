/*
 * Parses an RFC 3339 date-time into its fields and writes such fields back as text. parse moves a
 * Reader once through the text and returns at the first part that fails. Checks that need several
 * fields wait until those are read: the day against its month, and a second of 60 against the UTC
 * time, which needs the offset. to_string does not check the fields again.
 */
#include "core/rfc3339.hpp"

#include <array>
#include <cstdio>
#include <optional>

namespace zorvia::core {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    // The month must be 1 to 12, as at() throws for an index outside the table; parse checks the
    // range before it calls this.
    constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days.at(static_cast<std::size_t>(month - 1));
}

// Reads the text from left to right; each step names the part it expects when it fails.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Reads exactly `count` digits, or fails and leaves the position where it was.
    std::optional<int> digits(std::size_t count) {
        // at_ never passes the end, so this subtraction cannot wrap around.
        if (text_.size() - at_ < count) {
            return std::nullopt;
        }
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[at_ + i];
            if (!is_digit(c)) {
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
        }
        at_ += count;
        return value;
    }

    bool take(char expected) { return take_any(std::string_view(&expected, 1)); }

    bool take_any(std::string_view choices) {
        if (at_ < text_.size() && choices.find(text_[at_]) != std::string_view::npos) {
            ++at_;
            return true;
        }
        return false;
    }

    std::optional<char> peek() const {
        return at_ < text_.size() ? std::optional(text_[at_]) : std::nullopt;
    }

    bool at_end() const { return at_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

std::string missing(std::string_view part) {
    return "the '" + std::string(part) + "' component could not be parsed";
}

std::string out_of_range(std::string_view part) {
    return "the '" + std::string(part) + "' component is out of range";
}

// A leap second can only end a month, at 23:59:60 in UTC.
bool is_possible_leap_second(const Rfc3339Time& time) {
    // Converts the local time to minutes of the UTC day. 2017-01-01T00:59:60+01:00 gives 59 - 60 =
    // -1, which becomes 1439 (23:59) on 2016-12-31, so the leap second is possible.
    int minutes = time.hour * 60 + time.minute - time.offset_minutes;
    int day = time.day;
    int month = time.month;
    int year = time.year;
    // Parsed offsets stay below 24 hours, so the UTC day is at most one day away in either
    // direction.
    if (minutes < 0) {
        minutes += 24 * 60;
        if (--day == 0) {
            if (--month == 0) {
                month = 12;
                --year;
            }
            day = days_in_month(year, month);
        }
    } else if (minutes >= 24 * 60) {
        minutes -= 24 * 60;
        // No roll-over into the next month is needed: a day past the month's end fails the
        // comparison below, and the first of the next month would fail it too.
        ++day;
    }
    return minutes == 23 * 60 + 59 && day == days_in_month(year, month);
}

} // namespace

std::expected<Rfc3339Time, std::string> Rfc3339Time::parse(std::string_view text) {
    Reader reader(text);
    Rfc3339Time time;
    // Reads one fixed-width part, checks its range and takes the separator behind it. The result
    // is the error text, so an empty optional means success.
    const auto field = [&](int& into, std::string_view part, int low, int high,
                           std::optional<char> then) -> std::optional<std::string> {
        const auto value = reader.digits(part == "year" ? 4 : 2);
        if (!value) {
            return missing(part);
        }
        if (*value < low || *value > high) {
            return out_of_range(part);
        }
        into = *value;
        if (then && !reader.take(*then)) {
            return "a separator after the '" + std::string(part) + "' component is missing";
        }
        return std::nullopt;
    };
    if (auto failed = field(time.year, "year", 0, 9999, '-')) {
        return std::unexpected(*failed);
    }
    if (auto failed = field(time.month, "month", 1, 12, '-')) {
        return std::unexpected(*failed);
    }
    if (auto failed = field(time.day, "day", 1, 31, std::nullopt)) {
        return std::unexpected(*failed);
    }
    // The range above lets 31 through for every month. This refuses 2021-02-29 but accepts
    // 2020-02-29.
    if (time.day > days_in_month(time.year, time.month)) {
        return std::unexpected(out_of_range("day"));
    }
    if (!reader.take_any("Tt")) {
        return std::unexpected("the date and the time must be separated by 'T'");
    }
    if (auto failed = field(time.hour, "hour", 0, 23, ':')) {
        return std::unexpected(*failed);
    }
    if (auto failed = field(time.minute, "minute", 0, 59, ':')) {
        return std::unexpected(*failed);
    }
    // 60 passes for now; whether it can be a leap second is decided at the end, once the offset is
    // known.
    if (auto failed = field(time.second, "second", 0, 60, std::nullopt)) {
        return std::unexpected(*failed);
    }
    if (reader.take('.')) {
        std::size_t digits = 0;
        while (const auto next = reader.peek()) {
            if (!is_digit(*next)) {
                break;
            }
            const auto digit = reader.digits(1);
            // Later digits are still consumed but not added, which also keeps the value below
            // 1,000,000,000 and within 32 bits.
            if (digits < 9) {
                time.nanosecond = time.nanosecond * 10 + static_cast<std::uint32_t>(*digit);
            }
            ++digits;
        }
        if (digits == 0) {
            return std::unexpected(missing("fraction of a second"));
        }
        // Scales a short fraction up to nanoseconds: ".5" is 5 after one digit, and eight
        // multiplications make it 500,000,000.
        for (; digits < 9; ++digits) {
            time.nanosecond *= 10;
        }
    }
    if (!reader.take_any("Zz")) {
        // The sign is looked at before take_any consumes it; when take_any succeeds, `sign` is
        // known to hold a character.
        const auto sign = reader.peek();
        if (!reader.take_any("+-")) {
            return std::unexpected(missing("offset"));
        }
        int hours = 0;
        int minutes = 0;
        if (auto failed = field(hours, "offset hour", 0, 23, ':')) {
            return std::unexpected(*failed);
        }
        if (auto failed = field(minutes, "offset minute", 0, 59, std::nullopt)) {
            return std::unexpected(*failed);
        }
        // The sign covers hours and minutes alike: "-05:30" is -330. "-00:00" becomes 0, which
        // to_string writes as "Z".
        time.offset_minutes = (*sign == '-' ? -1 : 1) * (hours * 60 + minutes);
    }
    if (!reader.at_end()) {
        return std::unexpected("there is text after the offset");
    }
    if (time.second == 60 && !is_possible_leap_second(time)) {
        return std::unexpected(out_of_range("second"));
    }
    return time;
}

std::string Rfc3339Time::to_string() const {
    std::array<char, 64> buffer{};
    int length = std::snprintf(buffer.data(), buffer.size(), "%04d-%02d-%02dT%02d:%02d:%02d", year,
                               month, day, hour, minute, second);
    std::string text(buffer.data(), static_cast<std::size_t>(length));
    if (nanosecond != 0) {
        std::snprintf(buffer.data(), buffer.size(), "%09u", static_cast<unsigned>(nanosecond));
        std::string fraction(buffer.data(), 9);
        // The zero padding keeps the place value: 50,000,000 is "050000000" and is cut to "05". As
        // the value is not zero, a digit to stop at is always found.
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    if (offset_minutes == 0) {
        return text + "Z";
    }
    // Division and remainder of a negative number are negative too, -330 giving -5 and -30, so the
    // sign is written apart from the digits.
    const int magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    length = std::snprintf(buffer.data(), buffer.size(), "%c%02d:%02d",
                           offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text + std::string(buffer.data(), static_cast<std::size_t>(length));
}

} // namespace zorvia::core
