#include "services/opener/opener_service.hpp"

namespace zorvia::services::opener {
namespace {

class OpenerService final : public Service {
public:
    std::string_view name() const override { return "opener"; }
    std::expected<void, std::string> setup(const nlohmann::json* /*settings*/,
                                           ServiceHost& /*host*/) override {
        return {};
    }
    bool handle(bridge::Invocation& /*call*/) override { return false; }
};

} // namespace

std::unique_ptr<Service> make_opener_service() { return std::make_unique<OpenerService>(); }

} // namespace zorvia::services::opener
