"""What the module's tests share: the module as built, the bundled example, and a check
that every test leaves no host object and no reference behind."""

import gc
import os
import pathlib

import pytest

import vlxcommondocument
import vlxcommondocument._testing as testing

SOURCE_DIR = pathlib.Path(os.environ.get("VLX_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
ROBOT_CELL = SOURCE_DIR / "examples" / "robot-cell" / "RobotCell.json"


@pytest.fixture(autouse=True)
def no_leaks():
    """Each test starts and ends with no live host object and no reference held."""
    gc.collect()
    assert (testing.live_objects(), testing.live_references()) == (0, 0)
    yield
    testing.clear_faults()
    gc.collect()
    assert (testing.live_objects(), testing.live_references()) == (0, 0), "the test left host objects behind"


@pytest.fixture
def session():
    with vlxcommondocument.Session() as opened:
        yield opened


@pytest.fixture
def robot_cell():
    return ROBOT_CELL
