#!/usr/bin/env python3
"""A PRT version 1 reader and writer written from the published layout alone.

  prt_reference.py read FILE
      Verifies FILE strictly as a version 1 file with a 56-byte header and
      44-byte channel definitions, then prints
        count N
        record R
        channel NAME TYPE ARITY OFFSET        (one per definition, in order)
        value I NAME V1 ... VARITY            (one per particle and channel)
      Exits 1 with the reason on stderr when a check fails.

  prt_reference.py write FILE LAYOUT
      Writes FILE from the file LAYOUT, which holds a JSON object: "count",
      "channels" (each "name", "type", "arity", optional "offset", and
      "values": one list of arity numbers per particle), optional
      "header_length" (56), "version" (1), "definition_length" (44) and
      "level" (zlib level, 9).
"""

import json
import struct
import sys
import zlib

MAGIC = bytes([0xC0, 0x50, 0x52, 0x54, 0x0D, 0x0A, 0x1A, 0x0A])
SIGNATURE = b"Extensible Particle Format"
# Data-type code: (struct format, bytes).
TYPES = {0: ("h", 2), 1: ("i", 4), 2: ("q", 8), 3: ("e", 2), 4: ("f", 4), 5: ("d", 8),
         6: ("H", 2), 7: ("I", 4), 8: ("Q", 8), 9: ("b", 1), 10: ("B", 1)}


class Damaged(Exception):
    pass


def check(condition, why):
    if not condition:
        raise Damaged(why)


def read_header(data):
    check(len(data) >= 68, "file shorter than header and table words")
    check(data[0:8] == MAGIC, "magic")
    (header_length,) = struct.unpack_from("<i", data, 8)
    check(header_length == 56, "header length %d" % header_length)
    check(data[12:44] == SIGNATURE + bytes(32 - len(SIGNATURE)), "signature")
    version, count = struct.unpack_from("<iq", data, 44)
    check(version == 1, "version %d" % version)
    check(count >= 0, "particle count %d" % count)
    reserved, channel_count, definition_length = struct.unpack_from("<iii", data, 56)
    check(reserved == 4, "reserved word %d" % reserved)
    check(channel_count >= 0, "channel count %d" % channel_count)
    check(definition_length == 44, "definition length %d" % definition_length)
    return count, channel_count


def read_channels(data, channel_count):
    check(len(data) >= 68 + 44 * channel_count, "channel table cut short")
    channels = []
    for c in range(channel_count):
        at = 68 + 44 * c
        raw_name = data[at:at + 32]
        end = raw_name.find(b"\0")
        check(end > 0, "channel %d: name empty or not terminated" % c)
        check(raw_name[end:] == bytes(32 - end), "channel %d: name not zero-padded" % c)
        type_code, arity, offset = struct.unpack_from("<iii", data, at + 32)
        check(type_code in TYPES, "channel %d: type %d" % (c, type_code))
        check(arity >= 1, "channel %d: arity %d" % (c, arity))
        channels.append((raw_name[:end].decode("ascii"), type_code, arity, offset))
    record = 0
    for name, type_code, arity, offset in sorted(channels, key=lambda channel: channel[3]):
        check(offset == record, "channel %s: offset %d, expected %d" % (name, offset, record))
        record += TYPES[type_code][1] * arity
    return channels, record


def inflate_body(body, expected):
    inflater = zlib.decompressobj()
    try:
        raw = inflater.decompress(body) + inflater.flush()
    except zlib.error as error:
        raise Damaged("zlib stream: %s" % error)
    check(inflater.eof, "zlib stream does not end")
    check(inflater.unused_data == b"", "%d bytes after the zlib stream" % len(inflater.unused_data))
    check(struct.unpack(">I", body[-4:])[0] == zlib.adler32(raw), "Adler-32")
    check(len(raw) == expected, "body inflates to %d bytes, expected %d" % (len(raw), expected))
    return raw


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    count, channel_count = read_header(data)
    channels, record = read_channels(data, channel_count)
    raw = inflate_body(data[68 + 44 * channel_count:], count * record)
    lines = ["count %d" % count, "record %d" % record]
    lines += ["channel %s %d %d %d" % channel for channel in channels]
    for i in range(count):
        for name, type_code, arity, offset in channels:
            code, size = TYPES[type_code]
            values = struct.unpack_from("<%d%s" % (arity, code), raw, i * record + offset)
            lines.append("value %d %s %s" % (i, name, " ".join(repr(v) for v in values)))
    print("\n".join(lines))


def write(path, layout):
    channels = layout["channels"]
    offset = 0
    for channel in channels:
        channel.setdefault("offset", offset)
        offset = max(offset, channel["offset"] + TYPES[channel["type"]][1] * channel["arity"])
    record = offset
    count = layout["count"]
    raw = bytearray(count * record)
    for channel in channels:
        code, size = TYPES[channel["type"]]
        for i, values in enumerate(channel["values"]):
            struct.pack_into("<%d%s" % (channel["arity"], code), raw, i * record + channel["offset"], *values)
    header_length = layout.get("header_length", 56)
    definition_length = layout.get("definition_length", 44)
    out = bytearray(MAGIC)
    out += struct.pack("<i", header_length) + SIGNATURE + bytes(32 - len(SIGNATURE))
    out += struct.pack("<iq", layout.get("version", 1), count) + bytes(max(header_length - 56, 0))
    out += struct.pack("<iii", 4, len(channels), definition_length)
    for channel in channels:
        name = channel["name"].encode("ascii")
        out += name + bytes(32 - len(name))
        out += struct.pack("<iii", channel["type"], channel["arity"], channel["offset"])
        out += bytes(definition_length - 44)
    out += zlib.compress(bytes(raw), layout.get("level", 9))
    with open(path, "wb") as f:
        f.write(out)


def main(argv):
    if len(argv) == 3 and argv[1] == "read":
        try:
            read(argv[2])
        except Damaged as damage:
            print("%s: %s" % (argv[2], damage), file=sys.stderr)
            return 1
        return 0
    if len(argv) == 4 and argv[1] == "write":
        with open(argv[3]) as f:
            write(argv[2], json.load(f))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
