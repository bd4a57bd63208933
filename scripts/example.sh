#!/usr/bin/env bash
# The main job on the bundled example: installs the Debian packages that are missing,
# builds vlxdoc (the `default` preset), runs it on the robot cell (examples/robot-cell/):
# its tree, containers, documents, the tables of its recorded motions, a picture of them,
# the clearance table of its cycle,
# the cell as an animated glTF file and as a page that plays it, the speeds of its moved
# products from Python, and says where the outputs went. An argument names another output folder.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
vlx_install_packages

cmake --preset default >/dev/null
cmake --build --preset default --target vlxdoc

vlxdoc=build/default/tools/vlxdoc/vlxdoc
example=examples/robot-cell
out="${1:-build/example}"
mkdir -p "$out"

echo
echo "== vlxdoc tree $example/RobotCell.json"
"$vlxdoc" tree "$example/RobotCell.json" | tee "$out/tree.txt"
"$vlxdoc" tree --json "$example/RobotCell.json" >"$out/tree.json"
echo
echo "== vlxdoc containers $example/RobotCell.json"
"$vlxdoc" containers "$example/RobotCell.json" | tee "$out/containers.txt"
echo
echo "== vlxdoc info $example/RobotCell.json $example/Base.json"
"$vlxdoc" info "$example/RobotCell.json" "$example/Base.json" | tee "$out/info.txt"
echo
echo "== vlxdoc check $example/*.json"
"$vlxdoc" check "$example"/*.json | tee "$out/check.txt"

echo
echo "== vlxdoc kinematics $example/RobotCell.json --out $out/kinematics"
"$vlxdoc" kinematics "$example/RobotCell.json" --out "$out/kinematics"
echo
echo "== vlxdoc plot $example/RobotCell.json --out $out/paths.svg (and .png)"
"$vlxdoc" plot "$example/RobotCell.json" --out "$out/paths.svg"
"$vlxdoc" plot "$example/RobotCell.json" --out "$out/paths.png"
echo
echo "== vlxdoc export-gltf $example/RobotCell.json $out/cell.glb"
"$vlxdoc" export-gltf "$example/RobotCell.json" "$out/cell.glb"
echo
echo "== vlxdoc clash $example/RobotCell.json --clearance 900 --out $out/clearance.txt (and .csv)"
# The cycle's clearance table: how close the gripper comes over the belt and the arm past
# the fence; exit 3 (a clash) stops the script.
"$vlxdoc" clash "$example/RobotCell.json" --clearance 900 --out "$out/clearance.txt"
"$vlxdoc" clash "$example/RobotCell.json" --clearance 900 --format csv --out "$out/clearance.csv"
cat "$out/clearance.txt"
echo
echo "== vlxdoc view $example/RobotCell.json $out/cell.html"
outputs="paths.svg, paths.png, clearance.txt, clearance.csv, cell.glb"
if "$vlxdoc" view "$example/RobotCell.json" "$out/cell.html"; then
  outputs="$outputs, cell.html (open it in a browser)"
else
  echo "(no page: this vlxdoc was built without Node.js and npm)"
fi


# The Python module, when this build has it (Python, NumPy and pybind11 were found).
if cmake --build --preset default --target help | grep -q '^vlxcommondocument:'; then
  cmake --build --preset default --target vlxcommondocument
  python=$(sed -n 's/^VLX_PYTHON_INTERPRETER:INTERNAL=//p' build/default/CMakeCache.txt)
  echo
  echo "== python3 examples/python/speeds.py $example/RobotCell.json"
  PYTHONPATH=build/default/python/package "$python" examples/python/speeds.py "$example/RobotCell.json" |
    tee "$out/speeds.txt"
  outputs="$outputs, speeds.txt"
else
  echo "(no speeds.txt: this build has no Python module)"
fi

echo
echo "Outputs are in $out/: tree.txt, tree.json, containers.txt, info.txt, check.txt,"
echo "kinematics/ (one CSV table per replay and moved product), $outputs"
echo "The program is $vlxdoc; try $vlxdoc --help."
