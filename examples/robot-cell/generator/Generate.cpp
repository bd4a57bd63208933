// Writes the robot cell example: a cell assembly across several document files.
//
//     robot_cell_generator OUTPUT_FOLDER
//
// RobotCell.json      the cell (root product), its "VLXSorvikCAA" container
//   Base.1            RobotBase, a part document of its own (Base.json)
//   Robot.1           Robot, a sub-assembly (Robot.json)
//     Shoulder.1      a component stored in Robot.json, holding
//       Forearm.1     a component in turn, holding Wrist.1 (Wrist.json)
//     Controller.1    Controller, a part document (Controller.json)
//   Conveyor.1        Conveyor, a sub-assembly (Conveyor.json)
//     Belt.1          a component stored in Conveyor.json
//     Motor.1         BeltMotor, a part document (Motor.json)
//   Fence.1           SafetyFence, whose file Fence.json is deliberately missing
//
// Each document is one function below; a new part of the cell is one more function
// and one more line in main. Nothing depends on the time or the machine, so the output
// is the same on every run: the tests regenerate it and compare it with the files kept
// in the repository.
#include <cstdio>
#include <filesystem>
#include <string>

#include "HostControl.h"

namespace host = vlx::host;
namespace fs = std::filesystem;

namespace {

fs::path folder;

host::Document* PartDocument(const std::string& partNumber, const std::string& file) {
  return host::CurrentSession().NewPartDocument(partNumber, CATUnicodeString((folder / file).string()));
}

host::Document* ProductDocument(const std::string& partNumber, const std::string& file) {
  return host::CurrentSession().NewProductDocument(partNumber, CATUnicodeString((folder / file).string()));
}

host::Product* RootOf(host::Document* document) {
  return dynamic_cast<host::Product*>(document->Roots().front().get());
}

// A component: a reference product defined inside document, instanced under father.
host::Product* AddComponent(host::Document* document, host::Product* father, const std::string& instance,
                            const std::string& partNumber) {
  host::Product* reference = document->NewProduct(partNumber);
  father->AddInstance(instance, reference);
  return reference;
}

host::Document* Robot() {
  host::Document* wrist = PartDocument("Wrist", "Wrist.json");
  host::Document* controller = PartDocument("Controller", "Controller.json");
  host::Document* robot = ProductDocument("Robot", "Robot.json");
  host::Product* shoulder = AddComponent(robot, RootOf(robot), "Shoulder.1", "Shoulder");
  host::Product* forearm = AddComponent(robot, shoulder, "Forearm.1", "Forearm");
  forearm->AddInstance("Wrist.1", RootOf(wrist));
  RootOf(robot)->AddInstance("Controller.1", RootOf(controller));
  return robot;
}

host::Document* Conveyor() {
  host::Document* motor = PartDocument("BeltMotor", "Motor.json");
  host::Document* conveyor = ProductDocument("Conveyor", "Conveyor.json");
  AddComponent(conveyor, RootOf(conveyor), "Belt.1", "Belt");
  RootOf(conveyor)->AddInstance("Motor.1", RootOf(motor));
  return conveyor;
}

host::Document* Cell() {
  host::Document* base = PartDocument("RobotBase", "Base.json");
  host::Document* robot = Robot();
  host::Document* conveyor = Conveyor();
  host::Document* cell = ProductDocument("RobotCell", "RobotCell.json");
  host::Product* root = RootOf(cell);
  root->AddInstance("Base.1", RootOf(base));
  root->AddInstance("Robot.1", RootOf(robot));
  root->AddInstance("Conveyor.1", RootOf(conveyor));
  // The fence's file is not shipped: its reference stays not loaded.
  root->AddInstance("Fence.1", nullptr, "SafetyFence")->SetReferenceFile("Fence.json");
  cell->NewContainer("VLXSorvikCAA", "VLXSorvikCont");
  return cell;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: robot_cell_generator OUTPUT_FOLDER\n");
    return 2;
  }
  std::error_code error;
  fs::create_directories(argv[1], error);
  folder = fs::absolute(argv[1], error).lexically_normal();
  Cell();
  host::Session& session = host::CurrentSession();
  // A copy: saving does not change the session's list, but the loop should not rely on it.
  const auto documents = session.Documents();
  for (const auto& document : documents) {
    if (!session.SaveFile(document.get())) {
      std::fprintf(stderr, "robot_cell_generator: %s\n", session.LastSaveDiagnostic().c_str());
      return 1;
    }
  }
  session.Clear();
  return 0;
}
