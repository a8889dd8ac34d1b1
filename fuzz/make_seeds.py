#!/usr/bin/env python3
"""Writes the binary seed corpora and the regression cases of the fuzz targets.

Run from anywhere; it rewrites fuzz/lumo_frames/{corpus,regression},
fuzz/lumo_device_blocks/{corpus,regression}, fuzz/reports/ and
fuzz/capture_reader/corpus/. The script seeds (fuzz/script_file/corpus) are
plain text kept by hand. Layouts: lumo_frames/lumo_frames_fuzz.cpp,
lumo_device_blocks/lumo_device_blocks_fuzz.cpp and report_record.h.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def params(codeType=1, mode=3, dumpMap=0, codeLength=0, driveLines=16, senseLines=8,
           dAfterV=0, dAfterReset=0, dAfterData=0, codeSet=1, calNum=1, peak2=4, divN=1,
           calibrate=0, threshold=300):
    b = struct.pack('<iii12Hii5i', codeType, mode, dumpMap, codeLength, driveLines, senseLines,
                    dAfterV, dAfterReset, dAfterData, 0, 0, codeSet, calNum, peak2, divN,
                    calibrate, threshold, 0, 0, 0, 0, 0)
    assert len(b) == 64
    return b


def frame(ftype, samples, count=None):
    count = len(samples) if count is None else count
    return bytes([0, ftype]) + struct.pack('<i', count) + struct.pack('<%dH' % len(samples), *samples)


def calibrate(on=1):
    return bytes([1, on])


def panel(rows, cols, touch=None, level=1000):
    out = []
    for r in range(rows):
        for c in range(cols):
            v = level + (r * 7 + c * 3) % 23
            if touch and abs(r - touch[0]) <= 1 and abs(c - touch[1]) <= 1:
                v -= 600 if (r, c) == touch else 300
            out.append(v & 0xFFFF)
    return out


def write(folder, name, data):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), 'wb') as f:
        f.write(data)


def lumo():
    d, s = 16, 8
    for mode in (2, 3):
        p = params(mode=mode, driveLines=d, senseLines=s)
        seq = p + calibrate() + frame(2, panel(d, 2 * s)) + frame(2, panel(d, 2 * s, (6, 7)))
        seq += frame(3, panel(2 * s, d)) + frame(3, panel(2 * s, d, (7, 6)))
        write('lumo_frames/corpus', 'code_type1_mode%d' % mode, seq)
    p = params(dumpMap=1, driveLines=d, senseLines=s, codeSet=2)
    write('lumo_frames/corpus', 'dump_map_cycle_of_two',
          p + frame(2, panel(d, 2 * s)) + frame(5, []) + frame(2, panel(d, 2 * s)) + bytes([2, 2]))
    # Code type 0, 8 drive steps: step = 4S + 2R + 2A samples.
    S, R, A, V, L = 4, 1, 1, 2, 8
    p = params(codeType=0, mode=2, codeLength=L, driveLines=8, senseLines=S, dAfterV=V,
               dAfterReset=R, dAfterData=A)
    n = V + L * (4 * S + 2 * R + 2 * A)
    samples = [1000 + (i * 13) % 97 for i in range(n)]
    write('lumo_frames/corpus', 'code_type0_integral', p + calibrate() + frame(1, samples) + frame(1, samples))
    write('lumo_frames/corpus', 'setters', p + bytes([2, 2]) + frame(1, samples) + bytes([3]) + params())
    # codeLength x divN = 65535 x 65535 overflows an int and wrapped negative.
    write('lumo_frames/regression', 'product_overflow',
          params(codeLength=65535, divN=65535) + frame(2, panel(d, 2 * s)))
    # divN 0 let codeLength 16000 through as the row count of a 128-row map.
    write('lumo_frames/regression', 'code_length_rows',
          params(codeType=0, mode=2, codeLength=16000, driveLines=1, senseLines=1, divN=0)
          + bytes([0, 1]) + struct.pack('<i', 64000))


def record(kind, payload, settings=0, status=0, count=0):
    head = struct.pack('<iiB3xI', status, count, kind, 0) + bytes(5)
    assert len(head) == 21
    return bytes([settings]) + head + payload


def reports():
    ops = [1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 14, 15, 16, 17, 18, 21, 22, 35, 36, 67, 68, 69, 70,
           71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 224, 225, 226, 227, 228, 229]
    for op in ops:
        data = bytes((op + i) % 256 for i in range(24))
        write('reports', 'reply_%03d' % op, record(1, bytes([0, op, 0]) + data))
    for settings in (0, 2, 4, 8):
        touches = bytes([3]) + bytes(6)
        for i in range(3):
            touches += struct.pack('<BHHBHB', (6 << 4) | (i + 1), 256 * i, 128 * i, 5, 100 * i, 0)
        write('reports', 'touch_%d' % settings, record(8, bytes([0]) + touches, settings))
    write('reports', 'touch_lpc_many', record(8, bytes([0, 7]) + bytes(6) + bytes(range(63)), 2, count=7))
    write('reports', 'register', record(254, bytes([0, 1, 0x2C, 0xAB]), 0x40))
    write('reports', 'power_up', record(2, b''))
    write('reports', 'wake_up', record(4, b''))
    write('reports', 'bad_status', record(8, bytes(8), status=3))
    write('reports', 'map_data', record(32, bytes(range(200))))
    write('reports', 'map_data_last', record(255, bytes(range(100))))


def device_block(ftype, f1, f2, samples, marker=True):
    """One block as the device target reads it: the 16-byte header (a first
    byte 0xFF makes the marker valid), the sample byte count, the samples."""
    header = struct.pack('<8H', 0x2000, ftype, 0, 0, 0, 0, f1, f2)
    header = (b'\xff' if marker else b'\x01') + header[1:]
    body = b''.join(struct.pack('<H', v) for v in samples)
    return header + struct.pack('<H', len(body)) + body


def device_blocks():
    folder = 'lumo_device_blocks/corpus'
    write(folder, 'valid_2x3', device_block(1, 2, 3, range(100, 106)))
    write(folder, 'two_frames', device_block(0, 1, 4, [1, 2, 3, 4]) + device_block(2, 2, 2, [9, 8, 7, 6]))
    write(folder, 'bad_marker', device_block(1, 2, 3, range(6), marker=False))
    write(folder, 'too_many', device_block(1, 128, 128, []))
    write(folder, 'overflow_ring', b''.join(device_block(1, 8, 2047, [7] * 500) for _ in range(4)))
    # Factors whose product overflowed an int before the count was taken in 32 bits.
    write('lumo_device_blocks/regression', 'factor_product_overflow', device_block(1, 64009, 38415, [1, 2, 3]))


def usb_packet(urb, kind, xfer, ep, dev, t_us, status=0, length=0, data=b'', setup=None):
    """One packet of a Linux USB capture: the 64-byte header, then the data."""
    flag_setup = 0 if setup else ord('-')
    flag_data = 0 if data else ord('<' if ep & 0x80 else '>')
    head = struct.pack('<QBBBBHBBqiiII8siiII', urb, ord(kind), xfer, ep, dev, 1, flag_setup, flag_data,
                       t_us // 1000000, t_us % 1000000, status, length, len(data), setup or bytes(8),
                       0, 0, 0x200 if ep & 0x80 else 0, 0)
    assert len(head) == 64
    return t_us, head + data


def pcap(packets, link=220):
    out = struct.pack('<IHHiIII', 0xA1B2C3D4, 2, 4, 0, 0, 65600, link)
    for t_us, body in packets:
        out += struct.pack('<IIII', t_us // 1000000, t_us % 1000000, len(body), len(body)) + body
    return out


def device_run(dev=2, blocks=2, block_len=64, split=False):
    """Status query, announce, bulk read of endpoint 0x86, end: as the library reads."""
    out, urb, t = [], 0, 0
    for b in range(blocks):
        urb += 1
        setup = struct.pack('<BBHHH', 0xC0, 0xC2, 0, 5, 2)
        out += [usb_packet(urb, 'S', 2, 0x80, dev, t, -115, 2, setup=setup),
                usb_packet(urb, 'C', 2, 0x80, dev, t + 5, 0, 2, struct.pack('<H', 4))]
        urb += 1
        out += [usb_packet(urb, 'S', 2, 0x00, dev, t + 6, -115, setup=struct.pack('<BBHHH', 0x40, 0xC4, 64, 0, 0)),
                usb_packet(urb, 'C', 2, 0x00, dev, t + 7)]
        block = struct.pack('<8H', 0x2000, 2, 0, 0, 0, 0, 2, 2) + struct.pack('<4H', 1000, 1001, 1002, 1003 + b)
        block += bytes(block_len - len(block))
        parts = [block[:block_len // 2], block[block_len // 2:]] if split else [block]
        for part in parts:
            urb += 1
            out += [usb_packet(urb, 'S', 3, 0x86, dev, t + 8, -115, len(part)),
                    usb_packet(urb, 'C', 3, 0x86, dev, t + 20, 0, len(part), part)]
        t += 8333
    return out


def captures():
    write('capture_reader/corpus', 'two_blocks', pcap(device_run()))
    write('capture_reader/corpus', 'split_read', pcap(device_run(blocks=1, split=True)))
    other = [usb_packet(900, 'C', 3, 0x86, 7, 3, 0, 16, bytes(16))]
    write('capture_reader/corpus', 'shared_bus', pcap(other + device_run(blocks=1) + other))
    write('capture_reader/corpus', 'other_device_only', pcap(other))
    write('capture_reader/corpus', 'cut_off', pcap(device_run())[:-10])
    write('capture_reader/corpus', 'ethernet', pcap([(0, bytes(60))], link=1))


lumo()
device_blocks()
reports()
captures()
