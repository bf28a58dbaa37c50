#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zorvia::core {

// An RFC 3339 date-time as it was written: local fields, the fraction of a second and the
// writer's own offset from UTC are all kept, so it can be written back the way it came.
struct Rfc3339Time {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0; // 60 only for a leap second (23:59:60 UTC on the last day of a month)
    std::uint32_t nanosecond = 0;
    int offset_minutes = 0; // east of UTC

    // "2020-06-22T19:25:57Z", "2020-06-22t19:25:57.5+02:00" and the like; "T" or "t" between
    // date and time, "Z", "z" or a signed hh:mm offset. Digits of the fraction past the
    // ninth are dropped. Refusals say which part is wrong.
    static std::expected<Rfc3339Time, std::string> parse(std::string_view text);

    // Date, "T", hh:mm:ss, the fraction without trailing zeros when there is one, then "Z" for a
    // zero offset or the signed offset as hh:mm.
    std::string to_string() const;

    bool operator==(const Rfc3339Time&) const = default;
};

} // namespace zorvia::core
