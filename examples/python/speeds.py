#!/usr/bin/env python3
"""The speeds of a cell's moved products: opens an assembly (the bundled robot cell unless
a file is named), extracts its recorded replays as NumPy arrays and prints, for each moved
product of each replay, its path length, top speed and top acceleration. With --plot
PICTURE it also draws each one's speed against time (matplotlib needed: without it, --plot
is refused before any work).

    python3 speeds.py [ASSEMBLY.json] [--plot speeds.png]

Each replay's track is an (n, 13) array: the time in seconds, then the 12 values of the
position (a 3x3 rotation, then the translation in millimetres in columns 10, 11, 12).
"""

import argparse
import pathlib
import sys

import numpy as np

import vlxcommondocument as vlx

HERE = pathlib.Path(__file__).resolve().parent
# The bundled cell: beside this file in the source tree, or where it is installed.
BUNDLED = [HERE.parent / "robot-cell" / "RobotCell.json", HERE.parent / "examples" / "robot-cell" / "RobotCell.json"]


def motion(track):
    """The times, and the speed (mm/s) and acceleration (mm/s^2) at each step of a track.

    The velocity of each step between two samples is its displacement over its time; the
    acceleration is the change of velocity between two steps over the time between their
    middles. Samples that do not come after the one before are left out.
    """
    time = track[:, 0]
    position = track[:, 10:13]
    keep = np.concatenate(([True], time[1:] > np.maximum.accumulate(time)[:-1]))
    time, position = time[keep], position[keep]
    step = np.diff(position, axis=0)
    dt = np.diff(time)
    velocity = step / dt[:, None]
    middle = (time[1:] + time[:-1]) / 2
    acceleration = np.linalg.norm(np.diff(velocity, axis=0), axis=1) / np.diff(middle)
    return middle, np.linalg.norm(step, axis=1), np.linalg.norm(velocity, axis=1), acceleration


def table(tracks):
    """One row per track: its names, samples, path length, top speed and top acceleration."""
    rows = []
    for (product, replay, moved), track in tracks.items():
        _, steps, speed, acceleration = motion(track)
        rows.append(
            {
                "product": product,
                "replay": replay,
                "moved": moved,
                "samples": len(track),
                "duration": float(track[-1, 0] - track[0, 0]) if len(track) else 0.0,
                "path": float(steps.sum()),
                "top_speed": float(speed.max()) if len(speed) else 0.0,
                "top_acceleration": float(acceleration.max()) if len(acceleration) else 0.0,
            }
        )
    return rows


def print_table(rows, out=sys.stdout):
    header = ("product", "replay", "moved", "samples", "duration s", "path mm", "top speed mm/s", "top accel mm/s2")
    cells = [
        (r["product"], r["replay"], r["moved"], str(r["samples"]), f"{r['duration']:.2f}", f"{r['path']:.1f}",
         f"{r['top_speed']:.1f}", f"{r['top_acceleration']:.1f}")
        for r in rows
    ]
    widths = [max(len(h), *(len(c[i]) for c in cells)) for i, h in enumerate(header)]
    for line in [header, tuple("-" * w for w in widths), *cells]:
        print(
            "  ".join(c.ljust(w) if i < 3 else c.rjust(w) for i, (c, w) in enumerate(zip(line, widths))).rstrip(),
            file=out,
        )


def pyplot():
    """matplotlib's pyplot drawing into files, or None when matplotlib is missing."""
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return None
    return plt


def plot(plt, tracks, picture):
    """Draws speed against time into picture, one line per track."""
    figure, axes = plt.subplots(figsize=(8, 4.5))
    for (product, replay, moved), track in tracks.items():
        time, _, speed, _ = motion(track)
        axes.plot(time, speed, label=f"{moved} ({replay}, {product})")
    axes.set_xlabel("time (s)")
    axes.set_ylabel("speed (mm/s)")
    axes.grid(True, alpha=0.3)
    axes.legend()
    figure.tight_layout()
    figure.savefig(picture)
    plt.close(figure)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("assembly", nargs="?", help="the assembly's root document (the bundled robot cell by default)")
    parser.add_argument("--plot", metavar="PICTURE", help="draw speed against time into PICTURE (needs matplotlib)")
    args = parser.parse_args(argv)
    # Asked for a picture that cannot be drawn: refused before any work.
    plt = pyplot() if args.plot else None
    if args.plot and plt is None:
        parser.error("--plot needs matplotlib, which is not installed (Debian: python3-matplotlib)")
    if args.assembly:
        assembly = pathlib.Path(args.assembly)
    else:
        assembly = next((p for p in BUNDLED if p.exists()), None)
        if assembly is None:
            parser.error("the bundled robot cell was not found; name an assembly")

    try:
        with vlx.Session() as session:
            document = session.open(assembly)
            # Each array views the model's track; copies are kept here so that the numbers
            # stay once the session is closed.
            tracks = {key: np.array(track) for key, track in vlx.extract_kinematics(document).items()}
    except vlx.VlxError as error:
        reason = f"; {error.reason}" if error.reason else ""
        print(f"{parser.prog}: error: {error} ({error.key}){reason}", file=sys.stderr)
        return 1

    if not tracks:
        print(f"{assembly}: no replay moves a product")
        return 0
    print(f"{assembly}: {len(tracks)} moved products")
    print_table(table(tracks))
    if args.plot:
        plot(plt, tracks, args.plot)
        print(f"speed against time: {args.plot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
