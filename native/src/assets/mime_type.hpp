#pragma once

#include <string_view>

namespace zorvia::assets {

// The type an asset is served with: the content's signature when it names one other than
// text/plain (never for ".svg" paths), else the path's extension, else "text/html".
std::string_view mime_type_for(std::string_view content, std::string_view path);

} // namespace zorvia::assets
