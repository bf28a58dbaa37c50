// Page text as an accelerator. Whatever is accepted must spell out again, with the modifiers in a
// fixed order, into the same accelerator; whatever is refused must name the text it refused.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/groups/accelerator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using zorvia::shell::groups::parse_accelerator;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = parse_accelerator(text);
    if (!parsed) {
        if (parsed.error().find(text) == std::string::npos) {
            std::abort();
        }
        return 0;
    }
    if (parsed->key.empty()) {
        std::abort();
    }
    std::string spelled;
    for (const auto& [present, word] :
         {std::pair{parsed->control, "Control+"}, std::pair{parsed->alt, "Alt+"},
          std::pair{parsed->shift, "Shift+"}, std::pair{parsed->super, "Super+"}}) {
        if (present) {
            spelled += word;
        }
    }
    spelled += parsed->key;
    const auto again = parse_accelerator(spelled);
    if (!again || *again != *parsed) {
        std::abort();
    }
    return 0;
}
