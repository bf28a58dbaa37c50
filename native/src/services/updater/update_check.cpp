/*
 * Walks a list of release endpoints with one request in flight at a time, each answer either
 * ending the check or starting the next request. A failed transfer, a status outside 200 to 299 or
 * JSON that is no manifest moves on to the next endpoint; an endpoint that is no URL, a 204, text
 * that is not JSON or a readable manifest ends the check. Answers pass through `continue_on`
 * before they touch the run, and since requests follow one another, its state needs no lock.
 */
#include "services/updater/update_check.hpp"

#include <memory>
#include <utility>

#include "core/json_parse.hpp"
#include "services/updater/endpoint_markers.hpp"
#include "services/updater/request_arguments.hpp"
#include "services/updater/version_decision.hpp"
#include "web/url.hpp"

namespace zorvia::services::updater {
namespace {

// One check on its way through the endpoints; it keeps itself alive across the requests.
class CheckRun : public std::enable_shared_from_this<CheckRun> {
public:
    CheckRun(const CheckSetup& setup, CheckOptions options, HttpEngine& engine,
             Continuation continue_on, std::function<void(CheckOutcome)> done)
        : setup_(setup), options_(std::move(options)), engine_(engine),
          continue_on_(std::move(continue_on)), done_(std::move(done)) {
        feed_headers_ = options_.headers;
        if (!has_header(feed_headers_, "accept")) {
            feed_headers_.emplace_back("Accept", "application/json");
        }
    }

    void ask_next() {
        if (next_ == setup_.endpoints.size()) {
            after_endpoints();
            return;
        }
        // Counted up before the request starts, so that the answer's call of ask_next moves on
        // instead of asking the same endpoint again.
        const std::string& endpoint = setup_.endpoints[next_++];
        // A target named in the options replaces the build's os here; arch and installer stay the
        // build's own.
        const MarkerValues values{setup_.current_version,
                                  options_.target.value_or(setup_.target.os), setup_.target.arch,
                                  setup_.target.installer};
        const std::string substituted = substitute_markers(endpoint, values);
        auto url = web::Url::parse(substituted);
        if (!url) {
            finish(std::unexpected(url.error()));
            return;
        }
        engine_.start({.url = url->href(),
                       .headers = feed_headers_,
                       .timeout = options_.timeout,
                       .proxy = options_.proxy,
                       .user_agent = setup_.user_agent},
                      {.on_head = {},
                       .on_body = {},
                       .on_done = [self = shared_from_this()](
                                      std::expected<HttpResponse, std::string> answer) {
                           self->continue_on_([self, answer = std::move(answer)]() mutable {
                               self->on_answer(std::move(answer));
                           });
                       }});
    }

private:
    void on_answer(std::expected<HttpResponse, std::string> answer) {
        if (!answer) {
            last_error_ = std::move(answer.error());
            ask_next();
            return;
        }
        const long status = answer->head.status;
        if (status < 200 || status > 299) {
            ask_next();
            return;
        }
        // Tested before the body is parsed, since a 204 carries none and would fail as JSON.
        if (status == 204) {
            finish(std::nullopt);
            return;
        }
        // The text goes as soon as it is parsed: a large manifest is held once, not twice.
        auto value = core::parse_ordered_json(std::exchange(answer->body, {}));
        if (!value) {
            finish(std::unexpected("error decoding response body"));
            return;
        }
        auto manifest = read_update_manifest(*value);
        if (!manifest) {
            last_error_ = std::move(manifest.error());
            ask_next();
            return;
        }
        last_error_.reset();
        decide(std::move(*value), std::move(*manifest));
    }

    void after_endpoints() {
        finish(std::unexpected(
            last_error_.value_or("Could not fetch a valid release JSON from the remote")));
    }

    // The package is chosen whether or not the release is newer, so a manifest without one for
    // this machine fails either way.
    void decide(nlohmann::ordered_json raw, UpdateManifest manifest) {
        auto entry = choose_platform(manifest, options_.target, setup_.target);
        if (!entry) {
            finish(std::unexpected(entry.error()));
            return;
        }
        if (!is_update(setup_.current_version, manifest.version, options_.allow_downgrades)) {
            finish(std::nullopt);
            return;
        }
        finish(FoundUpdate{std::move(raw), std::move(manifest), std::move(*entry)});
    }

    void finish(CheckOutcome outcome) {
        // Taken out of the member before the call, so that the callback and what it captured are
        // released when this returns, not when the last holder of the run lets go.
        if (auto done = std::move(done_)) {
            done(std::move(outcome));
        }
    }

    // Held by reference, as is the engine: both must outlive the run, which lasts until its final
    // answer is handled.
    const CheckSetup& setup_;
    CheckOptions options_;
    HttpEngine& engine_;
    Continuation continue_on_;
    std::function<void(CheckOutcome)> done_;
    HeaderList feed_headers_;
    std::size_t next_ = 0;
    // Kept across endpoints and left alone by a bad status: when the first endpoint cannot be
    // reached and the second answers 404, the first one's text is reported. When both answer 404
    // it is empty and the fixed text goes out.
    std::optional<std::string> last_error_;
};

} // namespace

void run_update_check(const CheckSetup& setup, CheckOptions options, HttpEngine& engine,
                      Continuation continue_on, std::function<void(CheckOutcome)> done) {
    if (setup.endpoints.empty()) {
        continue_on([done = std::move(done)] {
            done(std::unexpected("Updater does not have any endpoints set."));
        });
        return;
    }
    auto run = std::make_shared<CheckRun>(setup, std::move(options), engine, std::move(continue_on),
                                          std::move(done));
    run->ask_next();
}

} // namespace zorvia::services::updater
