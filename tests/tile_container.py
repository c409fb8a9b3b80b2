"""An independent writer of the tile section container, with `struct` only.

Every field is big-endian except the packed access point word, which is
little-endian. Tests build fixture tiles from these pieces; the world
generator extends it with real content.
"""
import struct

SIGNATURE = 0xABBA
TILE_HEADER, INDEX_MAC, AP_TABLE, HEADER_LOCATION, HEADER_KEY_LAT_LON = 1, 2, 3, 4, 5


def section(section_id, header_size, body_size, signature=SIGNATURE):
    return struct.pack(">HHII", signature, section_id, header_size, body_size)


def tile_header(version=381, y=1234567, x=3456789, expiration_age=3600, generation_time=1700000000):
    fields = struct.pack(">iIII7fQ", version, y, x, 7, 33.45, -165.68, 0.05, 0.05, 12.0, -3.0, 40.0,
                         generation_time)
    return section(TILE_HEADER, 192, 0) + fields + bytes(128) + struct.pack(">i", expiration_age) + bytes(8)


def ap_word(y, x, uncertainty, reach):
    return struct.pack("<I", y | x << 12 | uncertainty << 24 | reach << 28)


def mac_index(entries):
    body = b"".join(bytes(mac) + struct.pack(">I", offset) for mac, offset in entries)
    return section(INDEX_MAC, 8, len(body)) + struct.pack(">II", len(entries), 10) + body


def ap_table(entries):
    body = b"".join(bytes(mac) + ap_word(*cell) for mac, cell in entries)
    return section(AP_TABLE, 8, len(body)) + struct.pack(">II", len(entries), 10) + body


def wifi_tile(**header):
    mac = [0x00, 0x11, 0x22, 0x33, 0x44, 0x55]
    return tile_header(**header) + mac_index([(mac, 0)]) + ap_table([(mac, (0x234, 1, 0, 15))])
