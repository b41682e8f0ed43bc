#!/usr/bin/env python3
"""Counts what concurrent runs of cropname do to the files of a real bindfs mount while other
programs work beneath it and through it: files lost, doubled, hidden, and private names left.

Each round empties the backing directory, makes FILES files (each holding its own text), looks at
every one through the mount (so that the kernel keeps its entry and attributes, as bindfs lets it
for a second), then starts RUNS runs of cropname at once in the mount, with masks that overlap, and
meanwhile racers that act as the issue's reports do, each keeping every file under exactly one
name: beneath the mount, "mv A Z; echo new >A" (the doubling report) and "ln A MG; rm A; echo new
>A" (the loss report), and a plain "mv A fresh" beneath and through the mount. With --kills, one
run in each round is killed (SIGKILL) at a random instant.

After the round every file (the made ones and the racers' new ones) must have one ordinary name:
none and no private name is lost, none but a private name is hidden, two or more is doubled (a
run's kill between its link and its take leaves old and new, both names of one inode: counted
apart as doubled by a kill).

Usage: bench/fuse_races.py path/to/cropname [--rounds N] [--kills] [--seed N]
Needs root (or user_allow_other) and bindfs; takes a minute or two for the default rounds.
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

MASKS = [("*ab*", "/C:a"), ("*ab*", "/C:b"), ("_*", "/F:1"), ("*b*", "/F:2"),
         ("*", "/C:_"), ("?a*", "/C:a"), ("*", "/F:1"), ("*b?", "/C:b")]
FILES = 12
KINDS = [0, 1, 2, 3]


def private(name):
    return name.startswith(".cropname-")


def racer(back, mnt, stop, rnd, tag, made, turns):
    n = 0
    while not stop.is_set():
        with turns:
            n = act(back, mnt, rnd, tag, made, n)
        time.sleep(rnd.random() * 0.002)


# One step of a racer; racers take turns, so that no two of them act on one name at once.
def act(back, mnt, rnd, tag, made, n):
    names = [x for x in os.listdir(back) if not private(x) and not x.startswith("o")]
    if not names:
        return n
    name = rnd.choice(names)
    kind = rnd.choice(KINDS)
    fresh = "o%s-%d" % (tag, n)
    n += 1
    try:
        if kind == 0:  # the doubling report
            os.rename(os.path.join(back, name), os.path.join(back, fresh))
            text = "new %s-%d" % (tag, n)
            with open(os.path.join(back, name), "x") as f:
                f.write(text)
            made.append(text)
        elif kind == 1:  # the loss report
            os.link(os.path.join(back, name), os.path.join(back, fresh))
            try:
                os.stat(os.path.join(mnt, fresh))
            except OSError:
                pass
            # Only while name is still the linked file, and else the link goes again, so that
            # the racer itself doubles nothing (a few calls wide: the runs race them).
            kept = os.lstat(os.path.join(back, fresh)).st_ino
            try:
                if os.lstat(os.path.join(back, name)).st_ino != kept:
                    raise OSError()
                os.unlink(os.path.join(back, name))
            except OSError:
                os.unlink(os.path.join(back, fresh))
                return n
            text = "new %s-%d" % (tag, n)
            with open(os.path.join(back, name), "x") as f:
                f.write(text)
            made.append(text)
        else:  # a plain rename, beneath or through the mount
            root = back if kind == 2 else mnt
            os.rename(os.path.join(root, name), os.path.join(root, fresh))
    except OSError:
        pass
    return n


def held(back):
    out = {}
    for name in os.listdir(back):
        path = os.path.join(back, name)
        try:
            with open(path) as f:
                out[name] = f.read()
        except OSError:
            pass
    return out


def round_once(exe, back, mnt, rnd, r, kills, totals):
    for name in os.listdir(back):
        os.unlink(os.path.join(back, name))
    texts = []
    for i in range(FILES):
        name = "_" * (1 + i % 3) + "ab" + chr(ord("a") + i)
        text = "file %d-%d" % (r, i)
        with open(os.path.join(back, name), "w") as f:
            f.write(text)
        texts.append(text)
        os.stat(os.path.join(mnt, name))
    stop = threading.Event()
    made = []
    turns = threading.Lock()
    racers = [threading.Thread(target=racer, args=(back, mnt, stop, random.Random(rnd.random()),
                                                   "%d.%d" % (r, k), made, turns))
              for k in range(2)]
    for t in racers:
        t.start()
    procs = [subprocess.Popen([exe, os.path.join(mnt, m), o], cwd=mnt, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE) for m, o in MASKS]
    killed = None
    if kills:
        killed = rnd.randrange(len(procs))
        time.sleep(rnd.random() * 0.02)
        procs[killed].send_signal(signal.SIGKILL)
    errors = []
    for p in procs:
        errors.append(p.communicate()[1].decode(errors="replace"))
    stop.set()
    for t in racers:
        t.join()
    totals["runs"] += len(procs)
    names = {}
    for name, text in held(back).items():
        names.setdefault(text, []).append(name)
        if private(name):
            totals["private names left"] += 1
            if os.environ.get("RACES_VERBOSE"):
                print("round %d: %s left, holding %r; the runs said:\n%s"
                      % (r, name, text, "".join(errors)), file=sys.stderr)
    for text in texts + made:
        found = names.get(text, [])
        ordinary = [x for x in found if not private(x)]
        if not found:
            totals["lost"] += 1
            print("round %d: %r lost" % (r, text), file=sys.stderr)
        elif not ordinary:
            totals["hidden"] += 1
        elif len(ordinary) > 1:
            totals["doubled by a kill" if kills else "doubled"] += 1
            said = "".join(errors)
            if any('/%s"' % x in said for x in ordinary):
                totals["of them named in a message"] += 1
            if not kills:
                print("round %d: %r doubled: %s" % (r, text, ordinary), file=sys.stderr)
                if os.environ.get("RACES_VERBOSE"):
                    print("".join(errors), file=sys.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--rounds", type=int, default=2000)
    parser.add_argument("--kills", action="store_true")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if shutil.which("bindfs") is None:
        sys.exit("bindfs is not installed")
    top = tempfile.mkdtemp(prefix="cropname-races.")
    back, mnt = os.path.join(top, "back"), os.path.join(top, "mnt")
    os.mkdir(back)
    os.mkdir(mnt)
    subprocess.run(["bindfs", back, mnt], check=True)
    totals = dict.fromkeys(["runs", "lost", "doubled", "doubled by a kill",
                            "of them named in a message", "hidden", "private names left"], 0)
    rnd = random.Random(args.seed)
    try:
        for r in range(args.rounds):
            round_once(os.path.abspath(args.exe), back, mnt, rnd, r, args.kills, totals)
    finally:
        subprocess.run(["fusermount3", "-u", mnt]) if shutil.which("fusermount3") else \
            subprocess.run(["umount", mnt])
        shutil.rmtree(top, ignore_errors=True)
    print(", ".join("%s %d" % item for item in totals.items()))


if __name__ == "__main__":
    main()
