#pragma once

#include <cstdint>
#include <optional>

#include "core/Plan.h"

namespace kvortel {

// The first record in table order whose Code equals code, as a copy.
std::optional<TModule> FindModule(const Plan& plan, std::uint8_t code);
std::optional<TObject_> FindObject(const Plan& plan, std::uint8_t code);
std::optional<TFunction_> FindFunction(const Plan& plan, std::uint16_t code);

}  // namespace kvortel
