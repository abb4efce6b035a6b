#!/usr/bin/env python3
"""Prints one table of Google Benchmark JSON result files: benchmark, figure,
peer or floor, ratio. See scripts/bench for the counters a benchmark sets."""
import json
import os
import sys


def number(value):
    if value is None:
        return '-'
    magnitude = abs(value)
    if magnitude >= 100:
        return f'{value:.0f}'
    if magnitude >= 1:
        return f'{value:.2f}'
    return f'{value:.3g}'


def rows(path):
    # A benchmark program whose cases a filter excluded leaves an empty file.
    if os.path.getsize(path) == 0:
        return
    with open(path) as f:
        data = json.load(f)
    program = os.path.splitext(os.path.basename(path))[0]
    runs = data.get('benchmarks', [])
    # With repetitions, the medians stand for the runs.
    if any(r.get('run_type') == 'aggregate' for r in runs):
        runs = [r for r in runs if r.get('aggregate_name') == 'median']
    for r in runs:
        if r.get('error_occurred'):
            yield [f'{program}/{r["name"]}', 'error: ' + r.get('error_message', ''), '-', '-']
            continue
        label = r.get('label', '')
        figure, peer, ratio = r.get('figure'), r.get('peer'), r.get('ratio')
        if figure is None:
            if 'bytes_per_second' in r:
                figure, label = r['bytes_per_second'] / 1e6, label or 'MB/s'
            elif 'items_per_second' in r:
                figure, label = r['items_per_second'], label or 'items/s'
            else:
                figure, label = r['real_time'], label or r.get('time_unit', '')
        if ratio is None and peer:
            ratio = figure / peer
        name = f'{program}/{r["name"]}'
        yield [name, f'{number(figure)} {label}'.strip(), number(peer), number(ratio)]


def main(paths):
    table = [['benchmark', 'figure', 'peer/floor', 'ratio']]
    for path in sorted(paths):
        table.extend(rows(path))
    widths = [max(len(row[i]) for row in table) for i in range(4)]
    for i, row in enumerate(table):
        print('  '.join(cell.ljust(widths[c]) if c < 2 else cell.rjust(widths[c]) for c, cell in enumerate(row)))
        if i == 0:
            print('  '.join('-' * w for w in widths))
    return 0 if len(table) > 1 else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
