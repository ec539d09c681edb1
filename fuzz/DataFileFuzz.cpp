// Data files from another machine: any contents through the four loaders. Property: after a
// module or object file loads, saving the tables and loading them again gives the same tables.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "core/Error.h"
#include "core/PlanFiles.h"
#include "core/ScriptFiles.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace kvortel;

std::string folder;

std::string Path(const char* name) {
  return folder + "/" + name;
}

template <typename TableType, typename Counter>
bool SameRecords(const TableType& a, Counter countA, const TableType& b, Counter countB) {
  if (countA != countB) return false;
  for (std::size_t i = 1; i <= countA; ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = kvortel::fuzzing::ScratchFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int loader = data[0] % 4;
  std::ofstream(Path("input.txt"), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data) + 1, static_cast<std::streamsize>(size - 1));

  // Built once: a plan holds thousands of strings. What one input leaves in it does not matter,
  // since only the tables a load replaced are compared.
  static auto plan = std::make_unique<Plan>();
  static auto again = std::make_unique<Plan>();
  try {
    switch (loader) {
      case 0:
        LoadModules(*plan, Path("input.txt"));
        break;
      case 1:
        LoadObjects(*plan, Path("input.txt"));
        break;
      case 2:
        LoadFunctions(*plan, Path("input.txt"));
        return 0;
      default:
        LoadScripts(*plan, Path("input.txt"));
        return 0;
    }
  } catch (const Error&) {
    return 0;  // refused with the operator's text; the tables are checked by the unit tests
  }

  SavePlan(*plan, Path("modules.txt"), Path("objects.txt"));
  LoadModules(*again, Path("modules.txt"));
  LoadObjects(*again, Path("objects.txt"));
  FUZZ_CHECK(SameRecords(plan->Modules, plan->ModuleCount, again->Modules, again->ModuleCount));
  FUZZ_CHECK(SameRecords(plan->Objects, plan->ObjectCount, again->Objects, again->ObjectCount));
  return 0;
}
