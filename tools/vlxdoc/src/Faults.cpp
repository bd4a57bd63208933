// vlxdoc faults: every host and runtime operation that a plan of VLX_FAULTS can name, with
// its description, read from the seam's registry (the one list of them).
#include <fmt/ostream.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <boost/json.hpp>
#include <memory>

#include "Tool.h"
#include "VLXSeam.h"
#include "VLXToolkitFailure.h"

namespace vlxdoc {

// Prints the operations that a fault plan can name, either as aligned text or as one JSON object
// that also holds the fault kinds. The callback only stores the action, and the registry is read
// when that action runs. Both forms use the same list of operations, and no document is opened.
void AddFaults(CLI::App& app, Io& io, Action& action) {
  struct Options {
    bool json = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "faults",
      "List the host and runtime operations that VLX_FAULTS plans can fail, each with what it does. A plan is "
      "OPERATION[@N][:KIND][#SERIAL], several separated by ';': the Nth call (every call without @N), the kind "
      "fail (the default), null, raise-host-error, raise-other or raise-nothing, only calls on the object of that "
      "serial");
  command->add_flag("--json", options->json, "print the operations and the fault kinds as JSON, for scripts");
  command->callback([options, &io, &action] {
    action = [options, &io] {
      namespace seam = vlx::seam;
      const std::vector<seam::OperationInfo> operations = seam::Operations();
      if (options->json) {
        boost::json::array list;
        list.reserve(operations.size());
        // The views are built from pointer and length because Boost's string_view can be a
        // different type from the standard one; this also needs no terminating null.
        for (const seam::OperationInfo& op : operations)
          list.push_back({{"name", boost::json::string_view(op.name.data(), op.name.size())},
                          {"description", boost::json::string_view(op.description.data(), op.description.size())}});
        boost::json::array kinds;
        // The kinds come from the seam's own table and naming function, so the JSON follows that
        // table without a second list here.
        for (const seam::Fault fault : seam::kFaults) {
          const std::string_view name = seam::FaultName(fault);
          kinds.emplace_back(boost::json::string_view(name.data(), name.size()));
        }
        // The arrays are moved into the object, not copied, and the JSON ends with a newline.
        io.out << boost::json::serialize(
                      boost::json::object{{"operations", std::move(list)}, {"kinds", std::move(kinds)}})
               << '\n';
        return kExitOk;
      }
      // The longest name sets the column: with names of 9 and 30 characters, both descriptions
      // start after 30 characters and two spaces. An empty list prints nothing.
      std::size_t width = 0;
      for (const seam::OperationInfo& op : operations) width = std::max(width, op.name.size());
      for (const seam::OperationInfo& op : operations)
        fmt::print(io.out, "{:<{}}  {}\n", op.name, width, op.description);
      return kExitOk;
    };
  });
}

}  // namespace vlxdoc
