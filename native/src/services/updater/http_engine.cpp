/*
 * Moves each request from the caller's thread to a single network thread and drives it there hop
 * by hop. `start` queues a Transfer and wakes the loop in `run`, which swaps the queue out, opens
 * a hop for each arrival, lets libcurl work and collects finished hops. `hop_done` then ends the
 * request or sends it back through `begin_hop` for a redirect. The mutex guards just the queue and
 * the stop flag; the transfers in `active` belong to the network thread, which calls their
 * handlers without holding the lock.
 */
#include "services/updater/http_engine.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "services/updater/curl_api.hpp"
#include "services/updater/redirect_rules.hpp"
#include "services/updater/response_head.hpp"
#include "web/url.hpp"

namespace zorvia::services::updater {
namespace {

using Clock = std::chrono::steady_clock;

// Only reached once an engine found the library loaded; an engine without it makes no transfers.
const CurlApi& libcurl() {
    return **curl_api();
}

constexpr std::uint64_t max_reserved_body = 256U << 20U;
constexpr long receive_buffer_size = 256L << 10L;

struct EasyCleanup {
    void operator()(CURL* easy) const { libcurl().easy_cleanup(easy); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { libcurl().slist_free_all(list); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const { libcurl().multi_cleanup(multi); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;
using List = std::unique_ptr<curl_slist, ListCleanup>;
using Multi = std::unique_ptr<CURLM, MultiCleanup>;

std::string for_url(std::string_view failure, const std::string& url) {
    return std::string(failure) + " for url (" + url + ")";
}

// One request across its redirects; each hop is a fresh easy handle.
struct Transfer {
    Transfer(HttpRequest request_, HttpEngine::Handlers handlers_, web::Url url_)
        : request(std::move(request_)), handlers(std::move(handlers_)), url(std::move(url_)) {
        // The deadline is set once, when the transfer is created, so time spent in the queue and
        // on earlier hops counts against it.
        if (request.timeout) {
            deadline = Clock::now() + *request.timeout;
        }
    }

    HttpRequest request;
    HttpEngine::Handlers handlers;
    web::Url url;
    int redirects = 0;
    std::optional<Clock::time_point> deadline;

    Easy easy;
    List header_list;
    std::array<char, CURL_ERROR_SIZE> error{};
    ResponseHeadReader reader; // its location() is set when this hop is a redirect
    bool head_complete = false;
    std::string body;

    // Called by libcurl for every header line of every response of the hop.
    void on_header_line(std::string_view line) {
        const ResponseHeadReader::Step step = reader.read_line(line);
        if (step == ResponseHeadReader::Step::more || step == ResponseHeadReader::Step::interim) {
            return;
        }
        HttpResponseHead& head = reader.head();
        head.url = url.href();
        if (step == ResponseHeadReader::Step::redirect) {
            return;
        }
        head_complete = true;
        if (!handlers.on_body && head.content_length) {
            // One allocation for a body of announced size; a size past any sane feed is not
            // trusted with memory up front.
            body.reserve(std::min<std::uint64_t>(*head.content_length, max_reserved_body));
        }
        if (handlers.on_head) {
            handlers.on_head(head);
        }
    }

    void on_body_piece(std::string_view piece) {
        if (reader.location() || !head_complete) {
            return; // a redirect's body
        }
        if (handlers.on_body) {
            handlers.on_body(piece);
        } else {
            body.append(piece);
        }
    }

    void finish(std::expected<HttpResponse, std::string> outcome) {
        if (auto done = std::move(handlers.on_done)) {
            done(std::move(outcome));
        }
    }
};

// libcurl takes a return value other than the number of bytes it delivered as an error and aborts
// the transfer, hence the full count.
std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* transfer) {
    static_cast<Transfer*>(transfer)->on_header_line(std::string_view(data, size * count));
    return size * count;
}

std::size_t body_callback(char* data, std::size_t size, std::size_t count, void* transfer) {
    try {
        static_cast<Transfer*>(transfer)->on_body_piece(std::string_view(data, size * count));
    } catch (const std::bad_alloc&) {
        return 0; // ends the transfer with a body error instead of unwinding through libcurl
    }
    return size * count;
}

// The headers as libcurl takes them; null when memory ran out.
List header_lines(const HeaderList& headers) {
    curl_slist* lines = nullptr;
    for (const auto& [name, value] : headers) {
        // "Name;" is libcurl's way to send a header with an empty value.
        std::string line = name;
        line += value.empty() ? ";" : ": ";
        line += value;
        // slist_append copies the text, so `line` may die with this pass; on failure it leaves the
        // old list intact, which must then be freed here.
        curl_slist* longer = libcurl().slist_append(lines, line.c_str());
        if (longer == nullptr) {
            libcurl().slist_free_all(lines);
            return nullptr;
        }
        lines = longer;
    }
    return List(lines);
}

} // namespace

struct HttpEngine::Impl {
    // The thread starts in the body, after every member is constructed, because `run` uses the
    // mutex, the queue and the multi handle from its first round.
    explicit Impl(EnvironmentLookup lookup) : environment(std::move(lookup)), loaded(curl_api()) {
        if (loaded) {
            multi.reset(libcurl().multi_init());
            thread = std::thread([this] { run(); });
        }
    }

    // Joins the network thread, so the engine must not be destroyed from one of its own handlers.
    // The wakeup cuts short a poll that could otherwise sleep for up to a second before the stop
    // flag is seen.
    ~Impl() {
        if (!thread.joinable()) {
            return;
        }
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        libcurl().multi_wakeup(multi.get());
        thread.join();
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void add(std::unique_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex);
            pending.push_back(std::move(transfer));
        }
        libcurl().multi_wakeup(multi.get());
    }

    void run() {
        while (true) {
            std::vector<std::unique_ptr<Transfer>> arrived;
            {
                // The lock covers just the stop check and the swap. Handlers called later in the
                // round may therefore call `start`, which takes the same mutex, without a
                // deadlock.
                std::lock_guard lock(mutex);
                if (stopping) {
                    break;
                }
                arrived.swap(pending);
            }
            for (auto& transfer : arrived) {
                begin_hop(std::move(transfer));
            }
            int running = 0;
            libcurl().multi_perform(multi.get(), &running);
            int left = 0;
            while (CURLMsg* message = libcurl().multi_info_read(multi.get(), &left)) {
                // Removing the handle in `hop_done` invalidates the message, so the handle and
                // result are passed by value and the message is not used afterwards.
                if (message->msg == CURLMSG_DONE) {
                    hop_done(message->easy_handle, message->data.result);
                }
            }
            libcurl().multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        }
        shut_down();
    }

    // Starts the transfer's current hop, or ends the transfer when it cannot.
    void begin_hop(std::unique_ptr<Transfer> transfer) {
        Transfer& t = *transfer;
        const std::string url = t.url.href();
        // Zero means no time limit to libcurl, so it is passed only when there is no deadline;
        // with one, less than a whole millisecond left already counts as expired. With a 30,000 ms
        // timeout and 12,000 ms spent, the next hop gets 18,000 ms.
        long remaining_ms = 0;
        if (t.deadline) {
            remaining_ms = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(*t.deadline - Clock::now())
                    .count());
            if (remaining_ms <= 0) {
                t.finish(std::unexpected(for_url("error sending request", url)));
                return;
            }
        }
        // Replacing the easy handle first cleans up the previous hop's handle before the header
        // list it pointed to is freed.
        t.easy.reset(libcurl().easy_init());
        t.header_list = header_lines(t.request.headers);
        if (!t.easy || (!t.header_list && !t.request.headers.empty())) {
            t.finish(std::unexpected(for_url("builder error", url)));
            return;
        }
        const ProxyChoice proxy = choose_proxy(t.url.protocol() == "https:" ? "https" : "http",
                                               t.request.proxy, environment);
        CURL* easy = t.easy.get();
        t.error.fill('\0');
        // What the last hop left behind must go: a kept location would make the coming answer look
        // like another redirect, and its body would be dropped.
        t.reader.reset();
        t.head_complete = false;
        t.body.clear();
        libcurl().easy_setopt(easy, CURLOPT_URL, url.c_str());
        libcurl().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        libcurl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        libcurl().easy_setopt(easy, CURLOPT_USERAGENT, t.request.user_agent.c_str());
        // libcurl copies string options but keeps only the pointer to this list, as it does for
        // the error buffer below, so the transfer owns both for as long as the hop runs.
        libcurl().easy_setopt(easy, CURLOPT_HTTPHEADER, t.header_list.get());
        // Redirects stay with `hop_done`, which counts them, checks the target and decides which
        // headers may travel on.
        libcurl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        libcurl().easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        libcurl().easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        libcurl().easy_setopt(easy, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
        libcurl().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        libcurl().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // libcurl looks at proxy environment variables itself when these options are unset, so
        // both are set on each hop and `choose_proxy` alone decides.
        libcurl().easy_setopt(easy, CURLOPT_PROXY, proxy.proxy.c_str());
        libcurl().easy_setopt(easy, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
        // Keeps a proxy's reply to CONNECT away from the header callback, so the reader sees just
        // the server's own headers.
        libcurl().easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        libcurl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        libcurl().easy_setopt(easy, CURLOPT_TIMEOUT_MS, remaining_ms);
        libcurl().easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error.data());
        libcurl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, header_callback);
        libcurl().easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        libcurl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, body_callback);
        libcurl().easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        // Larger pieces than libcurl's 16 KiB default: a package arrives in far fewer calls,
        // and a page gets far fewer progress messages.
        libcurl().easy_setopt(easy, CURLOPT_BUFFERSIZE, receive_buffer_size);
        if (libcurl().multi_add_handle(multi.get(), easy) != CURLM_OK) {
            t.finish(std::unexpected(for_url("builder error", url)));
            return;
        }
        // The callbacks hold the address of `t`; moving the unique_ptr into the map leaves the
        // object itself where it is.
        active.emplace(easy, std::move(transfer));
    }

    void hop_done(CURL* easy, CURLcode result) {
        const auto found = active.find(easy);
        if (found == active.end()) {
            return;
        }
        std::unique_ptr<Transfer> transfer = std::move(found->second);
        active.erase(found);
        libcurl().multi_remove_handle(multi.get(), easy);
        Transfer& t = *transfer;
        const std::string url = t.url.href();
        if (result != CURLE_OK) {
            t.finish(std::unexpected(for_url(t.head_complete ? "request or response body error"
                                                             : "error sending request",
                                             url)));
            return;
        }
        if (!t.reader.location()) {
            t.finish(HttpResponse{std::move(t.reader.head()), std::move(t.body)});
            return;
        }
        auto next = redirect_target(t.url, *t.reader.location());
        // The count is compared before it grows: with a limit of ten, the tenth redirect raises it
        // from 9 to 10 and the eleventh fails.
        if (!next || t.redirects >= max_redirects) {
            t.finish(std::unexpected(for_url("error following redirect", url)));
            return;
        }
        ++t.redirects;
        // Compared before `t.url` is replaced. The headers are taken out of the request itself, so
        // a later redirect back to the first host goes without them too.
        if (changes_host_or_port(t.url, *next)) {
            t.request.headers = without_credentials(std::move(t.request.headers));
        }
        t.url = std::move(*next);
        begin_hop(std::move(transfer));
    }

    // Requests still running are dropped: their handlers go without being called, so nothing
    // reaches executors that may be stopping with the program.
    void shut_down() {
        // libcurl wants a handle removed from the multi handle before it is cleaned up, which
        // clearing `active` does.
        for (auto& [easy, transfer] : active) {
            libcurl().multi_remove_handle(multi.get(), easy);
        }
        active.clear();
        std::lock_guard lock(mutex);
        pending.clear();
    }

    EnvironmentLookup environment;
    std::expected<const CurlApi*, std::string> loaded;
    Multi multi;
    std::mutex mutex;
    bool stopping = false;
    std::vector<std::unique_ptr<Transfer>> pending;
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active; // network thread only
    std::thread thread;
};

HttpEngine::HttpEngine(EnvironmentLookup environment)
    : impl_(std::make_unique<Impl>(std::move(environment))) {}

HttpEngine::~HttpEngine() = default;

// A bad address or an unloaded library is reported through `on_done` on the calling thread, before
// this returns; later outcomes come from the network thread.
void HttpEngine::start(HttpRequest request, Handlers handlers) {
    auto url = web::Url::parse(request.url);
    if (!url) {
        if (handlers.on_done) {
            handlers.on_done(std::unexpected(url.error()));
        }
        return;
    }
    if (!impl_->loaded) {
        if (handlers.on_done) {
            handlers.on_done(std::unexpected(
                for_url("error sending request: " + impl_->loaded.error(), url->href())));
        }
        return;
    }
    auto transfer =
        std::make_unique<Transfer>(std::move(request), std::move(handlers), std::move(*url));
    impl_->add(std::move(transfer));
}

} // namespace zorvia::services::updater
