#!/usr/bin/env python3
"""Stretch a short replay into a long one, for the tests and benchmarks that need a whole match.

    python3 tools/stretch_replay.py IN.dem OUT.dem --minutes 35     # about a whole match
    python3 tools/stretch_replay.py IN.dem OUT.dem --repeats 6      # six times the recording

The long replay keeps the short one's header and signon, then plays its recorded stretch (from
the first full packet after the sync tick up to the stop command) again and again, each repeat's
ticks shifted to follow the previous repeat, and ends with the short replay's closing commands
(stop, spawn groups, file info) at the new last tick. The file info is rewritten for the new
length and the header's two offsets are set to where the spawn groups and file info now stand.

Every repeat opens with the full packet, so each starts from a whole entity state and the replay
has one keyframe per repeat. With --full-every N only every Nth repeat keeps its full packet: the
others play their deltas over the state the previous repeat left, a more match-like share of full
packets that relies on the decoder taking entities that are created again or left stale.

Standard library only. The tests import it for `read_commands` and `packet_ticks`.
"""
from __future__ import annotations

import argparse
import struct
import sys
from typing import NamedTuple

MAGIC = b"PBDEMS2\x00"
HEADER_SIZE = 16  # the magic, then the file info's and the spawn groups' offsets (uint32 LE)
COMPRESSED = 0x40  # set on a command whose body is Snappy-compressed
STOP, FILE_INFO, SYNC_TICK, PACKET, FULL_PACKET, SPAWN_GROUPS = 0, 2, 3, 7, 13, 15
TICKS_PER_SECOND = 64

# CDemoFileInfo's fields that describe the length: playback_time (float), playback_ticks and
# playback_frames (varints). Its other fields are kept as recorded.
PLAYBACK_TIME, PLAYBACK_TICKS, PLAYBACK_FRAMES = 1, 2, 3


class Command(NamedTuple):
    word: int  # the command number as written, compression flag included
    tick: int  # as written: 0xFFFFFFFF before the first tick
    body: bytes

    @property
    def kind(self) -> int:
        return self.word & ~COMPRESSED


def read_varint(data: bytes, pos: int) -> tuple[int, int]:
    value = 0
    for shift in range(0, 64, 7):
        if pos >= len(data):
            raise ValueError("replay ends inside a varint")
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        if byte < 0x80:
            return value, pos
    raise ValueError(f"varint longer than 10 bytes at offset {pos}")


def varint(value: int) -> bytes:
    out = bytearray()
    while value >= 0x80:
        out.append(value & 0x7F | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def read_commands(data: bytes) -> list[Command]:
    """The replay's commands in file order."""
    if data[:len(MAGIC)] != MAGIC or len(data) < HEADER_SIZE:
        raise ValueError("not a Source 2 replay: the file does not start with PBDEMS2")
    commands = []
    pos = HEADER_SIZE
    while pos < len(data):
        word, pos = read_varint(data, pos)
        tick, pos = read_varint(data, pos)
        size, pos = read_varint(data, pos)
        if pos + size > len(data):
            raise ValueError(f"command at offset {pos} runs past the end of the file")
        commands.append(Command(word, tick, data[pos:pos + size]))
        pos += size
    return commands


def packet_ticks(data: bytes) -> list[int]:
    """The ticks at which the replay records a packet or full packet, ascending, each once."""
    return sorted({c.tick for c in read_commands(data) if c.kind in (PACKET, FULL_PACKET)})


def encode(word: int, tick: int, body: bytes) -> bytes:
    return varint(word) + varint(tick & 0xFFFFFFFF) + varint(len(body)) + body


def skip_field(body: bytes, pos: int, wire_type: int) -> int:
    if wire_type == 0:
        return read_varint(body, pos)[1]
    if wire_type == 1:
        return pos + 8
    if wire_type == 2:
        size, pos = read_varint(body, pos)
        return pos + size
    if wire_type == 5:
        return pos + 4
    raise ValueError(f"file info holds a field of wire type {wire_type}")


def file_info(recorded: bytes, last_tick: int, frames: int) -> bytes:
    """The recorded file info with its length fields set to the stretched replay's."""
    kept = bytearray()
    pos = 0
    while pos < len(recorded):
        start = pos
        key, pos = read_varint(recorded, pos)
        pos = skip_field(recorded, pos, key & 7)
        if key >> 3 not in (PLAYBACK_TIME, PLAYBACK_TICKS, PLAYBACK_FRAMES):
            kept += recorded[start:pos]
    length = (varint(PLAYBACK_TIME << 3 | 5) + struct.pack("<f", last_tick / TICKS_PER_SECOND)
              + varint(PLAYBACK_TICKS << 3) + varint(last_tick)
              + varint(PLAYBACK_FRAMES << 3) + varint(frames))
    return length + bytes(kept)


class Parts(NamedTuple):
    lead: list[Command]     # the signon and whatever stands before the first full packet
    stretch: list[Command]  # the full packet and the commands up to the stop
    closing: list[Command]  # stop, spawn groups, file info
    step: int               # the tick shift from one repeat to the next


def split(data: bytes) -> Parts:
    commands = read_commands(data)
    kinds = [c.kind for c in commands]
    try:
        sync = kinds.index(SYNC_TICK)
        full = kinds.index(FULL_PACKET, sync)
        stop = kinds.index(STOP, full)
    except ValueError:
        raise ValueError("the replay lacks a sync tick, a full packet after it or a stop after "
                         "that") from None
    stretch = commands[full:stop]
    if any(c.kind == FILE_INFO and c.word & COMPRESSED for c in commands[stop:]):
        raise ValueError("the replay's file info is compressed")
    # The next repeat follows the last tick after the recording's own last interval.
    last_interval = stretch[-1].tick - stretch[-2].tick if len(stretch) > 1 else 1
    step = max(1, max(c.tick for c in stretch) - stretch[0].tick + last_interval)
    return Parts(commands[:full], stretch, commands[stop:], step)


def stretch_replay(data: bytes, repeats: int, full_every: int = 1) -> tuple[bytes, int]:
    """The replay played `repeats` times over, and its last tick."""
    if repeats < 1 or full_every < 1:
        raise ValueError("repeats and full_every must be at least 1")
    parts = split(data)
    out = bytearray(data[:HEADER_SIZE])
    for command in parts.lead:
        out += encode(*command)
    frames = 0
    for repeat in range(repeats):
        shift = repeat * parts.step
        keyframe = repeat % full_every == 0
        for position, command in enumerate(parts.stretch):
            if position == 0 and not keyframe:
                continue
            out += encode(command.word, command.tick + shift, command.body)
            frames += 1
    last_tick = max(c.tick for c in parts.stretch) + (repeats - 1) * parts.step
    offsets = {FILE_INFO: 0, SPAWN_GROUPS: 0}
    for command in parts.closing:
        body = command.body
        if command.kind in offsets:
            offsets[command.kind] = len(out)
        if command.kind == FILE_INFO:
            body = file_info(body, last_tick, frames)
        out += encode(command.word, last_tick, body)
    struct.pack_into("<II", out, len(MAGIC), offsets[FILE_INFO], offsets[SPAWN_GROUPS])
    return bytes(out), last_tick


def repeats_for_minutes(data: bytes, minutes: float) -> int:
    return max(1, round(minutes * 60 * TICKS_PER_SECOND / split(data).step))


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("input", help="the short replay")
    parser.add_argument("output", help="where the long replay is written")
    length = parser.add_mutually_exclusive_group(required=True)
    length.add_argument("--minutes", type=float, help="about this long at 64 ticks a second")
    length.add_argument("--repeats", type=int, help="this many repeats of the recording")
    parser.add_argument("--full-every", type=int, default=1, metavar="N",
                        help="keep the full packet of every Nth repeat only (default 1: all)")
    args = parser.parse_args(argv)
    try:
        with open(args.input, "rb") as source:
            data = source.read()
        repeats = args.repeats
        if repeats is None:
            repeats = repeats_for_minutes(data, args.minutes)
        long_replay, last_tick = stretch_replay(data, repeats, args.full_every)
        with open(args.output, "wb") as target:
            target.write(long_replay)
    except (OSError, ValueError) as error:
        print(f"stretch_replay: {args.input}: {error}", file=sys.stderr)
        return 1
    print(f"{args.output}: {len(long_replay)} bytes, {repeats} repeats, last tick {last_tick}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
