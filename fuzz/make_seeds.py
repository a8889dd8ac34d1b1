#!/usr/bin/env python3
"""Writes the binary seed corpora and the regression cases of the fuzz targets.

Run from anywhere; it rewrites fuzz/lumo_frames/{corpus,regression},
fuzz/lumo_device_blocks/{corpus,regression} and fuzz/reports/. The script
seeds (fuzz/script_file/corpus) are plain text kept by hand. Layouts:
lumo_frames/lumo_frames_fuzz.cpp, lumo_device_blocks/lumo_device_blocks_fuzz.cpp
and report_record.h.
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


lumo()
device_blocks()
reports()
