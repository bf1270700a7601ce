#!/usr/bin/python3
"""Packs a map directory into one input of the run_fuzz target.

    pack_run_input.py MAPDIR OUTPUT [--answer y|n] [--fail-write N [--eio]]
                      [--script HEX]

The layout is drawn in tests/fuzz/run_fuzz.cpp: a flags byte, the failing
write when asked for, then the address table (ass.dbf when the map has it,
else inv.dbf), words.dbf and vsave.mem, each behind a two-byte length, then
the alert script (one byte per alert: below 16 Abort, else Ignore).
"""

import argparse
import os
import struct
import sys


def piece(path):
    data = open(path, "rb").read() if os.path.exists(path) else b""
    if len(data) > 0xFFFF:
        sys.exit(f"{path}: {len(data)} bytes, a piece holds at most 65535")
    return struct.pack("<H", len(data)) + data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mapdir")
    parser.add_argument("output")
    parser.add_argument("--answer", default="y", choices=["y", "n"])
    parser.add_argument("--fail-write", type=int, default=0)
    parser.add_argument("--eio", action="store_true")
    parser.add_argument("--script", default="")
    args = parser.parse_args()

    ass = os.path.exists(os.path.join(args.mapdir, "ass.dbf"))
    memory = os.path.join(args.mapdir, "vsave.mem")
    flags = (1 if ass else 0) | (2 if os.path.exists(memory) else 0)
    flags |= 4 if args.answer == "y" else 0
    out = b""
    if args.fail_write:
        flags |= 8 | (16 if args.eio else 0)
        out += struct.pack("<H", (args.fail_write - 1) % 512)
    out = bytes([flags]) + out
    out += piece(os.path.join(args.mapdir, "ass.dbf" if ass else "inv.dbf"))
    out += piece(os.path.join(args.mapdir, "words.dbf"))
    out += piece(memory)
    out += bytes.fromhex(args.script)
    with open(args.output, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
