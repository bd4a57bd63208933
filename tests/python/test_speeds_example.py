"""The example examples/python/speeds.py on the robot cell: its table, its numbers against
the cell's recorded motion (the belt runs at 150 mm/s, 1800 mm in the 12 s cycle), and its
picture when matplotlib is there."""

import os
import runpy
import subprocess
import sys

import numpy as np
import pytest

from conftest import ROBOT_CELL, SOURCE_DIR

EXAMPLE = SOURCE_DIR / "examples" / "python" / "speeds.py"


def run(*args):
    done = subprocess.run([sys.executable, str(EXAMPLE), *map(str, args)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


def rows(out):
    """The table's rows by moved product: the numbers after the names."""
    lines = out.splitlines()
    dashes = next(i for i, line in enumerate(lines) if line.startswith("---"))
    table = {}
    for line in lines[dashes + 1 :]:
        words = line.split()
        if len(words) != 8:
            break
        table[words[2]] = (words[0], words[1], int(words[3]), *map(float, words[4:]))
    return table


def test_speeds_of_the_robot_cell():
    out = run()  # the bundled cell by default
    assert out.splitlines()[0] == f"{ROBOT_CELL}: 3 moved products"
    table = rows(out)
    assert sorted(table) == ["Belt.1", "Forearm.1", "Wrist.1"]
    # product, replay, samples, duration s, path mm, top speed mm/s, top acceleration mm/s^2
    assert table["Belt.1"] == ("Conveyor", "Cycle", 1201, 12.0, 1800.0, 150.0, 0.0)
    for moved in ("Forearm.1", "Wrist.1"):
        product, replay, samples, duration, path, speed, acceleration = table[moved]
        assert (product, replay, samples, duration) == ("Robot", "Cycle", 1201, 12.0)
        # The arm swings out and back: a path at least its reach, a speed that rises and falls.
        assert path > 900 and speed > 0 and acceleration > 0
    assert run(ROBOT_CELL) == out


def test_motion_of_a_known_track():
    """The numbers of a track made here: 2 s at rest, then 10 mm/s^2 along y for 2 s."""
    table = runpy.run_path(str(EXAMPLE), run_name="speeds")["table"]
    time = np.linspace(0, 4, 401)
    y = np.where(time > 2, 5 * (time - 2) ** 2, 0.0)
    track = np.zeros((len(time), 13))
    track[:, 0] = time
    track[:, 1] = track[:, 5] = track[:, 9] = 1
    track[:, 11] = y
    # A repeated sample and one back in time are left out (else: a speed without end, a
    # longer path).
    track = np.insert(track, [100, 350], [track[100], track[300]], axis=0)
    row = table({("P", "R", "M"): track})[0]
    assert row["samples"] == len(time) + 2
    assert row["path"] == pytest.approx(20.0)
    assert row["top_speed"] == pytest.approx(20.0, rel=1e-2)
    assert row["top_acceleration"] == pytest.approx(10.0, rel=1e-6)


def test_speeds_picture(tmp_path):
    picture = tmp_path / "speeds.png"
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        pytest.skip("no matplotlib: test_speeds_picture_without_matplotlib covers --plot")
    out = run("--plot", picture)
    assert f"speed against time: {picture}" in out
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_speeds_picture_without_matplotlib(tmp_path):
    """Without matplotlib (here a matplotlib that cannot be imported, first on the path),
    --plot is refused with the reason and a failing status, before any work."""
    blocked = tmp_path / "blocked" / "matplotlib"
    blocked.mkdir(parents=True)
    (blocked / "__init__.py").write_text('raise ImportError("no matplotlib here")\n')
    picture = tmp_path / "speeds.png"
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([str(blocked.parent), os.environ.get("PYTHONPATH", "")]))
    done = subprocess.run([sys.executable, str(EXAMPLE), "--plot", str(picture)], capture_output=True, text=True,
                          env=environment)
    assert done.returncode == 2 and done.stdout == ""
    assert "--plot needs matplotlib, which is not installed" in done.stderr
    assert not picture.exists()


def test_speeds_of_a_file_that_is_none(tmp_path):
    broken = tmp_path / "broken.json"
    broken.write_text("{}")
    done = subprocess.run([sys.executable, str(EXAMPLE), str(broken)], capture_output=True, text=True)
    assert (done.returncode, done.stdout) == (1, "")
    assert done.stderr.startswith("speeds.py: error: ") and "VLXInvalidFileInput" in done.stderr
