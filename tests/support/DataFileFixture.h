#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Error.h"
#include "core/Plan.h"
#include "support/TempDir.h"

namespace kvortel::testing {

// An empty plan and a folder for the data files a test writes.
class DataFileFixture : public ::testing::Test {
 protected:
  using Loader = void (*)(Plan&, const std::string&);

  // Loads these bytes as a data file and returns the error text, or "no error".
  std::string ErrorOf(Loader load, const std::string& bytes) {
    try {
      load(plan, dir.Write("data.txt", bytes));
    } catch (const Error& error) {
      return error.what();
    }
    return "no error";
  }

  TempDir dir;
  std::unique_ptr<Plan> owner = std::make_unique<Plan>();
  Plan& plan = *owner;
};

}  // namespace kvortel::testing
