#pragma once

#include <cstdint>
#include <optional>

#include "core/Plan.h"

namespace kvortel {

// Edits of the plan tables. Positions shift on removal; nothing renumbers Code, Module or Parent.

// A new module at the point, numbered by its position; none when the table is full.
std::optional<std::uint16_t> AddModule(Plan& plan, std::uint16_t x, std::uint16_t y);

// A new object at the point, numbered by its position (kept in 8 bits: the 256th is 0), with no
// module; none when the table is full.
std::optional<std::uint16_t> AddObject(Plan& plan, std::uint16_t x, std::uint16_t y);

// Removes the record at a live position, moving the later ones down; others are ignored.
void RemoveModule(Plan& plan, std::uint16_t position);
void RemoveObject(Plan& plan, std::uint16_t position);

}  // namespace kvortel
