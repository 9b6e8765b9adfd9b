#!/usr/bin/env python3
"""Spread user messages through a (stretched) replay, for the preload benchmark.

After the first packet command of every tick it inserts one more packet command of that tick
carrying three Damage messages (the sample replay has a packet about every third tick, so about
one a tick); every 64th such tick also a HeroKilled with two assisters, every 16th an
ImportantAbilityUsed. Both header offsets are patched. Prints the counts the benchmark checks.

    python3 tools/stretch_replay.py tests/data/deadlock_hltv_10524.dem build/match35.dem --minutes 35
    python3 bench/splice_events.py build/match35.dem build/match35_events.dem

Pure standard library; the entity indices are player pawns of deadlock_hltv_10524.
"""
import struct
import sys

PACKET, STOP, COMPRESSED = 7, 0, 64
PAWNS = (450, 452, 473)


def read_varint(b, i):
    value = shift = 0
    while True:
        byte = b[i]
        i += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, i


def varint(v):
    out = bytearray()
    while True:
        byte = v & 0x7F
        v >>= 7
        if v:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field(number, value):
    return varint(number << 3) + varint(value & 0xFFFFFFFFFFFFFFFF)


def field_bytes(number, data):
    return varint(number << 3 | 2) + varint(len(data)) + data


def field_float(number, value):
    return varint(number << 3 | 5) + struct.pack("<f", value)


def packet(tick, messages):
    bits = value = 0
    for msg_type, body in messages:
        for part, width in ((72 & 15 | 16, 6), (72 >> 4, 4)):  # ubitvar of svc_UserMessage (72)
            value |= part << bits
            bits += width
        wrapped = field(1, msg_type) + field_bytes(2, body)
        for byte in varint(len(wrapped)) + wrapped:
            value |= byte << bits
            bits += 8
    data = value.to_bytes((bits + 7) // 8, "little")
    body = field_bytes(3, data)
    return varint(PACKET) + varint(tick) + varint(len(body)) + body


def damage(tick):
    return (300, field(1, 20 + tick % 7) + field(3, 1) + field(4, 1 + tick % 3) + field(6, PAWNS[tick % 3])
            + field(8, PAWNS[(tick + 1) % 3]) + field(12, 500) + field(13, 1 << 33) + field(14, 1234)
            + field_float(27, 30.5) + field_float(28, 1.0) + field(29, tick))


def main():
    source, target = sys.argv[1], sys.argv[2]
    buf = open(source, "rb").read()
    out = bytearray(buf[:16])
    info_offset, spawn_offset = struct.unpack_from("<II", buf, 8)
    moved = {}
    i = 16
    last_tick = None
    counts = {"damage": 0, "kills": 0, "abilities": 0}
    while i < len(buf):
        start = i
        cmd, i = read_varint(buf, i)
        tick, i = read_varint(buf, i)
        size, i = read_varint(buf, i)
        i += size
        moved[start] = len(out)
        out += buf[start:i]
        if cmd & ~COMPRESSED == PACKET and tick != last_tick and tick < 1 << 31:
            last_tick = tick
            messages = [damage(tick), damage(tick + 1), damage(tick + 2)]
            counts["damage"] += 3
            if counts["damage"] % 192 == 0:
                messages.append((319, field(1, PAWNS[0]) + field(3, PAWNS[2]) + field(4, PAWNS[1]) + field(4, 7)))
                counts["kills"] += 1
            if counts["damage"] % 48 == 0:
                messages.append((365, field(1, PAWNS[2]) + field_bytes(3, b"citadel_ability_rocket")))
                counts["abilities"] += 1
            out += packet(tick, messages)
    struct.pack_into("<II", out, 8, moved.get(info_offset, 0), moved.get(spawn_offset, 0))
    open(target, "wb").write(out)
    print(counts["damage"], counts["kills"], counts["abilities"])


if __name__ == "__main__":
    main()
