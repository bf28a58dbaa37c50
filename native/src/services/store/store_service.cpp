#include "services/store/store_service.hpp"

namespace zorvia::services::store {
namespace {

class StoreService final : public Service {
public:
    std::string_view name() const override { return "store"; }
    std::expected<void, std::string> setup(const nlohmann::json* /*settings*/,
                                           ServiceHost& /*host*/) override {
        return {};
    }
    bool handle(bridge::Invocation& /*call*/) override { return false; }
};

} // namespace

std::unique_ptr<Service> make_store_service() { return std::make_unique<StoreService>(); }

} // namespace zorvia::services::store
