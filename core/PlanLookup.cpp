/*
 * Linear searches of the plan's tables by Code. Each function hands its table and that table's
 * counter to one template, which copies out the match.
 */
#include "core/PlanLookup.h"

namespace kvortel {
namespace {

template <typename TableType, typename Code>
auto FindByCode(const TableType& table, std::size_t count, Code code)
    -> std::optional<std::decay_t<decltype(table[1])>> {
  // Positions start at 1. Entries past the counter can hold old records, so the scan stops there.
  for (std::size_t i = 1; i <= count; ++i) {
    if (table[i].Code == code) return table[i];
  }
  return std::nullopt;
}

}  // namespace

std::optional<TModule> FindModule(const Plan& plan, std::uint8_t code) {
  return FindByCode(plan.Modules, plan.ModuleCount, code);
}

std::optional<TObject_> FindObject(const Plan& plan, std::uint8_t code) {
  return FindByCode(plan.Objects, plan.ObjectCount, code);
}

std::optional<TFunction_> FindFunction(const Plan& plan, std::uint16_t code) {
  return FindByCode(plan.Functions, plan.FunctionCount, code);
}

}  // namespace kvortel
