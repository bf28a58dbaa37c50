/*
 * Checks how a served file gets its MIME type. The leading bytes are looked at first, and when
 * they settle nothing the path's extension decides, with text/html as the last resort. Two tables
 * of cases cover these two stages through mime_type_for, and a final test calls the signature
 * detector directly.
 */
#include <gtest/gtest.h>

#include "assets/content_signature.hpp"
#include "assets/mime_type.hpp"

namespace zorvia::assets {
namespace {

using namespace std::string_literals;

// content is an owning string because many signatures contain zero bytes, which a string made from
// a plain literal would stop at.
struct MimeCase {
    std::string content;
    std::string_view path;
    std::string_view expected;
};

TEST(MimeType, ContentSignatureDecidesBeforeTheExtension) {
    // Most rows pair a signature with an extension that fits it or contradicts it; "GIF89a" in
    // a.css is still image/gif. RIFF alone is not enough: with WAVE in place of WEBP nothing
    // matches, .wav is not a known extension, and text/html is left. HTML tags match in either
    // case and after leading white space. The byte-order mark is a separate literal because the
    // "b" of "body" would otherwise be read as another hex digit of \xBF.
    const MimeCase cases[] = {
        {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "logo.bin", "image/png"},
        {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "photo", "image/jpeg"},
        {"GIF89a\x01\0"s, "a.css", "image/gif"},
        {"GIF87a", "a.gif", "image/gif"},
        {"RIFF\x24\0\0\0WEBPVP8 "s, "a.webp", "image/webp"},
        {"RIFF\x24\0\0\0WAVEfmt "s, "a.wav", "text/html"},
        {"BM\x36\0\0\0"s, "a.bmp", "image/bmp"},
        {"\0\0\1\0\1\0"s, "favicon.ico", "image/vnd.microsoft.icon"},
        {"wOFF\0\1\0\0"s, "font.woff", "font/woff"},
        {"wOF2\0\1\0\0"s, "font.woff2", "font/woff2"},
        {"\0\1\0\0\0\x0A"s, "font.ttf", "font/ttf"},
        {"OTTO\0\x0A"s, "font.otf", "font/otf"},
        {"\0asm\1\0\0\0"s, "app.wasm", "application/wasm"},
        {"%PDF-1.7\n", "doc.js", "application/pdf"},
        {"PK\3\4\x14\0"s, "bundle.zip", "application/zip"},
        {"\x1F\x8B\x08\0"s, "archive.tar.gz", "application/gzip"},
        {"<!doctype html><html>", "page.js", "text/html"},
        {"\n\t <HTML lang=\"en\">", "x.txt", "text/html"},
        {"<!-- comment -->", "x.css", "text/html"},
        {"<p>text</p>", "x.json", "text/html"},
        {"<?xml version=\"1.0\"?><a/>", "feed.json", "text/xml"},
        // A tag name only counts when it ends there.
        {"<pre>code</pre>", "x.txt", "text/plain"},
        {"<br>", "x.txt", "text/html"},
        {"<bx>", "x.txt", "text/plain"},
        // ".svg" paths skip the signature: an SVG file starts like XML.
        {"<?xml version=\"1.0\"?><svg/>", "icon.svg", "image/svg+xml"},
        {"\x89PNG\r\n\x1A\n"s, "not-really.svg", "image/svg+xml"},
        // A byte-order mark alone says text/plain, which gives way to the extension.
        {"\xEF\xBB\xBF"
         "body{}",
         "a.css", "text/css"},
        {"\xEF\xBB\xBF"
         "<html>",
         "a.css", "text/html"},
    };
    for (const MimeCase& mime : cases) {
        // Twelve characters of content are enough to tell the rows apart without printing whole
        // files.
        SCOPED_TRACE(std::string(mime.path) + " " + mime.content.substr(0, 12));
        EXPECT_EQ(mime_type_for(mime.content, mime.path), mime.expected);
    }
}

TEST(MimeType, TextFilesAreTypedByTheirExtension) {
    // None of these contents starts with a signature that overrides the path, so the extension is
    // what varies the result. The match is case-sensitive: APP.JS gets the text/html fallback and
    // not text/javascript.
    const MimeCase cases[] = {
        {"const a = 1;", "assets/main-CKXPOlmY.js", "text/javascript"},
        {"export {};", "lib/x.mjs", "text/javascript"},
        {"body { margin: 0 }", "assets/main-CvAxsfAw.css", "text/css"},
        {"@a: 1;", "a.less", "text/css"},
        {"$a: 1", "a.sass", "text/css"},
        {"a", "a.styl", "text/css"},
        {"a,b", "a.csv", "text/csv"},
        {"plain", "page.html", "text/html"},
        {"plain", "a.ico", "image/vnd.microsoft.icon"},
        {"{}", "a.json", "application/json"},
        {"{}", "a.jsonld", "application/ld+json"},
        {"....ftypisom", "movie.mp4", "video/mp4"},
        {"\x05\x06", "blob.bin", "application/octet-stream"},
        {"{\\rtf1}", "a.rtf", "application/rtf"},
        {"words", "notes.txt", "text/plain"},
        // Unknown, missing or differently cased extensions fall back to HTML.
        {"words", "notes.md", "text/html"},
        {"words", "README", "text/html"},
        {"words", "", "text/html"},
        {"const a = 1;", "APP.JS", "text/html"},
        {"words", "folder.v2/file", "text/html"},
    };
    for (const MimeCase& mime : cases) {
        SCOPED_TRACE(mime.path);
        EXPECT_EQ(mime_type_for(mime.content, mime.path), mime.expected);
    }
}

// The detector has to report nothing here and not a default type, because an empty result is what
// lets the extension decide.
TEST(ContentSignature, RecognisesNothingInOrdinaryText) {
    // "B", "PK" and "\x1F\x8B" are the beginnings of the BMP, ZIP and gzip signatures cut short,
    // and a partial match must not count. The "<html>" inside the script text is ignored because
    // it does not come first.
    for (const std::string_view text :
         {"", "   ", "const x = '<html>';", "body { }", "B", "PK", "\x1F\x8B"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(detect_content_type(text));
    }
}

} // namespace
} // namespace zorvia::assets
