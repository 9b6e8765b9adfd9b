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


# ---- spliced packets -------------------------------------------------------------------------

DEM_PACKET = 7
DEM_COMPRESSED = 64  # the command flag of a Snappy-compressed body
SVC_USER_MESSAGE = 72
GAME_OVER = 346
BANNED_HEROES = 366


class BitWriter:
    """Bits least significant first, as the packet-message stream is read."""

    def __init__(self):
        self.value = 0
        self.bits = 0

    def write(self, value, count):
        self.value |= (value & ((1 << count) - 1)) << self.bits
        self.bits += count

    def ubitvar(self, value):
        if value < 16:
            self.write(value, 6)
        elif value < 1 << 8:
            self.write(16 | (value & 15), 6)
            self.write(value >> 4, 4)
        elif value < 1 << 12:
            self.write(32 | (value & 15), 6)
            self.write(value >> 4, 8)
        else:
            self.write(48 | (value & 15), 6)
            self.write(value >> 4, 28)

    def data(self, raw):
        for byte in raw:
            self.write(byte, 8)

    def bytes(self):
        return self.value.to_bytes((self.bits + 7) // 8, "little")


def user_message(msg_type, body):
    """A user message wrapped in svc_UserMessage: (inner type, inner body)."""
    return SVC_USER_MESSAGE, field_varint(1, msg_type) + field_bytes(2, body)


def packet_command(tick, messages):
    writer = BitWriter()
    for msg_type, body in messages:
        writer.ubitvar(msg_type)
        writer.data(varint(len(body)))
        writer.data(body)
    return command(DEM_PACKET, tick, field_bytes(3, writer.bytes()))


def read_varint(data, position):
    value = shift = 0
    while True:
        byte = data[position]
        position += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, position


def stop_offset(data):
    position = 16
    while True:
        start = position
        cmd, position = read_varint(data, position)
        _tick, position = read_varint(data, position)
        size, position = read_varint(data, position)
        if cmd & ~64 == DEM_STOP:
            return start
        position += size


def splice_packets(data, commands):
    """The demo with extra commands inserted before its stop command; header offsets follow."""
    at = stop_offset(data)
    extra = b"".join(commands)
    info_offset, spawn_offset = struct.unpack_from("<II", data, 8)
    moved = [offset + len(extra) if offset >= at else offset for offset in (info_offset, spawn_offset)]
    return data[:8] + struct.pack("<II", *moved) + data[16:at] + extra + data[at:]


def game_over(winning_team=None):
    return user_message(GAME_OVER, b"" if winning_team is None else field_varint(1, winning_team))


def banned_heroes(ids):
    return user_message(BANNED_HEROES, b"".join(field_varint(1, i) for i in ids))


def command_at(data, at):
    """(command, tick, body, end) of the command at byte `at`."""
    cmd, position = read_varint(data, at)
    tick, position = read_varint(data, position)
    size, position = read_varint(data, position)
    return cmd, tick, data[position : position + size], position + size


def replace_command(data, at, body, cmd=None):
    """The demo with the body of its command at byte `at` replaced (and its command number, when
    `cmd` is given); header offsets follow."""
    recorded, tick, _old, end = command_at(data, at)
    replacement = command(recorded if cmd is None else cmd, tick, body)
    shift = len(replacement) - (end - at)
    offsets = [offset + shift if offset > at else offset
               for offset in struct.unpack_from("<II", data, 8)]
    return data[:8] + struct.pack("<II", *offsets) + data[16:at] + replacement + data[end:]


def snappy_block_of_copies(copies):
    """A sound raw Snappy block: one literal zero byte, then `copies` copies of 64 bytes at offset
    1, each 3 bytes long: 64 × `copies` + 1 bytes once decompressed."""
    literal = b"\x00\x00"  # the tag of a one-byte literal, then the byte
    copy = b"\xfe\x01\x00"  # the tag of a 64-byte copy with a two-byte offset, then offset 1
    return varint(64 * copies + 1) + literal + copy * copies


def with_large_packet(data, tick, copies):
    """The demo with its packet command at `tick` replaced by a compressed one whose body is
    snappy_block_of_copies(copies): sound to decompress, but no packet once decompressed. The
    command's byte offset, and the new demo."""
    at = 16
    while True:
        cmd, command_tick, _body, end = command_at(data, at)
        if cmd & ~DEM_COMPRESSED == DEM_STOP:
            raise ValueError(f"no packet at tick {tick}")
        if cmd & ~DEM_COMPRESSED == DEM_PACKET and command_tick == tick:
            break
        at = end
    return at, replace_command(data, at, snappy_block_of_copies(copies),
                               cmd=DEM_PACKET | DEM_COMPRESSED)


def with_file_info(data, info):
    """The demo with its DEM_FileInfo command replaced by one carrying `info` (a body)."""
    return replace_command(data, struct.unpack_from("<I", data, 8)[0], info)


def with_file_header(data, fields):
    """The demo with its DEM_FileHeader re-encoded: each field number of `fields` is dropped and,
    unless its value is None, written again as those bytes; the other fields stay as recorded."""
    cmd, _tick, body, _end = command_at(data, 16)
    assert cmd == DEM_FILE_HEADER
    kept, i = b"", 0
    while i < len(body):
        start = i
        key, i = read_varint(body, i)
        if key & 7 == 0:
            _, i = read_varint(body, i)
        elif key & 7 == 2:
            length, i = read_varint(body, i)
            i += length
        else:
            i += 4 if key & 7 == 5 else 8
        if key >> 3 not in fields:
            kept += body[start:i]
    added = b"".join(field_bytes(number, value) for number, value in fields.items()
                     if value is not None)
    return replace_command(data, 16, kept + added)
