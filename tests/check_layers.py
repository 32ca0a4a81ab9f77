#!/usr/bin/env python3
"""Fails when a source file includes a folder above its own layer.

The layers, lowest first: platform (with its POSIX pieces in platform/linux),
config, update, shell, commands, app; the entry src/main.cpp stands above
them all. The framework's backends (platform/glib, platform/gtk) and its test
fakes (platform/testing) sit beside platform: they may include platform, and
nothing of the program may include them. Each layer is one CMake library that
links only the layers below it; this check keeps the includes to the same
order.

Inside platform, lowest first: the text standards (platform/text) include
nothing of ours but result.h, which itself includes nothing of ours; the
interfaces at the top of platform/ include only each other and the text
standards, never an implementation (a folder of platform/ or a backend); the
file helpers (platform/files), the command bridge (platform/bridge) and the
updater (platform/updater) build on the interfaces and the text standards
only, the updater also on the POSIX pieces (which start its installer), and
the POSIX pieces also on the file helpers.

    check_layers.py [SRC_DIR]     check a tree (default: ../src)
    check_layers.py --self-test   show that an upward include is caught
"""

import os
import re
import sys
import tempfile

PLATFORM = {"platform", "platform/text", "platform/files", "platform/bridge", "platform/updater",
            "platform/linux"}
ORDER = ["config", "update", "shell", "commands", "app"]

ALLOWED = {
    "platform/text": {"platform/text", "platform/result.h"},
    "platform": {"platform", "platform/text"},
    "platform/files": {"platform", "platform/text", "platform/files"},
    "platform/bridge": {"platform", "platform/text", "platform/bridge"},
    "platform/updater": {"platform", "platform/text", "platform/updater", "platform/linux"},
    "platform/linux": {"platform", "platform/text", "platform/files", "platform/linux"},
    "platform/glib": PLATFORM | {"platform/glib"},
    "platform/gtk": PLATFORM | {"platform/glib", "platform/gtk"},
    "platform/testing": PLATFORM | {"platform/testing"},
}
for i, layer in enumerate(ORDER):
    ALLOWED[layer] = PLATFORM | set(ORDER[:i + 1])
ALLOWED["."] = {"app"}  # src/main.cpp
# Files with a rule narrower than their folder's: what the text standards use
# stays free of the rest.
ALLOWED_FILE = {"platform/result.h": set()}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc")


def violations(src):
    found = []
    for folder, _, files in os.walk(src):
        own = os.path.relpath(folder, src).replace(os.sep, "/")
        for name in sorted(files):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(folder, name)
            where = os.path.relpath(path, src)
            allowed = ALLOWED_FILE.get(where.replace(os.sep, "/"), ALLOWED.get(own))
            if allowed is None:
                found.append("%s: the folder %s is in no layer" % (where, own))
                continue
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for m in INCLUDE.finditer(text):
                included = os.path.dirname(m.group(1))
                # Generated headers (embedded files, build settings) have no folder.
                if included and included not in allowed and m.group(1) not in allowed:
                    line = text.count("\n", 0, m.start()) + 1
                    found.append('%s:%d: includes "%s", above or beside its layer %s'
                                 % (where, line, m.group(1), own))
    return found


def self_test():
    cases = [
        ("shell/a.cpp", '#include "commands/handler.h"\n', True),
        ("platform/a.cpp", '#include "platform/gtk/web_window.h"\n', True),
        ("commands/a.cpp", '#include "platform/testing/fake_app.h"\n', True),
        ("update/a.cpp", '#include "shell/setup.h"\n', True),
        ("extra/a.cpp", '#include "platform/app.h"\n', True),
        ("commands/a.cpp", '#include "shell/main_window.h"\n#include "update/clock.h"\n', False),
        ("platform/gtk/a.cpp", '#include "platform/glib/gerror_text.h"\n', False),
        ("app/a.cpp", '#include "embedded_files.h"\n#include <gtk/gtk.h>\n', False),
        ("platform/text/a.cpp", '#include "platform/app.h"\n', True),
        ("platform/text/a.cpp", '#include "platform/files/files.h"\n', True),
        ("platform/text/a.cpp", '#include "platform/result.h"\n#include "platform/text/utf8.h"\n',
         False),
        ("platform/result.h", '#include "platform/geometry.h"\n', True),
        ("platform/context.h", '#include "platform/bridge/command_request.h"\n', True),
        ("platform/a.h", '#include "platform/linux/xdg_dirs.h"\n', True),
        ("platform/context.h", '#include "platform/grants.h"\n#include "platform/text/semver.h"\n',
         False),
        ("platform/bridge/a.cpp", '#include "platform/updater/minisign.h"\n', True),
        ("platform/updater/a.cpp", '#include "platform/bridge/command_answer.h"\n', True),
        ("platform/updater/a.cpp", '#include "platform/linux/installer_start.h"\n', False),
        ("platform/files/a.cpp", '#include "platform/bridge/local_origin.h"\n', True),
        ("platform/linux/a.cpp", '#include "platform/files/files.h"\n', False),
        ("shell/a.cpp", '#include "platform/bridge/local_origin.h"\n', False),
    ]
    failures = 0
    for where, text, should_fail in cases:
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, where)
            os.makedirs(os.path.dirname(path))
            with open(path, "w") as f:
                f.write(text)
            caught = bool(violations(root))
        if caught != should_fail:
            failures += 1
            print("self-test: %s with %r: %s" % (where, text.strip(),
                                                 "missed" if should_fail else "refused wrongly"))
    if not failures:
        print("self-test: every case behaves")
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    found = violations(os.path.abspath(src))
    for line in found:
        print(line)
    if found:
        return 1
    print("layers: every include stays within its layer or below")
    return 0


if __name__ == "__main__":
    sys.exit(main())
