#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace zorvia::services::updater {

// Decompresses gzip data held in memory, block by block, checking each member's length and
// checksum at its end. libarchive's own gzip reader skips that check, so a damaged package
// would unpack without complaint.
class GzipStream {
public:
    explicit GzipStream(std::string_view compressed);

    // The next decompressed bytes, valid until the next call; empty once the gzip data ends.
    // The error is the decompressor's message.
    std::expected<std::span<const char>, std::string> next_block();
    // Reads what is left of the gzip data, so that its checksum is checked even when the reader
    // stopped early (at the tar end marker).
    std::expected<void, std::string> finish();

private:
    struct InflateEnd {
        void operator()(z_stream* stream) const;
    };
    bool feed_input();
    bool start_next_member();

    std::string_view compressed_;
    std::size_t fed_ = 0;
    std::unique_ptr<z_stream, InflateEnd> stream_;
    std::vector<char> output_;
    bool ended_ = false;
};

} // namespace zorvia::services::updater
