#include "services/updater/gzip_stream.hpp"

#include <algorithm>

namespace zorvia::services::updater {
namespace {

// The input is handed to the decompressor in slices of this size, as a file would be read.
constexpr std::size_t input_slice = 32UZ * 1024;
constexpr std::size_t output_block = 256UZ * 1024;
// zlib's window bits plus 16: gzip wrapping only, with its checksum and length checked.
constexpr int gzip_window_bits = MAX_WBITS + 16;

std::string decompressor_failure(const z_stream& stream, int result) {
    if (result == Z_MEM_ERROR) {
        return "not enough memory to decompress the update package";
    }
    return std::string("invalid gzip data: ") +
           (stream.msg != nullptr ? stream.msg : "corrupt deflate stream");
}

} // namespace

void GzipStream::InflateEnd::operator()(z_stream* stream) const {
    inflateEnd(stream);
    delete stream;
}

GzipStream::GzipStream(std::string_view compressed)
    : compressed_(compressed), stream_(new z_stream{}), output_(output_block) {
    if (inflateInit2(stream_.get(), gzip_window_bits) != Z_OK) {
        // Without a working stream, every read reports the failure.
        stream_.reset();
    }
}

bool GzipStream::feed_input() {
    if (fed_ == compressed_.size()) {
        return false;
    }
    const std::size_t slice = std::min(input_slice, compressed_.size() - fed_);
    // zlib never writes through next_in; its type predates const.
    stream_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed_.data() + fed_));
    stream_->avail_in = static_cast<uInt>(slice);
    fed_ += slice;
    return true;
}

// Concatenated gzip members make one stream; anything else after the end is ignored.
bool GzipStream::start_next_member() {
    const std::size_t position = fed_ - stream_->avail_in;
    const std::string_view rest = compressed_.substr(position);
    if (rest.size() < 2 || static_cast<unsigned char>(rest[0]) != 0x1f ||
        static_cast<unsigned char>(rest[1]) != 0x8b) {
        return false;
    }
    inflateReset(stream_.get());
    fed_ = position;
    stream_->avail_in = 0;
    return true;
}

std::expected<std::span<const char>, std::string> GzipStream::next_block() {
    if (!stream_) {
        return std::unexpected("not enough memory to decompress the update package");
    }
    if (ended_) {
        return std::span<const char>{};
    }
    stream_->next_out = reinterpret_cast<Bytef*>(output_.data());
    stream_->avail_out = static_cast<uInt>(output_.size());
    while (stream_->avail_out == output_.size()) {
        if (stream_->avail_in == 0 && !feed_input()) {
            return std::unexpected("invalid gzip data: the data ends early (truncated package)");
        }
        const int result = inflate(stream_.get(), Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            if (!start_next_member()) {
                ended_ = true;
                break;
            }
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            return std::unexpected(decompressor_failure(*stream_, result));
        }
    }
    return std::span<const char>(output_.data(), output_.size() - stream_->avail_out);
}

std::expected<void, std::string> GzipStream::finish() {
    while (true) {
        auto block = next_block();
        if (!block) {
            return std::unexpected(block.error());
        }
        if (block->empty()) {
            return {};
        }
    }
}

} // namespace zorvia::services::updater
