#!/usr/bin/env python3
"""Prints "FILE CLASS" for each test class of the given end-to-end test files
that defines test methods of its own, so that each class can run as a test
process of its own (they run in parallel)."""

import ast
import os
import sys


def cases(path):
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and any(
                isinstance(item, ast.FunctionDef) and item.name.startswith("test")
                for item in node.body):
            yield node.name


for path in sys.argv[1:]:
    for name in cases(path):
        print("%s %s" % (os.path.basename(path), name))
