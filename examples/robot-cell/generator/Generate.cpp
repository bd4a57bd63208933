// Writes the robot cell example: a cell assembly across several document files, and the
// shapes of its products beside them (binary glTF, .glb).
//
//     robot_cell_generator OUTPUT_FOLDER
//
// RobotCell.json      the cell (root product), its "VLXSorvikCAA" container; its own
//                     shape is the floor plate and the safety fence's panels (RobotCell.glb)
//   Post.1 to .16     FencePost, a part document (FencePost.json): the fence's posts, each
//                     an instance placed along the fence line
//   Base.1            RobotBase, a part document of its own (Base.json): the robot's plinth
//   Robot.1           Robot, a sub-assembly (Robot.json)
//     Shoulder.1      a component stored in Robot.json, a turret on the plinth, holding
//       Forearm.1     a component in turn, the column that rides the turret's rim,
//                     holding Wrist.1 (Wrist.json): the arm out to the gripper
//     Controller.1    Controller, a part document (Controller.json): the cabinet
//   Conveyor.1        Conveyor, a sub-assembly (Conveyor.json): its frame
//     Belt.1          a component stored in Conveyor.json: the belt, with cleats
//     Motor.1         BeltMotor, a part document (Motor.json): a gear motor
//   Fence.1           SafetyFence, whose file Fence.json is deliberately missing
//
// RobotCell.json allows the contacts the cell has by design ("allowedContacts"): the
// robot's turret on its plinth and the belt's motor on the floor. Everything else clears
// the rest along the cycle (a parent and its child, such as the floor and a post, touch
// without being listed).
//
// The cell's root container holds connectors under one father: two unused (nothing or
// one feature points to them) and two in use (two and three features point to them).
// Robot.json and Conveyor.json each hold a replay "Cycle" of 12 s sampled at 100 Hz
// (times in seconds, positions in mm): the wrist sweeping an arc, the forearm tilting
// up and down as it turns, the belt running forward at constant speed.
//
// Every product of the cell but the robot's and the conveyor's roots has a shape, made of
// boxes and cylinders in the product's own frame (mm, z up) and stored as NAME.glb, which
// its document names. Robot.1 and Conveyor.1 stay where the cell's root is, so that the
// replays' samples (positions in the frame of the robot's or the conveyor's root) are
// positions in the cell too: the wrist's samples turn it with the sweep, so the wrist
// carries the arm from the forearm's column out to the gripper, which passes over the
// belt (1300 mm beside the robot) at the middle of the sweep; the forearm's samples tilt
// it about y without turning it, so its column is round about its own z axis. Each moved
// product rests where its replay's first sample puts it, so that the cell looks as the
// cycle starts wherever the replay does not play (the other replay chosen in the viewer,
// a glTF viewer that plays no animation).
//
// Each document is one function below; a new part of the cell is one more function
// and one more line in main. Nothing depends on the time or the machine, so the output
// is the same on every run: the tests regenerate it and compare it with the files kept
// in the repository.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "HostControl.h"
#include "VLXShapes.h"

namespace host = vlx::host;
namespace fs = std::filesystem;
namespace shapes = vlx::shapes;

namespace {

fs::path folder;

// Linear RGBA base colours.
constexpr std::array<float, 4> kOrange{0.90f, 0.32f, 0.03f, 1.0f};
constexpr std::array<float, 4> kDarkOrange{0.60f, 0.18f, 0.02f, 1.0f};
constexpr std::array<float, 4> kGrey{0.42f, 0.44f, 0.46f, 1.0f};
constexpr std::array<float, 4> kSteel{0.55f, 0.57f, 0.60f, 1.0f};
constexpr std::array<float, 4> kDark{0.03f, 0.03f, 0.035f, 1.0f};
constexpr std::array<float, 4> kBlue{0.05f, 0.12f, 0.40f, 1.0f};
// The floor plate and the fence are one mesh of one colour: a light safety yellow.
constexpr std::array<float, 4> kFloorAndFence{0.85f, 0.72f, 0.22f, 1.0f};

// A mesh of the parts given (boxes and cylinders, mm), in one colour.
shapes::Mesh Shape(const std::vector<shapes::Mesh>& pieces, const std::array<float, 4>& colour) {
  shapes::Mesh mesh;
  for (const shapes::Mesh& piece : pieces) shapes::Append(mesh, piece);
  mesh.colour = colour;
  return mesh;
}

shapes::Mesh Box(double x0, double y0, double z0, double x1, double y1, double z1) {
  return shapes::BoxMesh({x0, y0, z0}, {x1, y1, z1});
}

shapes::Mesh Cylinder(double x, double y, double z0, double z1, double r) {
  return shapes::CylinderMesh(x, y, z0, z1, r, 32);
}

// Stores mesh as FILE.glb beside the documents, its mesh named as the product's part
// number, and makes it the product's shape.
void SetShape(host::Document* document, const host::Product* product, const std::string& file,
              const shapes::Mesh& mesh) {
  const fs::path path = folder / (file + ".glb");
  shapes::StoreGlb(path, mesh, product->PartNumber().Bytes());
  document->SetShapeRepresentation(product, path.string());
}

// The shapes, each in its product's own frame (mm, z up). The robot turns about the z
// axis of the cell's root; its wrist sweeps an arc of 900 mm at 900 mm to 1200 mm high.

// The robot's plinth on the floor, with a foot flange.
shapes::Mesh PlinthShape() {
  return Shape({Box(-600, -600, 0, 600, 600, 330), Box(-650, -650, 0, 650, 650, 30)}, kDarkOrange);
}

// A turret on the plinth, a drum wide enough to carry the forearm's column on its rim
// (450 mm out), and a hub on top of it.
shapes::Mesh ShoulderShape() { return Shape({Cylinder(0, 0, 330, 620, 560), Cylinder(0, 0, 620, 760, 230)}, kOrange); }

// The forearm's column, standing on the turntable at rest and reaching up to the wrist's
// arm; round about its own z axis, since the forearm's samples tilt it about y but do not
// turn it with the sweep. Its foot sinks into the turntable at rest, so that it stays
// on it while the column rises as it tilts, and ends 10 mm above the plinth (the
// forearm's origin is 650 mm high at rest, the plinth's top at 330 mm).
shapes::Mesh ForearmShape() { return Shape({Cylinder(0, 0, -310, 330, 100), Cylinder(0, 0, -60, 60, 125)}, kOrange); }

// The wrist turns with the sweep (its x axis points away from the robot): the arm back to
// the forearm's column (450 mm in), the wrist joint, and the arm out to a gripper 400 mm
// further, which passes over the belt in the middle of the sweep.
shapes::Mesh WristShape() {
  return Shape({Box(-560, -90, -80, 60, 90, 80), Cylinder(0, 0, -120, 120, 120), Box(0, -70, -60, 400, 70, 60),
                Cylinder(400, 0, -320, 60, 70), Box(375, -90, -440, 425, -45, -320), Box(375, 45, -440, 425, 90, -320)},
               kOrange);
}

// The controller's cabinet on its plinth, with a fan on top.
shapes::Mesh ControllerShape() {
  return Shape(
      {Box(-320, -270, 0, 320, 270, 80), Box(-300, -250, 80, 300, 250, 1700), Box(-200, -150, 1700, 200, 150, 1760)},
      kGrey);
}

// The conveyor's frame along x, 1300 mm beside the robot: two side rails, the bed the
// belt slides on (its top 350 mm high), and legs braced across.
shapes::Mesh ConveyorFrameShape() {
  std::vector<shapes::Mesh> pieces{Box(-2000, 1020, 300, 2000, 1060, 420), Box(-2000, 1540, 300, 2000, 1580, 420),
                                   Box(-2000, 1060, 320, 2000, 1540, 350)};
  for (const double x : {-1900.0, -650.0, 650.0, 1900.0}) {
    pieces.push_back(Box(x - 30, 1010, 0, x + 30, 1070, 300));
    pieces.push_back(Box(x - 30, 1530, 0, x + 30, 1590, 300));
    pieces.push_back(Box(x - 30, 1070, 120, x + 30, 1530, 160));
  }
  return Shape(pieces, kSteel);
}

// The belt, its top at its origin (the samples carry it 400 mm high along the bed), with
// cleats that show it run.
shapes::Mesh BeltShape() {
  std::vector<shapes::Mesh> pieces{Box(-600, -230, -50, 600, 230, 0)};
  for (const double x : {-450.0, -150.0, 150.0, 450.0}) pieces.push_back(Box(x - 15, -230, 0, x + 15, 230, 25));
  return Shape(pieces, kDark);
}

// A gear motor standing on the floor: its gearbox and the motor on top.
shapes::Mesh MotorShape() {
  return Shape({Box(-150, -150, 0, 150, 150, 300), Cylinder(0, 0, 300, 620, 110), Cylinder(0, 0, 620, 660, 120)},
               kBlue);
}

// The safety fence stands on a rectangle 5200 mm by 4000 mm around the cell: posts 1300 mm
// apart along x and 1000 mm along y, and between them panels.
constexpr double kFenceX0 = -2600, kFenceX1 = 2600, kFenceY0 = -1800, kFenceY1 = 2200;
constexpr double kPost = 30;  // half the post's width

// The fence's posts along the fence line, in order: for each k, the posts at the back and
// the front and (inside the corners) at the sides.
std::vector<std::array<double, 2>> PostPlaces() {
  std::vector<std::array<double, 2>> places;
  for (int k = 0; k <= 4; ++k) {
    const double x = kFenceX0 + 1300 * k, y = kFenceY0 + 1000 * k;
    places.push_back({x, kFenceY0});
    places.push_back({x, kFenceY1});
    if (k > 0 && k < 4) {
      places.push_back({kFenceX0, y});
      places.push_back({kFenceX1, y});
    }
  }
  return places;
}

// A fence post, standing on the floor at its origin.
shapes::Mesh PostShape() { return Shape({Box(-kPost, -kPost, 0, kPost, kPost, 1900)}, kFloorAndFence); }

// The cell's floor plate and the safety fence's panels between the posts, a kick plate and
// two rails (open, so that the cell is seen through them), with a door left open at the
// front (y = -1800 mm).
shapes::Mesh FloorAndFenceShape() {
  std::vector<shapes::Mesh> pieces{Box(-2700, -1900, -20, 2700, 2300, 0)};
  constexpr double kX0 = kFenceX0, kX1 = kFenceX1, kY0 = kFenceY0, kY1 = kFenceY1;
  // A panel from (xa, ya) to (xb, yb), along x or along y.
  const auto panel = [&](double xa, double ya, double xb, double yb) {
    constexpr double kHalf = 10;
    for (const auto& [z0, z1] : {std::pair{100.0, 300.0}, std::pair{1000.0, 1050.0}, std::pair{1820.0, 1870.0}})
      pieces.push_back(Box(xa - kHalf, ya - kHalf, z0, xb + kHalf, yb + kHalf, z1));
  };
  for (int k = 0; k < 4; ++k) {
    const double x = kX0 + 1300 * k, y = kY0 + 1000 * k;
    if (k != 1) panel(x + kPost, kY0, x + 1300 - kPost, kY0);  // k == 1: the door
    panel(x + kPost, kY1, x + 1300 - kPost, kY1);
    panel(kX0, y + kPost, kX0, y + 1000 - kPost);
    panel(kX1, y + kPost, kX1, y + 1000 - kPost);
  }
  return Shape(pieces, kFloorAndFence);
}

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
    const host::Position swept = AboutZ(angle, 900 * std::cos(angle), 900 * std::sin(angle), 900 + rise);
    sweep->AddSample(t, swept);
    // The forearm turns with it on a 450 mm arc, tilting up to 20 degrees as it goes.
    const double tilt = std::numbers::pi / 9 * std::sin(u * std::numbers::pi);
    const host::Position lifted =
        AboutY(-tilt, 450 * std::cos(angle), 450 * std::sin(angle), 650 + 450 * std::sin(tilt));
    lift->AddSample(t, lifted);
    // At rest, where the cycle starts.
    if (i == 0) {
      wrist->SetPlacement(swept);
      forearm->SetPlacement(lifted);
    }
  }
}

void ConveyorCycle(host::Document* conveyor, host::Product* belt) {
  host::ReplayChannel* run = conveyor->AddReplay("Cycle")->AddProductMove(belt);
  run->Reserve(kSamples);
  for (int i = 0; i < kSamples; ++i) {
    const double t = i / kRate;
    // 150 mm/s along x, 1300 mm beside the robot, on a belt 400 mm high.
    const host::Position ran = AboutZ(0, -900 + 150 * t, 1300, 400);
    run->AddSample(t, ran);
    if (i == 0) belt->SetPlacement(ran);  // at rest, where the cycle starts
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
  // The cabinet stands behind the robot, away from the sweep, inside the fence.
  RootOf(robot)
      ->AddInstance("Controller.1", RootOf(controller))
      ->SetPlacement({1, 0, 0, 0, 1, 0, 0, 0, 1, -1800, -1150, 0});
  SetShape(wrist, RootOf(wrist), "Wrist", WristShape());
  SetShape(controller, RootOf(controller), "Controller", ControllerShape());
  SetShape(robot, shoulder, "Shoulder", ShoulderShape());
  SetShape(robot, forearm, "Forearm", ForearmShape());
  // The moving products are the instances, as the document's replay names them.
  RobotCycle(robot, wristInstance, FindInstance(shoulder, "Forearm.1"));
  return robot;
}

host::Document* Conveyor() {
  host::Document* motor = PartDocument("BeltMotor", "Motor.json");
  host::Document* conveyor = ProductDocument("Conveyor", "Conveyor.json");
  host::Product* belt = AddComponent(conveyor, RootOf(conveyor), "Belt.1", "Belt");
  // The motor drives the belt at the frame's far end.
  RootOf(conveyor)->AddInstance("Motor.1", RootOf(motor))->SetPlacement({1, 0, 0, 0, 1, 0, 0, 0, 1, 2200, 1300, 0});
  SetShape(motor, RootOf(motor), "Motor", MotorShape());
  SetShape(conveyor, RootOf(conveyor), "Conveyor", ConveyorFrameShape());
  SetShape(conveyor, belt, "Belt", BeltShape());
  ConveyorCycle(conveyor, FindInstance(RootOf(conveyor), "Belt.1"));
  return conveyor;
}

host::Document* Cell() {
  host::Document* base = PartDocument("RobotBase", "Base.json");
  host::Document* robot = Robot();
  host::Document* conveyor = Conveyor();
  host::Document* post = PartDocument("FencePost", "FencePost.json");
  host::Document* cell = ProductDocument("RobotCell", "RobotCell.json");
  host::Product* root = RootOf(cell);
  SetShape(base, RootOf(base), "Base", PlinthShape());
  SetShape(post, RootOf(post), "FencePost", PostShape());
  SetShape(cell, RootOf(cell), "RobotCell", FloorAndFenceShape());
  root->AddInstance("Base.1", RootOf(base));
  root->AddInstance("Robot.1", RootOf(robot));
  root->AddInstance("Conveyor.1", RootOf(conveyor));
  // The fence's file is not shipped: its reference stays not loaded.
  root->AddInstance("Fence.1", nullptr, "SafetyFence")->SetReferenceFile("Fence.json");
  // The posts, one part placed along the fence line, so that one can be moved alone.
  const std::vector<std::array<double, 2>> places = PostPlaces();
  for (std::size_t k = 0; k < places.size(); ++k)
    root->AddInstance("Post." + std::to_string(k + 1), RootOf(post))
        ->SetPlacement({1, 0, 0, 0, 1, 0, 0, 0, 1, places[k][0], places[k][1], 0});
  // The turret stands on the plinth, the motor on the floor.
  cell->AllowedContacts() = {{"Base.1", "Robot.1/Shoulder.1"}, {"", "Conveyor.1/Motor.1"}};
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
