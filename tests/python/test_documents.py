"""The module's documents, products and sessions against the bundled robot cell."""

import vlxcommondocument


def test_opens_the_robot_cell(session, robot_cell):
    document = session.open(robot_cell)
    assert document.root.part_number == "RobotCell"
