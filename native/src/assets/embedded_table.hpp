#pragma once

#include "assets/asset_table.hpp"

namespace zorvia::assets {

// The program's own table, made from the front-end folder when the program is built.
// Defined by the library zorvia_asset_table.
const AssetTable& embedded_asset_table();

} // namespace zorvia::assets
