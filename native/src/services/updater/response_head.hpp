#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/updater/http_exchange.hpp"

namespace zorvia::services::updater {

// Reads the head of one hop's answers from its lines as the HTTP library hands them over, each
// with its line end: a status line starts an answer, header lines follow, and an empty line ends
// the head. Interim answers (1xx) are passed over; a redirect keeps its Location.
class ResponseHeadReader {
public:
    enum class Step {
        more,     // the head goes on
        interim,  // a 1xx answer ended; the real one follows
        redirect, // a redirect with a Location ended; location() has it
        complete, // the final answer's head ended; head() has it
    };

    Step read_line(std::string_view line);

    // What the current answer said so far; complete after Step::complete. Its url is the
    // caller's to fill in.
    [[nodiscard]] HttpResponseHead& head() { return head_; }
    [[nodiscard]] const HttpResponseHead& head() const { return head_; }
    [[nodiscard]] const std::optional<std::string>& location() const { return location_; }

    // Forgets everything, for a new hop.
    void reset();

private:
    long status_ = 0;
    HttpResponseHead head_;
    std::optional<std::string> location_;
};

// The three-digit code of a status line such as "HTTP/1.1 200 OK" or "HTTP/2 404", read as
// leniently as the HTTP library reads it; 0 when the line has none.
long status_line_code(std::string_view line);

} // namespace zorvia::services::updater
