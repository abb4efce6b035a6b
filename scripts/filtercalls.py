#!/usr/bin/env python3
"""Sets each filter call's time under Wine beside the same call's native
time, from the two "CALL name|ms" files filtercalls_timing wrote in one
scripts/bench run, as a result file for scripts/benchtable.py:
figure = milliseconds under Wine, peer = milliseconds natively, ratio =
Wine / native (the goal is at most 1.3).

    filtercalls.py NATIVE WINE OUT.json"""
import json
import sys


def calls(path):
    out = {}
    with open(path, encoding='utf-8', errors='replace') as f:
        for line in f:
            if line.startswith('CALL ') and '|' in line:
                name, ms = line[5:].rstrip().rsplit('|', 1)
                out[name] = float(ms)
    return out


def main(native_path, wine_path, out_path):
    native, wine = calls(native_path), calls(wine_path)
    rows = []
    for name, ms in native.items():
        row = {'name': 'wine_vs_native/' + name, 'run_type': 'iteration',
               'label': 'ms under Wine, peer: ms natively'}
        if name in wine and ms > 0:
            row.update(figure=wine[name], peer=ms, ratio=wine[name] / ms)
        else:
            row.update(error_occurred=True, error_message='no Wine figure')
        rows.append(row)
    with open(out_path, 'w') as f:
        json.dump({'benchmarks': rows}, f, indent=1)
    return 0 if rows else 1


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:4]))
