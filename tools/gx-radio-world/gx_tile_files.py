"""Tile files of every kind, written with `struct` only, independently of the
daemon's readers.

The container: a file is a run of sections, each a 12-byte section header
{signature 0xABBA, section id (16-bit), header size, body size (32-bit)}, its
sub-header and its records; every field big-endian except the packed Wi-Fi
access point word (little-endian) and the app entry's flags word (as stored,
low byte first). Kinds:

  wifi_tile       header (1), MAC index (2), access point table (3)
  cell_tile       key/lat/lon header (5), index (6), entries (7); GSM, LTE and
                  CDMA entries of 14 bytes, coarse cell entries of 16
  app_tile        header location (4), index grid (8), entries (9), regional
                  entries (10)
  dem_tile        header location (4) followed by a GXDEM payload (dem_payload)
  avl_file        the elevation availability bitmap behind its 132-byte header

Every writer takes its records in any order and sorts them as the readers
expect; keyword arguments override the sizes and counts so that tests can
write lying files. Standard library only.
"""
import math
import struct
import time
import zlib

SIGNATURE = 0xABBA
(TILE_HEADER, INDEX_MAC, AP_TABLE, HEADER_LOCATION, HEADER_KEY_LAT_LON, KEY_INDEX, KEY_ENTRIES, APP_INDEX,
 APP_ENTRIES, APP_REGIONAL) = range(1, 11)

# Uncertainty code k is 40 * 1.1438^k metres, reach code k 150 * 1.225^k.
UNCERTAINTY = [round(40 * 1.1438 ** k, 10) for k in range(16)]
REACH = [round(150 * 1.225 ** k, 10) for k in range(16)]


def section(section_id, header_size, body_size, signature=SIGNATURE):
    return struct.pack(">HHII", signature, section_id, header_size, body_size)


def mac_bytes(mac):
    """"00:1a:2b:3c:4d:5e" or six integers."""
    if isinstance(mac, str):
        return bytes(int(part, 16) for part in mac.split(":"))
    return bytes(mac)


# ---- headers ----

def tile_header(version=381, y=1234567, x=3456789, altitude=12.0, min_altitude=-3.0, max_altitude=40.0,
                generation_time=1700000000, expiration_age=3600, corner=(0.0, 0.0), delta=(0.05, 0.05),
                input_points=7):
    fields = struct.pack(">iIII7fQ", version, y, x, input_points, corner[0], corner[1], delta[0], delta[1], altitude,
                         min_altitude, max_altitude, generation_time)
    return section(TILE_HEADER, 192, 0) + fields + bytes(128) + struct.pack(">i", expiration_age) + bytes(8)


def _location_fields(version, y, x, corner, delta, generation_time, expiration_age):
    return (struct.pack(">iII4fQ", version, y, x, corner[0], corner[1], delta[0], delta[1], generation_time) +
            bytes(128) + struct.pack(">i", expiration_age) + bytes(8))


def header_location(version=381, y=1234000, x=3456000, corner=(33.4, 165.6), delta=(0.1, 0.1),
                    generation_time=1700000000, expiration_age=3600):
    return section(HEADER_LOCATION, 176, 0) + _location_fields(version, y, x, corner, delta, generation_time,
                                                               expiration_age)


def header_key_lat_lon(version=381, y=1234000, x=3456000, sec_key=0xFFFFFFFFFFFFFFFF, corner=(33.4, -165.6),
                       delta=(0.5, 0.5), generation_time=1700000000, expiration_age=3600):
    return (section(HEADER_KEY_LAT_LON, 184, 0) +
            _location_fields(version, y, x, corner, delta, generation_time, expiration_age) +
            struct.pack(">Q", sec_key))


# ---- Wi-Fi ----

def ap_word(y, x, uncertainty, reach):
    return struct.pack("<I", y | x << 12 | uncertainty << 24 | reach << 28)


def table(section_id, records, entry_size, count=None, stated_entry_size=None, body_size=None):
    body = b"".join(records)
    count = len(records) if count is None else count
    stated = entry_size if stated_entry_size is None else stated_entry_size
    size = len(body) if body_size is None else body_size
    return section(section_id, 8, size) + struct.pack(">II", count, stated) + body


def wifi_tile(aps, index_step=4, header=None, index=True, positions=None, **table_args):
    """aps: [(mac, (y, x, uncertainty code, reach code))]. The index names
    every index_step-th record and the last one; positions overrides it with
    record numbers, or (record whose MAC is named, position stated) pairs."""
    aps = sorted(((mac_bytes(mac), cell) for mac, cell in aps), key=lambda ap: ap[0])
    records = [mac + ap_word(*cell) for mac, cell in aps]
    out = tile_header(**(header or {}))
    if index:
        picks = sorted(set(list(range(0, len(aps), index_step)) + ([len(aps) - 1] if aps else [])))
        if positions is not None:
            picks = positions
        pairs = [p if isinstance(p, tuple) else (min(p, len(aps) - 1), p) for p in picks]
        entries = [aps[r][0] + struct.pack(">I", p) for r, p in pairs]
        out += table(INDEX_MAC, entries, 10)
    return out + table(AP_TABLE, records, 10, **table_args)


def read_wifi_tile(data):
    """The sections of a Wi-Fi tile as read by the layout alone: {"header":
    dict or None, "index": [(mac bytes, position)], "aps": [(mac bytes, (y, x,
    uncertainty, reach))]}. Stops at the first section that does not fit."""
    out = {"header": None, "index": [], "aps": []}
    offset = 0
    while offset + 12 <= len(data):
        signature, sid, header_size, body_size = struct.unpack_from(">HHII", data, offset)
        if signature != SIGNATURE:
            break
        if sid == TILE_HEADER and offset + 204 <= len(data):
            f = struct.unpack_from(">iIII7fQ", data, offset + 12)
            names = ("version", "y", "x", "input_points", "corner_lat", "corner_lon", "delta_lat", "delta_lon",
                     "altitude", "min_altitude", "max_altitude", "generation_time")
            out["header"] = dict(zip(names, f))
            out["header"]["expiration_age"] = struct.unpack_from(">i", data, offset + 192)[0]
            offset += 204
        elif sid in (INDEX_MAC, AP_TABLE) and offset + 20 <= len(data):
            count, _ = struct.unpack_from(">II", data, offset + 12)
            start = offset + 20
            for k in range(count):
                rec = data[start + 10 * k:start + 10 * k + 10]
                if len(rec) < 10:
                    break
                if sid == INDEX_MAC:
                    out["index"].append((rec[:6], struct.unpack(">I", rec[6:])[0]))
                else:
                    word = struct.unpack("<I", rec[6:])[0]
                    out["aps"].append((rec[:6], (word & 0xfff, (word >> 12) & 0xfff, (word >> 24) & 0xf, word >> 28)))
            offset = start + 10 * count
        else:
            break
    return out


# ---- cells ----

CELL_KINDS = {
    # kind: (key struct, entry size, index size)
    "gsm": (">II", 14),
    "lte": (">II", 14),
    "cdma": (">II", 14),
    "coarse": (">HHI", 16),
}


def cell_entry(kind, key, sub_y, sub_x, h_unc):
    fmt, size = CELL_KINDS[kind]
    record = struct.pack(fmt, *key) + struct.pack(">HHB", sub_y, sub_x, h_unc)
    return record + bytes(size - len(record))


def cell_tile(kind, cells, index_step=4, header=None, index=True, offsets=None, entry_size=None, **table_args):
    """cells: [(key tuple, sub_y, sub_x, h_unc)]; the index samples every
    index_step-th entry and the last one (offsets as wifi_tile's positions)."""
    fmt, size = CELL_KINDS[kind]
    cells = sorted(cells, key=lambda c: tuple(c[0]))
    records = [cell_entry(kind, *c) for c in cells]
    if entry_size is not None and entry_size > size:
        records = [r + bytes(entry_size - size) for r in records]
    out = header_key_lat_lon(**(header or {}))
    if index:
        picks = sorted(set(list(range(0, len(cells), index_step)) + ([len(cells) - 1] if cells else [])))
        if offsets is not None:
            picks = offsets
        pairs = [p if isinstance(p, tuple) else (min(p, len(cells) - 1), p) for p in picks]
        entries = [struct.pack(fmt, *cells[r][0]) + struct.pack(">I", p) for r, p in pairs]
        out += table(KEY_INDEX, entries, 12)
    return out + table(KEY_ENTRIES, records, entry_size or size, **table_args)


def read_cell_tile(data, kind):
    """The entries of a cell tile as read by the layout alone: {"header": {"y", "x", "sec_key"} or None,
    "entries": [(key tuple, sub_y, sub_x, h_unc)]}."""
    fmt, size = CELL_KINDS[kind]
    key_size = struct.calcsize(fmt)
    out = {"header": None, "entries": []}
    offset = 0
    while offset + 12 <= len(data):
        signature, sid, header_size, body_size = struct.unpack_from(">HHII", data, offset)
        if signature != SIGNATURE:
            break
        if sid == HEADER_KEY_LAT_LON and offset + 12 + header_size <= len(data):
            _, y, x = struct.unpack_from(">iII", data, offset + 12)
            out["header"] = {"y": y, "x": x, "sec_key": struct.unpack_from(">Q", data, offset + 12 + 176)[0]}
            offset += 12 + header_size
        elif sid in (KEY_INDEX, KEY_ENTRIES) and offset + 20 <= len(data):
            count, entry_size = struct.unpack_from(">II", data, offset + 12)
            start = offset + 20
            if sid == KEY_ENTRIES:
                for k in range(count):
                    rec = data[start + entry_size * k:start + entry_size * k + size]
                    if len(rec) < size:
                        break
                    sub_y, sub_x, h_unc = struct.unpack_from(">HHB", rec, key_size)
                    out["entries"].append((struct.unpack_from(fmt, rec), sub_y, sub_x, h_unc))
            offset = start + body_size
        else:
            break
    return out


# ---- app recommendations ----

def app_entry(y, x, zeno_id, radius=5, rank_ins=3, rank_unins=4, age=0, tourist=0):
    flags = (age & 0xF) | (tourist & 1) << 4
    return struct.pack(">HHIBB", y, x, zeno_id, radius, rank_ins << 4 | rank_unins) + struct.pack("<H", flags)


def app_tile(entries, regional=(), grid=(16, 16), sub_grid=256, extra=(2, 2), header=None, index=True,
             index_offsets=None, entries_count=None):
    """entries: [(y, x, zenoId, ...)] sorted by row y; the index grid holds,
    for each index row, the first entry at or above that row's first sub-grid
    row (every column alike)."""
    entries = sorted(entries, key=lambda e: (e[0], e[1], e[2]))
    records = [app_entry(*e) for e in entries]
    out = header_location(**(header or {}))
    if index:
        height, width = grid
        rows_per = sub_grid // height
        offsets = []
        for r in range(height):
            first = next((i for i, e in enumerate(entries) if e[0] >= r * rows_per), len(entries))
            offsets += [first] * width
        if index_offsets is not None:
            offsets = index_offsets
        body = b"".join(struct.pack(">I", o) for o in offsets)
        out += section(APP_INDEX, 12, len(body)) + struct.pack(">III", height, width, 4) + body
    body = b"".join(records)
    count = len(records) if entries_count is None else entries_count
    out += section(APP_ENTRIES, 16, len(body)) + struct.pack(">IIIHH", count, 12, 0, extra[0], extra[1]) + body
    if regional:
        body = b"".join(app_entry(*e) for e in regional)
        out += section(APP_REGIONAL, 8, len(body)) + struct.pack(">II", len(regional), 12) + body
    return out


# ---- elevation ----

def _double_words(value):
    bits = struct.unpack(">Q", struct.pack(">d", value))[0]
    return bits >> 32, bits & 0xFFFFFFFF


def dem_payload(nrows, ncols, data=b"", version=2, header_length=100, no_data=255, min_lat=37.1, min_lon=-122.1,
                cellsize=0.1 / 300, max_height=100.0, min_height=0.0, height_scale=1.0, undulation=-32.5,
                height_accuracy=2.0, byte26=0, byte27=0, data_size=None, crc=None):
    """The 100-byte header (crc over header and data with its own four bytes
    as zero) and the data section."""
    lat_hi, lat_lo = _double_words(min_lat)
    lon_hi, lon_lo = _double_words(min_lon)
    size = len(data) if data_size is None else data_size
    header = (b"GXDEM" + b"-test-v2-" + struct.pack(">BBBBB", version, header_length, no_data, 0, 0) + bytes(5) +
              b"\x12\x34" + struct.pack(">BB", byte26, byte27) + struct.pack(">IQ", 0, 0) +
              struct.pack(">fHHII", height_accuracy, nrows, ncols, size, 0) +
              struct.pack(">IIII", lat_hi, lon_lo, lon_hi, lat_lo) +
              struct.pack(">dfffff", cellsize, max_height, min_height, 0.0, height_scale, undulation))
    assert len(header) == 100
    whole = header + data
    value = zlib.crc32(whole) if crc is None else crc
    return whole[:52] + struct.pack(">I", value) + whole[56:]


def dem_runs(runs):
    """Run-length codes: [(length, code)]; lengths of 255 and more take the
    long form (0, 16-bit length low byte first, code)."""
    out = b""
    for length, code in runs:
        if length >= 255:
            out += struct.pack("<BHB", 0, length, code)
        else:
            out += struct.pack("BB", length, code)
    return out


def dem_tile(payload, header=None, padding=0):
    """The tile-manager header section, padding bytes, then the payload."""
    return header_location(**(header or {})) + bytes(padding) + payload


# ---- elevation availability ----

REFERENCE_EPOCH = 978307200  # 2001-01-01 00:00:00 UTC in Unix time


def avl_bit(lat, lon, min_lat):
    """The bit of the 0.1-degree square holding (lat, lon): 3600 a band from
    longitude 0 eastwards."""
    return math.floor((lon % 360) * 10) + 3600 * (math.floor(lat * 10) - 10 * min_lat)


def avl_file(squares=(), min_lat=30, max_lat=45, version=1, header_length=132, binsize=0.1, timestamp=None,
             expiration_age=3628800, data_size=None, crc=None, bitmap=None, prefix=b""):
    """The availability file: header (magic, 99 bytes kept, version, header
    length, the band's whole-degree edges, bin size, issue time in seconds
    since 2001, expiration age, bitmap size, CRC-32 of header and bitmap
    with its own four bytes as zero), then the bitmap with a bit set for
    each (lat, lon) in squares. `prefix` goes before the magic."""
    if bitmap is None:
        bits = bytearray(((max_lat - min_lat) * 10 * 3600 + 7) // 8)
        for lat, lon in squares:
            v = avl_bit(lat, lon, min_lat)
            bits[v // 8] |= 1 << (v % 8)
        bitmap = bytes(bits)
    if timestamp is None:
        timestamp = time.time() - REFERENCE_EPOCH
    size = len(bitmap) if data_size is None else data_size
    header = (b"GXAVL" + b"-test-availability".ljust(99, b"\0") +
              struct.pack(">BBbbfdIII", version, header_length, min_lat, max_lat, binsize, timestamp, expiration_age,
                          size, 0))
    assert len(header) == 132
    whole = header + bitmap
    value = zlib.crc32(whole) if crc is None else crc
    return prefix + whole[:128] + struct.pack(">I", value) + whole[132:]


# ---- signal environment grid ----

def sef_cell(lat, lon, min_lat):
    """The index of the 0.05-degree cell holding (lat, lon): 7200 a row from
    longitude 0 eastwards, rows northwards from min_lat."""
    column = min(math.floor((lon % 360) * 20), 7199)
    return (math.floor(lat * 20) - 20 * min_lat) * 7200 + column


def sef_file(cells=(), min_lat=40, max_lat=50, version=1, header_length=132, binsize=0.05, timestamp=None,
             expiration_age=3628800, data_size=None, crc=None, grid=None, prefix=b"", fill=0):
    """The signal environment grid: header (magic "GXSEF", 99 bytes kept,
    version, header length, the whole-degree edges, bin size, issue time in
    seconds since 2001, expiration age, grid size, CRC-32 of the grid data),
    then two 4-bit cells a byte (an even cell in the low nibble), every cell
    `fill` except the (lat, lon, value) triples of `cells`. `prefix` goes
    before the magic."""
    if grid is None:
        both = (fill & 15) | (fill & 15) << 4
        data = bytearray([both]) * (72000 * (max_lat - min_lat))
        for lat, lon, value in cells:
            i = sef_cell(lat, lon, min_lat)
            if i % 2 == 0:
                data[i // 2] = (data[i // 2] & 0xF0) | (value & 15)
            else:
                data[i // 2] = (data[i // 2] & 0x0F) | (value & 15) << 4
        grid = bytes(data)
    if timestamp is None:
        timestamp = time.time() - REFERENCE_EPOCH
    size = len(grid) if data_size is None else data_size
    value = zlib.crc32(grid) if crc is None else crc
    header = (b"GXSEF" + b"-test-signal-environment".ljust(99, b"\0") +
              struct.pack(">BBbbfdIII", version, header_length, min_lat, max_lat, binsize, timestamp, expiration_age,
                          size, value))
    assert len(header) == 132
    return prefix + header + grid
