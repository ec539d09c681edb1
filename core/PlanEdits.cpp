/*
 * Adds and removes plan records while keeping the live ones packed in positions 1 to the counter.
 */
#include "core/PlanEdits.h"

namespace kvortel {
namespace {

template <typename TableType, typename Counter>
void RemoveAt(TableType& table, Counter& count, std::uint16_t position) {
  if (position == 0 || position > count) return;
  // Removing position 2 of 5 copies 3, 4 and 5 down to 2, 3 and 4. The old last record stays in
  // slot 5, but beyond the lowered counter it is no longer live.
  for (std::size_t j = position; j < count; ++j) table[j] = table[j + 1];
  --count;
}

}  // namespace

std::optional<std::uint16_t> AddModule(Plan& plan, std::uint16_t x, std::uint16_t y) {
  if (plan.ModuleCount >= ModuleTable::Capacity) return std::nullopt;
  // The counter is raised first, as tables are 1-based: the new count is the new position.
  const std::uint16_t n = ++plan.ModuleCount;
  plan.Modules[n] = TModule{"", static_cast<std::uint8_t>(n), x, y, ""};
  return n;
}

std::optional<std::uint16_t> AddObject(Plan& plan, std::uint16_t x, std::uint16_t y) {
  if (plan.ObjectCount >= ObjectTable::Capacity) return std::nullopt;
  const std::uint16_t n = ++plan.ObjectCount;
  plan.Objects[n] = TObject_{"", 0, static_cast<std::uint8_t>(n), x, y, ""};
  return n;
}

void RemoveModule(Plan& plan, std::uint16_t position) {
  RemoveAt(plan.Modules, plan.ModuleCount, position);
}

void RemoveObject(Plan& plan, std::uint16_t position) {
  RemoveAt(plan.Objects, plan.ObjectCount, position);
}

}  // namespace kvortel
