// Reading and writing JSON text, ours next to nlohmann's own, for the shapes bridge calls take:
// a small call, one 1 MB string of ASCII or of mixed non-ASCII text, and a 100 KB array of
// numbers and small objects.
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/json_parse.hpp"
#include "core/json_write.hpp"

namespace {

using nlohmann::json;

// Compares two JSON implementations on the same four texts, for parsing and for writing. The texts
// are built once and handed out by index. The parse benchmarks read a text inside the loop, while
// the write benchmarks parse it once beforehand and time only the serialising. All four report
// bytes of JSON text per second, so the two figures of a pair can be set side by side.
std::string small_call() {
    return R"({"cmd":"plugin:store|get","args":{"rid":123456,"key":"school_key"}})";
}

// Appends whole pieces, so a multi-byte character is never cut and the result can pass the asked
// size by less than one piece. The 45-byte sentence below repeats 23,302 times for 1,048,590
// bytes. The piece must not be empty, or the loop would not end.
std::string repeated_up_to(std::string_view piece, std::size_t size) {
    std::string text;
    text.reserve(size + piece.size());
    while (text.size() < size) {
        text += piece;
    }
    return text;
}

// Nothing in the sentence needs escaping, so this shape is one long plain run.
std::string ascii_string_call() {
    const json value = {
        {"cmd", "plugin:store|set"},
        {"args",
         {{"value", repeated_up_to("The quick brown fox jumps over the lazy dog. ", 1 << 20)}}}};
    return value.dump();
}

// The literal is split after \x9F because a hex escape takes in every hex digit that follows, and
// the next letter, e, is one. By default dump() leaves UTF-8 as it is, so only the quotes and the
// newline gain a backslash.
std::string mixed_string_call() {
    // Latin with accents, Cyrillic, CJK, an emoji, and a quote and newline to escape.
    const json value = {
        {"cmd", "plugin:store|set"},
        {"args",
         {{"value", repeated_up_to("Gr\xC3\xBC\xC3\x9F"
                                   "e \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "
                                   "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C "
                                   "\xF0\x9F\x98\x80 caf\xC3\xA9 \"q\"\n",
                                   1 << 20)}}}};
    return value.dump();
}

std::string mixed_array() {
    json items = json::array();
    // Serialises the whole array again each round to test its length, which is affordable because
    // text_of builds it only once. Round 2, for example, adds 15838, -2, 0.6 and an object with id
    // 2.
    for (int i = 0; items.dump().size() < 100'000; ++i) {
        items.push_back(i * 7919);
        items.push_back(-i);
        items.push_back(i * 0.25 + 0.1);
        // The outer braces become an object because each entry is a pair that starts with a
        // string; the three tags are plain values and become an array.
        items.push_back({{"id", i},
                         {"name", "item " + std::to_string(i)},
                         {"score", i / 3.0},
                         {"ok", i % 2 == 0},
                         {"tags", {"a", "b", nullptr}}});
    }
    return items.dump();
}

// The first call builds all four texts, even if a filter selects one shape. The shape must be 0 to
// 3, in the order of this list.
const std::string& text_of(int shape) {
    static const std::string texts[] = {small_call(), ascii_string_call(), mixed_string_call(),
                                        mixed_array()};
    return texts[shape];
}

void parse_ours(benchmark::State& state, int shape) {
    const std::string& text = text_of(shape);
    for (auto _ : state) {
        auto value = zorvia::core::parse_json(text);
        if (!value) {
            state.SkipWithError(value.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// json::parse throws on bad input instead of returning an error, so there is no result to test in
// the loop.
void parse_nlohmann(benchmark::State& state, int shape) {
    const std::string& text = text_of(shape);
    for (auto _ : state) {
        auto value = json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void write_ours(benchmark::State& state, int shape) {
    // Both writers get a value parsed by nlohmann, so they serialise the same thing.
    const json value = json::parse(text_of(shape));
    std::size_t size = 0;
    for (auto _ : state) {
        std::string text = zorvia::core::write_json(value);
        // The value does not change, so the last length stands for all iterations in the byte
        // count below.
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void write_nlohmann(benchmark::State& state, int shape) {
    const json value = json::parse(text_of(shape));
    std::size_t size = 0;
    for (auto _ : state) {
        // Here -1 means compact output, false keeps non-ASCII text as UTF-8, and the replace
        // handler substitutes invalid UTF-8 instead of throwing.
        std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The values are the positions in text_of's list and must keep its order. The enum is unscoped so
// that its names convert to the int parameter.
enum Shape { small = 0, ascii_1mb = 1, mixed_1mb = 2, array_100kb = 3 };

BENCHMARK_CAPTURE(parse_ours, small_call, small);
BENCHMARK_CAPTURE(parse_nlohmann, small_call, small);
BENCHMARK_CAPTURE(write_ours, small_call, small);
BENCHMARK_CAPTURE(write_nlohmann, small_call, small);
// The unit changes only how the time is printed, which keeps figures for the larger shapes
// readable.
BENCHMARK_CAPTURE(parse_ours, ascii_string_1mb, ascii_1mb)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(parse_nlohmann, ascii_string_1mb, ascii_1mb)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(write_ours, ascii_string_1mb, ascii_1mb)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(write_nlohmann, ascii_string_1mb, ascii_1mb)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(parse_ours, mixed_string_1mb, mixed_1mb)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(parse_nlohmann, mixed_string_1mb, mixed_1mb)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(write_ours, mixed_string_1mb, mixed_1mb)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(write_nlohmann, mixed_string_1mb, mixed_1mb)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(parse_ours, mixed_array_100kb, array_100kb)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(parse_nlohmann, mixed_array_100kb, array_100kb)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(write_ours, mixed_array_100kb, array_100kb)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(write_nlohmann, mixed_array_100kb, array_100kb)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
