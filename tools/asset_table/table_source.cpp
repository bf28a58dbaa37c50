#include "asset_table/table_source.hpp"

#include <optional>

#include "asset_table/perfect_hash_builder.hpp"

namespace zorvia::tools {

namespace {

std::string numbered(std::string_view name, std::size_t index) {
    return std::string(name) + "_" + std::to_string(index);
}

// A span expression naming an array, or an empty span when there is nothing to name:
// C++ has no arrays of length zero.
std::string span_of(std::string_view name, std::size_t count) {
    return count == 0 ? std::string("{}") : std::string(name);
}

class SourceWriter {
public:
    std::string text;

    void line(std::string_view content) {
        text += content;
        text += '\n';
    }

    // A named constant array of the bytes, sixteen to a line.
    void byte_array(std::string_view name, std::string_view bytes) {
        constexpr std::string_view digits = "0123456789abcdef";
        text += "constexpr unsigned char ";
        text += name;
        text += "[] = {";
        for (std::size_t index = 0; index < bytes.size(); ++index) {
            const auto byte = static_cast<unsigned char>(bytes[index]);
            text += index % 16 == 0 ? "\n    0x" : " 0x";
            text += digits[byte >> 4U];
            text += digits[byte & 0x0FU];
            text += ',';
        }
        text += "\n};\n";
    }

    void hash_list(std::string_view name, const std::vector<SourceHash>& hashes) {
        for (std::size_t index = 0; index < hashes.size(); ++index) {
            byte_array(numbered(name, index), hashes[index].source);
        }
        if (hashes.empty()) {
            return;
        }
        line("constexpr PolicyHash " + std::string(name) + "[] = {");
        for (std::size_t index = 0; index < hashes.size(); ++index) {
            const std::string kind =
                hashes[index].kind == assets::HashKind::script ? "script" : "style";
            line("    {HashKind::" + kind + ", " + numbered(name, index) + "},");
        }
        line("};");
    }

    void displacements(std::string_view name, const PerfectHashLayout& layout) {
        if (layout.displacements.empty()) {
            return;
        }
        text += "constexpr std::uint32_t ";
        text += name;
        text += "[] = {";
        for (std::size_t index = 0; index < layout.displacements.size(); ++index) {
            text += index % 12 == 0 ? "\n    " : " ";
            text += std::to_string(layout.displacements[index]) + ",";
        }
        text += "\n};\n";
    }
};

std::string index_of(std::string_view name, const PerfectHashLayout& layout) {
    std::string text = "{";
    text += std::to_string(layout.seed);
    text += "ULL, ";
    text += span_of(name, layout.displacements.size());
    text += ", ";
    text += std::to_string(layout.slot_count);
    text += "}";
    return text;
}

template <typename Item>
std::expected<PerfectHashLayout, std::string> layout_of(const std::vector<Item>& items) {
    std::vector<std::string> keys;
    keys.reserve(items.size());
    for (const Item& item : items) {
        keys.push_back(item.key);
    }
    return build_perfect_hash(keys);
}

// For each slot, the index of the item placed there; vacant slots have none.
std::vector<std::optional<std::size_t>> items_by_slot(const PerfectHashLayout& layout) {
    std::vector<std::optional<std::size_t>> by_slot(layout.slot_count);
    for (std::size_t item = 0; item < layout.slot_of_key.size(); ++item) {
        by_slot[layout.slot_of_key[item]] = item;
    }
    return by_slot;
}

void write_size_report(SourceWriter& out, const TableModel& model) {
    std::size_t stored = 0;
    std::size_t content = 0;
    out.line("// key: stored bytes / content bytes");
    for (const TableAsset& asset : model.assets) {
        out.line("//   " + asset.key + ": " + std::to_string(asset.compressed.size()) + " / " +
                 std::to_string(asset.content_size));
        stored += asset.compressed.size();
        content += asset.content_size;
    }
    out.line("//   total: " + std::to_string(stored) + " / " + std::to_string(content));
}

void write_assets(SourceWriter& out, const TableModel& model, const PerfectHashLayout& layout) {
    for (std::size_t index = 0; index < model.assets.size(); ++index) {
        out.byte_array(numbered("asset_key", index), model.assets[index].key);
        out.byte_array(numbered("asset_value", index), model.assets[index].compressed);
    }
    if (!model.assets.empty()) {
        out.line("constexpr StoredAsset asset_slots[] = {");
        for (const auto item : items_by_slot(layout)) {
            out.line(item ? "    {" + numbered("asset_key", *item) + ", " +
                                numbered("asset_value", *item) + "},"
                          : "    {},");
        }
        out.line("};");
    }
    out.displacements("asset_displacements", layout);
}

void write_pages(SourceWriter& out, const TableModel& model, const PerfectHashLayout& layout) {
    for (std::size_t index = 0; index < model.pages.size(); ++index) {
        out.byte_array(numbered("page_key", index), model.pages[index].key);
        out.hash_list(numbered("page_hashes", index), model.pages[index].hashes);
    }
    if (!model.pages.empty()) {
        out.line("constexpr PageHashes page_slots[] = {");
        for (const auto item : items_by_slot(layout)) {
            if (!item) {
                out.line("    {},");
                continue;
            }
            const std::string hashes =
                span_of(numbered("page_hashes", *item), model.pages[*item].hashes.size());
            out.line("    {" + numbered("page_key", *item) + ", " + hashes + "},");
        }
        out.line("};");
    }
    out.displacements("page_displacements", layout);
}

} // namespace

std::expected<std::string, std::string> write_table_source(const TableModel& model,
                                                           std::string_view symbol) {
    const auto asset_layout = layout_of(model.assets);
    if (!asset_layout) {
        return std::unexpected("asset keys: " + asset_layout.error());
    }
    const auto page_layout = layout_of(model.pages);
    if (!page_layout) {
        return std::unexpected("page keys: " + page_layout.error());
    }

    SourceWriter out;
    out.line("// Generated by zorvia_asset_table_gen from a front-end folder. Do not edit.");
    write_size_report(out, model);
    out.line("\n#include \"assets/asset_table.hpp\"\n\n#include <cstdint>\n\nnamespace {\n");
    out.line("using zorvia::assets::AssetTable;\nusing zorvia::assets::HashKind;");
    out.line("using zorvia::assets::PageHashes;\nusing zorvia::assets::PolicyHash;");
    out.line("using zorvia::assets::StoredAsset;\n");
    write_assets(out, model, *asset_layout);
    out.hash_list("policy_hashes", model.policy_hashes);
    write_pages(out, model, *page_layout);

    out.line("\nconstexpr AssetTable generated_table{");
    out.line("    " + index_of("asset_displacements", *asset_layout) + ",");
    out.line("    " + span_of("asset_slots", model.assets.size()) + ",");
    out.line("    " + span_of("policy_hashes", model.policy_hashes.size()) + ",");
    out.line("    " + index_of("page_displacements", *page_layout) + ",");
    out.line("    " + span_of("page_slots", model.pages.size()) + ",");
    out.line("};\n\n} // namespace\n\nnamespace zorvia::assets {\n");
    out.line("const AssetTable& " + std::string(symbol) + "();");
    out.line("const AssetTable& " + std::string(symbol) + "() { return generated_table; }");
    out.line("\n} // namespace zorvia::assets");
    return std::move(out.text);
}

} // namespace zorvia::tools
