#!/usr/bin/env python3
"""Lists each underscore member or function (`_name`) that a file of app/, host/ or tools/
reaches through `.`, `->` or `::` although neither that file nor the other files of its
class (its header and the sources named after it: photo_controller.h, photo_controller.cpp,
photo_controller_cloud.cpp, ...) declare the name. What another class calls has a plain
name (HACKING.md), so this prints nothing and ends with 0. Tests are not checked: they may
reach internals. Names are matched as text, so a name that two classes share can hide a use.

    scripts/underscore-names.py [ROOT]
"""
import pathlib
import re
import subprocess
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
files = subprocess.run(['git', '-C', str(root), 'ls-files', 'app/*.cpp', 'app/*.h', 'host/*.cpp', 'host/*.h',
                        'tools/*.cpp', 'tools/*.h'], capture_output=True, text=True, check=True).stdout.split()

COMMENT = re.compile(r'//.*$', re.M)
STRING = re.compile(r'"(?:[^"\\\n]|\\.)*"')
REACHED = re.compile(r'(?:\.|->|::)(_[A-Za-z]\w*)')


def code(path):
    return STRING.sub('""', COMMENT.sub('', (root / path).read_text(errors='replace')))


texts = {path: code(path) for path in files}


def family(path):
    """The file and the files of the class it belongs to."""
    p = pathlib.PurePosixPath(path)
    folder = [f for f in files if str(pathlib.PurePosixPath(f).parent) == str(p.parent)]
    own = {path}
    for header in (f for f in folder if f.endswith('.h')):
        base = pathlib.PurePosixPath(header).stem
        if p.stem == base or p.stem.startswith(base + '_'):
            own.update(f for f in folder if pathlib.PurePosixPath(f).stem == base
                       or pathlib.PurePosixPath(f).stem.startswith(base + '_'))
    return own


found = False
for path in files:
    names = set(REACHED.findall(texts[path]))
    if not names:
        continue
    own = '\n'.join(texts[f] for f in family(path))
    for name in sorted(names):
        # Declared where it is reached: the name stands there on its own, not after . -> or ::.
        if re.search(r'(?:^|[^.>:\w])' + name + r'\b', own, re.M):
            continue
        for number, line in enumerate(texts[path].splitlines(), 1):
            if re.search(r'(?:\.|->|::)' + name + r'\b', line):
                print(f'{path}:{number}: {line.strip()}')
                found = True
sys.exit(1 if found else 0)
