#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (corpus/<target>/) from the test fixtures and from
valid messages of each format. Run it again after a format change; libFuzzer grows its own
working corpus from these seeds (run-fuzzers.sh keeps that apart from the tree)."""
import json
import os
import random
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures")
CORPUS = os.path.join(HERE, "corpus")


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- the framework's value-tree stream format -------------------------------------------------
def cint(v):
    if v == 0:
        return b"\0"
    n = abs(v)
    body = n.to_bytes((n.bit_length() + 7) // 8, "little")
    return bytes([len(body) | (0x80 if v < 0 else 0)]) + body


def var(v):
    if v is None:
        return cint(0)
    if v is True or v is False:
        return cint(1) + bytes([2 if v else 3])
    if isinstance(v, int):
        if -2**31 <= v < 2**31:
            return cint(5) + b"\x01" + struct.pack("<i", v)
        return cint(9) + b"\x06" + struct.pack("<q", v)
    if isinstance(v, float):
        return cint(9) + b"\x04" + struct.pack("<d", v)
    if isinstance(v, str):
        text = v.encode("utf-8") + b"\0"
        return cint(len(text) + 1) + b"\x05" + text
    if isinstance(v, bytes):
        return cint(len(v) + 1) + b"\x08" + v
    if isinstance(v, list):
        body = cint(len(v)) + b"".join(var(x) for x in v)
        return cint(len(body) + 1) + b"\x07" + body
    raise TypeError(v)


def tree(type_, props, children=()):
    out = type_.encode() + b"\0" + cint(len(props))
    for k, v in props:
        out += k.encode() + b"\0" + var(v)
    return out + cint(len(children)) + b"".join(children)


# --- block files ----------------------------------------------------------------------------
def first_block(name, count, seed=1):
    rnd = random.Random(seed)
    b = bytearray(rnd.getrandbits(8) for _ in range(4096))
    b[0], b[1] = 0x83, 0x49
    field = name.encode()[:32] + b"\0"
    b[4020:4053] = field + bytes(33 - len(field))
    b[4092] = count
    return bytes(b)


def following_block(index):
    b = bytearray((i * 7 + index) & 0xFF for i in range(4096))
    b[0], b[1] = 0x73, 0x65
    return bytes(b)


# --- Standard MIDI files ----------------------------------------------------------------------
def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def track(events):
    body = b"".join(vlq(d) + bytes(e) for d, e in events) + b"\x00\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body


def smf(fmt, division, tracks):
    return b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division) + b"".join(tracks)


# --- the HID frame ------------------------------------------------------------------------------
def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def reports(command, payload):
    header = bytes([0xA0, command, 0, 0]) + struct.pack("<IH", len(payload), crc16(payload))
    out = [header + bytes(1024 - len(header))]
    for seq, start in enumerate(range(0, max(len(payload), 1), 1020), 1):
        chunk = payload[start:start + 1020]
        packet = bytes([0xA1, command]) + struct.pack("<H", seq) + chunk
        out.append(packet + bytes(1024 - len(packet)))
    return b"".join(out)


# --- the instrument's pattern --------------------------------------------------------------------
def pattern_payload(tag=0xA000, seed=3, pages=2):
    rnd = random.Random(seed)
    p = bytearray(3100)
    p[0:2] = struct.pack("<H", tag)
    for step in range(16 * pages):
        if step % 2 == 0:
            at = 4 + 24 * step
            p[at:at + 4] = bytes([0x80, 0x80, 0x80, 0x80])
            p[at + 4:at + 7] = bytes([3, 48 + rnd.randrange(24), 100])
            p[at + 7:at + 10] = bytes([7, 60 + rnd.randrange(12), 90])
            p[at + 22] = 0x01 | 0x02 | 0x04
    p[3076] = pages
    p[3077] = 1
    p[3078:3080] = struct.pack(">H", 1200)
    return bytes(p)


def main():
    shutil.rmtree(CORPUS, ignore_errors=True)

    # sysfs and descriptors: the fixture folders.
    for root, _, files in os.walk(os.path.join(FIXTURES, "hid")):
        label = os.path.relpath(root, os.path.join(FIXTURES, "hid")).replace(os.sep, "_").replace(":", "-")
        for f in files:
            data = open(os.path.join(root, f), "rb").read()
            if f == "uevent":
                write("sysfs_uevent", label, data)
            elif f == "report_descriptor":
                write("report_descriptor", label, data)

    # Value trees and the settings file.
    setting = tree("DirectorySetting", [("dataDirectory", "/home/user/VESKAR/Morlaine")])
    write("value_tree", "setting", setting)
    write("value_tree", "setting-with-header", b"vltrnon " + setting)
    write("value_tree", "every-kind", tree("Setting", [
        ("count", 9), ("big", 1 << 40), ("ratio", -0.125), ("on", True), ("off", False),
        ("none", None), ("text", "Caf\u00e9"), ("blob", b"\0\1\2"),
        ("list", [1, "two", [3.5, []]])], [tree("Window", [("width", 400)], [tree("Leaf", [])])]))
    write("settings_file", "plain", setting)
    write("settings_file", "with-header", b"vltrnon " + setting)
    write("settings_file", "two-properties", tree("DirectorySetting", [("dataDirectory", "/data"), ("x", 1)]))

    # JSON and config.json.
    config = ('{"usbVendorId": "0x1209", "usbProductId": 1, '
              '"loginEndpoint": "https://id.example.invalid/accounts.login", "identityApiKey": "k", '
              '"announcementEndpoint": "http://127.0.0.1:4567", "logEndpoint": "https://logs.example.invalid", '
              '"logUser": "someone", "logPassword": "pw", "instrumentSocketPath": "/tmp/m.sock"}')
    write("config_json", "full", config)
    write("config_json", "partial", '{ "logUser": "only this" }')
    write("config_json", "wrong-types", '{"usbVendorId": 70000, "logEndpoint": "http://x.invalid", "logPassword": 5}')
    write("json", "config", config)
    write("json", "announcement", '{"data": [{"id": 3, "title": "New firmware \\u00e9", "url": "https://x.invalid/a", '
          '"published": "2025-01-01", "flags": [true, false, null], "ratio": -1.5e-3}], "count": 1}')
    write("json", "usage-line", '{"session_id": "00112233445566778899aabbccddeeff", "time": "2025-01-01 12:00:00", '
          '"log_id": 1, "value1": -32768, "str1": "a\\"b\\\\c\\n"}')
    write("json", "numbers", "[0, -0, 1e10, 2147483648, -9223372036854775808, 1.7976931348623157e308, \"\\ud83c\\udfb9\"]")
    write("json", "exponents", "[4.9e-324, 1e-310, 2.5E+3, -0.0e-7, 18446744073709551615, 1e-300, 9e307]")
    write("json", "repeated-members", '{"a": 1, "b": [true], "a": 1.0, "b": "x", "": 0, "c": {"d": null, "d": 0}}')
    write("json", "trailing-commas", '[{"a": [1, ], "b": {}, }, "\\u0041", ]')

    # Usage lines: members of [kind][name][text or 8-byte integer]; each character of a text is
    # three bytes (top two bits of the first: ASCII, basic plane, any value, surrogate).
    def line_text(chars):
        out = bytes([len(chars)])
        for c in chars:
            if isinstance(c, str):
                out += bytes([0x00, ord(c), 0])
            elif c[0] == "surrogate":
                out += bytes([0xC0, (c[1] >> 8) & 0x07, c[1] & 0xFF])
            elif c[1] <= 0xFFFF:
                out += bytes([0x40, c[1] >> 8, c[1] & 0xFF])
            else:
                out += bytes([0x80 | (c[1] >> 16), (c[1] >> 8) & 0xFF, c[1] & 0xFF])
        return out

    def member_text(name, chars):
        return b"\x01" + line_text(name) + line_text(chars)

    def member_int(name, value):
        return b"\x00" + line_text(name) + struct.pack(">q", value)

    write("usage_line", "event", member_text("session_id", "0123456789abcdef0123456789abcdef")
          + member_int("log_id", 205) + member_text("str1", "/home/me/x.prj") + member_int("value1", -32768))
    write("usage_line", "no-characters", member_text("str1", ["a", ("surrogate", 0x000), ("any", 0x110000), "b"])
          + member_text("str2", [("surrogate", 0x03D), ("surrogate", 0x5B9)]))
    write("usage_line", "escapes", member_text("s", ['"', "\\", "\n", "\x07", "\x7f", ("any", 0xE9),
                                                   ("any", 0x1F3B9), ("any", 0xFFFD)])
          + member_int("big", -(2 ** 63)))

    # Value trees to write: [path][tree], a text as in the usage lines but with its own modes
    # (first byte % 8: 0-2 ASCII, 3 basic plane, 4-5 surrogate, 6 any up to U+10FFFF, 7 with the
    # top bit above U+10FFFF); a tree is [type][property count][name, value]...[shape].
    def vt_text(chars):
        out = bytes([len(chars)])
        for c in chars:
            if isinstance(c, str):
                out += bytes([0, ord(c), 0])
            elif c[0] == "surrogate":
                out += bytes([4, (c[1] >> 8) & 0x07, c[1] & 0xFF])
            elif c[0] == "above":
                out += bytes([0x87, (c[1] >> 8) & 0xFF, c[1] & 0xFF])
            else:
                out += bytes([6 | ((c[1] >> 16) << 3), (c[1] >> 8) & 0xFF, c[1] & 0xFF])
        return out

    path = vt_text(list("home/me/a") + [("surrogate", 0), "b"])
    write("value_tree_round_trip", "surrogate-path",
          path + vt_text("DirectorySetting") + bytes([1]) + vt_text("dataDirectory") + bytes([5]) + path + bytes([0]))
    write("value_tree_round_trip", "every-kind",
          vt_text("p") + vt_text("T") + bytes([3]) + vt_text("i") + bytes([2, 0, 0, 0, 7])
          + vt_text("d") + bytes([4]) + struct.pack(">d", -0.5) + vt_text("a") + bytes([7, 3, 1, 1, 6, 2, 0xAB, 0xCD, 5])
          + vt_text([("any", 0x1F3B9), ("surrogate", 0x7FF)]) + bytes([2]) + vt_text("C") + bytes([0, 0]) + vt_text("D") + bytes([0, 0]))
    write("value_tree_round_trip", "deep-children", vt_text("p") + vt_text("T") + bytes([0, 0xFF, 64]))
    write("value_tree_round_trip", "deep-arrays", vt_text("p") + vt_text("T") + bytes([1]) + vt_text("a") + bytes([8, 63, 0]))
    write("value_tree_round_trip", "above-unicode", vt_text(["x", ("above", 5)]) + vt_text([("above", 0)]) + bytes([0, 0]))

    # Block files: [kind and name length][name][file].
    write("block_file", "project-with-two-patterns",
          bytes([5]) + b"Bass1" + first_block("Demo", 2) + following_block(1) + following_block(2))
    write("block_file", "chordset", bytes([0x80 | 6]) + b"Chords" + first_block("Pads", 0, 2))
    write("block_file", "too-short", bytes([4]) + b"Name" + first_block("X", 0)[:4095])
    write("block_file", "long-name", bytes([40]) + b"A" * 40 + first_block("A" * 32, 1) + following_block(1))

    # Import names: [id][name as the instrument reports it].
    for i, name in enumerate([b"Demo", b"../../etc/passwd", b"Caf\xc3\xa9 \xff", b"", b"  .  ", b"a/b\\c:d*e?f"]):
        write("import_name", "name-%d" % i, bytes([7 if i % 2 else 0xFF]) + name)

    # Device log blocks: records of several kinds, then a record of kind 0.
    def record(kind, error, type_, payload=b""):
        r = bytearray(32)
        r[0:5] = bytes([kind, 1, error, type_, 0xEE])
        r[5:5 + len(payload)] = payload
        return bytes(r)
    block = record(1, 0, 1, bytes(range(1, 20))) + record(1, 0, 2, bytes(range(30, 50))) + \
        record(2, 0, 1, b"Bass\0\xff\x01") + record(1, 5, 1) + record(40, 0, 0, bytes(range(27)))
    write("device_log", "several-kinds", block + bytes(4096 - len(block)))
    write("device_log", "every-kind", b"".join(record(k, 0, t, bytes((k * 7 + i) & 0xFF for i in range(27)))
                                               for k in range(1, 40) for t in (1, 2, 3))[:4096])

    # Machine ids.
    write("machine_id", "valid", "0123456789abcdef0123456789abcdef")
    write("machine_id", "uuid-with-dashes", "01234567-89ab-cdef-0123-456789abcdef")
    write("machine_id", "empty", b"")
    write("machine_id", "id-line-feed", "0123456789abcdef0123456789abcdef\n")
    write("machine_id", "blanks-around", " \t0123456789abcdef0123456789abcdef\r\n")
    write("machine_id", "only-white-space", " \r\n\t")
    write("machine_id", "longest", "z" * 60)
    write("machine_id", "one-too-long", "z" * 61)
    write("machine_id", "nul-inside", b"0123456789abcdef\0" + b"123456789abcdef")

    # MIDI files: [page count][file].
    notes = [(0, (0x90, 60, 100)), (120, (0x80, 60, 0)), (0, (0x90, 64, 90)), (0, (0x90, 67, 90)),
             (240, (0x80, 64, 0)), (0, (0x80, 67, 0)), (480, (0x90, 72, 100)), (960, (0x90, 72, 0))]
    write("midi_reader", "format-0", bytes([1]) + smf(0, 480, [track(notes)]))
    write("midi_reader", "format-1-two-tracks", bytes([4]) + smf(1, 96, [track([(0, (0xFF, 0x51, 3, 7, 0xA1, 0x20))]), track(notes)]))
    write("midi_reader", "running-status", bytes([2]) + smf(0, 480, [track([(0, (0x90, 60, 100)), (120, (62, 100)), (120, (60, 0)), (0, (62, 0))])]))
    write("midi_reader", "no-notes", bytes([8]) + smf(0, 480, [track([(0, (0xB0, 7, 100))])]))

    # Patterns: [bars and whether the tag is kept][payload].
    write("pattern_render", "one-bar", bytes([0]) + pattern_payload())
    write("pattern_render", "two-bars", bytes([1]) + pattern_payload(seed=5, pages=4))
    write("pattern_render", "old-format", bytes([2]) + pattern_payload(tag=0x9000))
    write("pattern_render", "newer-format", bytes([2]) + pattern_payload(tag=0xA001))

    # The receive path: clean messages ([even][command][payload]) and raw reports ([odd][reports]).
    write("hid_receive", "clean-info-reply", bytes([0, 0x00]) + bytes([1, 3, 0]) + b"Demo".ljust(33, b"\0") + bytes(6))
    write("hid_receive", "clean-two-packets", bytes([0, 0x31]) + pattern_payload()[:2000])
    write("hid_receive", "raw-message", bytes([1]) + reports(0x50, b"Chordsets"))
    write("hid_receive", "raw-wrong-crc", bytes([1]) + reports(0x50, b"abc")[:8] + b"\x12\x34" + reports(0x50, b"abc")[10:])
    write("hid_receive", "raw-data-first", bytes([1]) + reports(0x50, b"xyz")[1024:])

    # Protocol exchanges: request, id, name, export file, script (see ProtocolRepliesFuzz.cpp).
    def reply(payload, cmd=None, result=0):
        head = bytes([(1 if cmd is not None else 0) | (result << 1)]) + (bytes([cmd]) if cmd is not None else b"")
        lengths = [0, 1, 2, 3, 4, 5, 8, 16, 33, 100, 3100, 4095, 4096]
        code = bytes([lengths.index(len(payload))]) if len(payload) in lengths else bytes([13]) + struct.pack(">H", len(payload))
        return head + code + payload

    def exchange(request, steps, id_=7, name=b"", file=b""):
        lengths = [0, 1, 2, 3, 4, 5, 8, 16, 33, 100, 3100, 4095, 4096]
        code = bytes([lengths.index(len(file))]) if len(file) in lengths else bytes([13]) + struct.pack(">H", len(file))
        out = bytes([request, id_, len(name)]) + name + code + file + bytes([len(steps)])
        for step in steps:
            out += bytes([len(step)]) + b"".join(step)
        return out

    projects = bytes([2]) + bytes([1, 3, 0]) + b"Demo".ljust(33, b"\0") + bytes([2, 5, 0]) + b"Bass".ljust(33, b"\0") + bytes([10, 20, 1, 0])
    chordsets = bytes([1, 4]) + b"Pads".ljust(16, b"\0") + bytes([30, 0, 0, 0])
    seeds = {
        "project-info": exchange(0, [[reply(projects)]]),
        "project-info-busy": exchange(0, [[reply(b"\x02")]]),
        "delete-with-progress": exchange(1, [[reply(b"\x01\x28")], [reply(b"\x01\x50")], [reply(b"\x03")]]),
        "rename": exchange(2, [[reply(b"\x01\x10")], [reply(b"\x03")]], name=b"Bass"),
        "import-project": exchange(3, [[reply(first_block("Demo", 2))], [reply(following_block(1))],
                                       [reply(following_block(2))], [reply(b"\x01")]]),
        "import-project-abort": exchange(3, [[reply(first_block("Demo", 2))], [reply(b"\x02")]]),
        "export-project": exchange(4, [[reply(b"\x01")], [reply(b"\x01")], [reply(b"\x01")], [reply(b"\x01")]],
                                   id_=1, file=first_block("Demo", 1) + following_block(1)),
        "pattern-info": exchange(5, [[reply(b"\x02\x05")]]),
        "import-pattern": exchange(6, [[reply(pattern_payload())]]),
        "export-pattern": exchange(7, [[reply(b"\x01")], [reply(b"\x01")]], file=smf(0, 480, [track(notes)])),
        "chordset-info": exchange(8, [[reply(chordsets)]]),
        "delete-chordset": exchange(9, [[reply(b"\x03")]]),
        "rename-chordset": exchange(10, [[reply(b"\x03")]], name=b"Pads2"),
        "import-chordset": exchange(11, [[reply(first_block("Pads", 0))], [reply(b"\x01")]]),
        "export-chordset": exchange(12, [[reply(b"\x01")], [reply(b"\x01")], [reply(b"\x01")]], file=first_block("Pads", 0)),
        "version": exchange(13, [[reply(b"\x00\x04\x01")]]),
        "device-log": exchange(14, [[reply(block + bytes(4096 - len(block)))]]),
        "receive-error": exchange(1, [[reply(b"\x03", result=11)]]),
        "another-command": exchange(0, [[reply(b"\x03", cmd=0x40), reply(projects)]]),
        "silence": exchange(3, []),
    }
    for name, data in seeds.items():
        write("protocol_replies", name, data)

    # The stored credential: [mode and installation][account id NUL e-mail NUL changes] or
    # [mode and installation][file]. A change is [kind][its bytes]: 0 flip, 1 append, 2 text move,
    # 3 cipher block move or repeat, 4 a block of another installation's or account's file,
    # 5 another installation's whole file.
    write("credential", "account", b"\x01uid-1\0user@example.invalid\0\x00\x05")
    account = b"uid-1\0user@example.invalid\0"
    write("credential", "appended-nul", b"\x01" + account + b"\x01\x05\0junk")
    write("credential", "appended-line-end", b"\x03" + account + b"\x01\x01\n")
    write("credential", "text-moved", b"\x05" + account + b"\x02\x00\x10\x20\x00\x30")
    write("credential", "blocks-moved", b"\x07" + account + b"\x03\x00\x02\x05")
    write("credential", "block-repeated", b"\x09" + account + b"\x03\x01\x80\x00")
    write("credential", "block-of-another-installation", b"\x0b" + account + b"\x04\x02\x00\x01\x03")
    write("credential", "block-of-another-account", b"\x0d" + account + b"\x04\x00\x01\x05\x05")
    write("credential", "file-of-another-installation", b"\x0f" + account + b"\x05\x06")
    write("credential", "quoted-bar", b"\x03uid-2\0\"a|b\"@example.invalid\0\x01\x40")
    write("credential", "file-not-base64", b"\x00not base64 at all")
    write("credential", "file-one-block", b"\x00QUJDREVGR0g=")

    # Service replies: [language and machine id][identity reply NUL four documents, NUL-separated].
    example = json.load(open(os.path.join(HERE, "..", "..", "tools", "online-sim", "announcements-example.json")))
    documents = [json.dumps(example[k]) for k in ("top-messages", "fw-release-info", "mgr-release-info", "url-information")]
    identity = '{"UID": "0123abcd", "profile": {"email": "user@example.invalid"}, "statusCode": 200}'
    for flags in (0, 3):
        write("service_replies", "example-%d" % flags, bytes([flags]) + "\0".join([identity] + documents).encode())
    write("service_replies", "login-refused", b"\x00" + b'{"errorCode": 403042, "errorMessage": "Invalid LoginID"}')
    write("service_replies", "survey-link", b"\x02\0\0\0\0" + json.dumps({"last_update": "2026-01-01T00:00:00Z", "url_info": {
        "1": {"en": {"comment": "Survey", "url": "https://survey.example.invalid/q?x=1&s=!SURVEYID!#top"}},
        "2": {"en": {"comment": "Plain", "url": "http://not-allowed.example.invalid/"}}}}).encode())

    # Dropped paths: relative ones are taken below the target's fixed tree of files and links.
    for name, path in [("plain", "music/song.mid"), ("upper-case", "music/Song.MID"),
                       ("link", "l.mid"), ("link-to-rendered", "rend.mid"),
                       ("through-link-and-dots", "r/../ab12/TRK03_PTN11_20240105_142233.mid"),
                       ("rendered", "Temp/ab12/TRK03_PTN11_20240105_142233.mid"),
                       ("temp-other-case", "TEMP/ab12/TRK03_PTN11_20240105_142233.mid"),
                       ("own-in-temp", "Temp/own.mid"), ("text-named-mid", "fake.mid"),
                       ("folder", "music/dir.mid"), ("pipe", "music/pipe.mid"),
                       ("loop", "loop.mid"), ("dangling", "gone.mid"), ("up", "up/x.mid"),
                       ("above-root", "/../a.mid"), ("root", "/"), ("dots", "m/./../m//song.mid"),
                       ("trailing-slash", "music/song.mid/"), ("not-midi", "music/notes.txt")]:
        write("drop_verdict", name, path)


if __name__ == "__main__":
    main()
