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
// The cell's root container holds connectors under one father: two unused (nothing or
// one feature points to them) and two in use (two and three features point to them).
// Robot.json and Conveyor.json each hold a replay "Cycle" of 12 s sampled at 100 Hz
// (times in seconds, positions in mm): the wrist sweeping an arc, the forearm tilting
// up and down as it turns, the belt running forward at constant speed.
//
// Each document is one function below; a new part of the cell is one more function
// and one more line in main. Nothing depends on the time or the machine, so the output
// is the same on every run: the tests regenerate it and compare it with the files kept
// in the repository.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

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

// The instance of that name under father.
host::Product* FindInstance(host::Product* father, const std::string& name) {
  for (const auto& child : father->Children())
    if (child->InstanceName().Bytes() == name) return child.get();
  std::fprintf(stderr, "robot_cell_generator: no instance %s\n", name.c_str());
  std::exit(1);
}

constexpr int kSamples = 1201;  // 0 s to 12 s at 100 Hz
constexpr double kRate = 100;    // samples per second

// A position: the rotation about z by angle (radians) column by column, then the
// translation in mm.
host::Position AboutZ(double angle, double x, double y, double z) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {c, s, 0, -s, c, 0, 0, 0, 1, x, y, z};
}

// The same about y.
host::Position AboutY(double angle, double x, double y, double z) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {c, 0, -s, 0, 1, 0, s, 0, c, x, y, z};
}

// A smooth start and stop: 0 at u = 0, 1 at u = 1, with no speed at either end.
double Ease(double u) { return u * u * (3 - 2 * u); }

void RobotCycle(host::Document* robot, host::Product* wrist, host::Product* forearm) {
  host::Replay* replay = robot->AddReplay("Cycle");
  host::ReplayChannel* sweep = replay->AddProductMove(wrist);
  host::ReplayChannel* lift = replay->AddProductMove(forearm);
  sweep->Reserve(kSamples);
  lift->Reserve(kSamples);
  for (int i = 0; i < kSamples; ++i) {
    const double t = i / kRate;
    // The wrist sweeps from 10 to 130 degrees on a 900 mm arc about the robot's base,
    // rising 300 mm on the way and coming down again.
    const double u = Ease(t / 12);
    const double angle = (10 + 120 * u) * std::numbers::pi / 180;
    const double rise = 300 * std::sin(u * std::numbers::pi);
    sweep->AddSample(t, AboutZ(angle, 900 * std::cos(angle), 900 * std::sin(angle), 900 + rise));
    // The forearm turns with it on a 450 mm arc, tilting up to 20 degrees as it goes.
    const double tilt = std::numbers::pi / 9 * std::sin(u * std::numbers::pi);
    lift->AddSample(t, AboutY(-tilt, 450 * std::cos(angle), 450 * std::sin(angle), 650 + 450 * std::sin(tilt)));
  }
}

void ConveyorCycle(host::Document* conveyor, host::Product* belt) {
  host::ReplayChannel* run = conveyor->AddReplay("Cycle")->AddProductMove(belt);
  run->Reserve(kSamples);
  for (int i = 0; i < kSamples; ++i) {
    const double t = i / kRate;
    // 150 mm/s along x, 1300 mm beside the robot, on a belt 400 mm high.
    run->AddSample(t, AboutZ(0, -900 + 150 * t, 1300, 400));
  }
}

// The connectors of the cell's root container, all under one father "Connectors.1":
// Connector.1 (nothing points to it) and Connector.2 (one weld) are unused,
// Connector.3 (two welds) and Connector.4 (two welds and a grip) are in use.
void Connectors(host::Document* cell) {
  host::Container& root = cell->RootContainer();
  host::Feature* father = root.NewFeature("Connectors.1");
  father->SetId("connectors");
  host::Feature* weld1 = root.NewFeature("Weld.1");
  weld1->SetId("weld1");
  host::Feature* weld2 = root.NewFeature("Weld.2");
  weld2->SetId("weld2");
  host::Feature* grip = root.NewFeature("Grip.1");
  grip->SetId("grip1");
  const std::vector<std::vector<host::Feature*>> pointing = {{}, {weld1}, {weld1, weld2}, {weld1, weld2, grip}};
  for (std::size_t c = 0; c < pointing.size(); ++c) {
    host::Feature* connector = root.NewFeature("Connector." + std::to_string(c + 1), "CATIConnector");
    connector->SetId("connector" + std::to_string(c + 1));
    connector->SetFather(father);
    for (host::Feature* feature : pointing[c]) feature->LinkTo(connector);
  }
}

host::Document* Robot() {
  host::Document* wrist = PartDocument("Wrist", "Wrist.json");
  host::Document* controller = PartDocument("Controller", "Controller.json");
  host::Document* robot = ProductDocument("Robot", "Robot.json");
  host::Product* shoulder = AddComponent(robot, RootOf(robot), "Shoulder.1", "Shoulder");
  host::Product* forearm = AddComponent(robot, shoulder, "Forearm.1", "Forearm");
  host::Product* wristInstance = forearm->AddInstance("Wrist.1", RootOf(wrist));
  RootOf(robot)->AddInstance("Controller.1", RootOf(controller));
  // The moving products are the instances, as the document's replay names them.
  RobotCycle(robot, wristInstance, FindInstance(shoulder, "Forearm.1"));
  return robot;
}

host::Document* Conveyor() {
  host::Document* motor = PartDocument("BeltMotor", "Motor.json");
  host::Document* conveyor = ProductDocument("Conveyor", "Conveyor.json");
  AddComponent(conveyor, RootOf(conveyor), "Belt.1", "Belt");
  RootOf(conveyor)->AddInstance("Motor.1", RootOf(motor));
  ConveyorCycle(conveyor, FindInstance(RootOf(conveyor), "Belt.1"));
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
  Connectors(cell);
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
