"""Hand-built demo files: the 16-byte header, a DEM_FileHeader and a DEM_FileInfo command."""

import struct

MAGIC = b"PBDEMS2\x00"
DEM_STOP, DEM_FILE_HEADER, DEM_FILE_INFO = 0, 1, 2


def varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field_varint(number, value):
    return varint(number << 3) + varint(value & 0xFFFFFFFFFFFFFFFF)


def field_bytes(number, data):
    return varint(number << 3 | 2) + varint(len(data)) + data


def field_float(number, value):
    return varint(number << 3 | 5) + struct.pack("<f", value)


def command(cmd, tick, body):
    return varint(cmd) + varint(tick) + varint(len(body)) + body


def header_body(build=10524, map_name="dl_test"):
    body = field_bytes(1, b"PBDEMS2")
    if map_name is not None:
        body += field_bytes(5, map_name.encode())
    if build is not None:
        body += field_varint(13, build)
    return body


def info_body(ticks=64000, seconds=1000.0):
    body = b""
    if seconds is not None:
        body += field_float(1, seconds)
    if ticks is not None:
        body += field_varint(2, ticks)
    return body


def demo_bytes(header=None, info=None):
    header = header_body() if header is None else header
    info = info_body() if info is None else info
    stream = command(DEM_FILE_HEADER, 0, header)
    info_offset = 16 + len(stream)
    stream += command(DEM_FILE_INFO, 0, info) + command(DEM_STOP, 0, b"")
    return MAGIC + struct.pack("<II", info_offset, 0) + stream
