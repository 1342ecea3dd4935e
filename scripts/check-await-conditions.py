#!/usr/bin/env python3
"""Fails when a co_await stands inside the condition of an if, while or switch.

g++ 12 mishandles such an await: the awaiting coroutine's frame is never freed
(QCoro tasks), or the program crashes once the coroutine ends (Asio). The
result is stored first (`const auto sent = co_await ...; if (!sent) ...`).
A declaration as the condition (`if (auto r = co_await ...)`) is sound.

Usage: check-await-conditions.py SOURCE_ROOT
"""

import os
import re
import sys

FOLDERS = ("App", "service", "libs", "shell", "tests", "bench")
KEYWORD = re.compile(r"\b(if|while|switch)\s*\(")
DECLARATION = re.compile(r"^\s*(const\s+)?[\w:<>]+\s*[&*]?\s*\w+\s*=")
# Comments, raw strings, strings and characters: their text is no code.
NOT_CODE = re.compile(
    r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def condition_at(text, start):
    """The text between the parenthesis at start and its partner."""
    depth, i = 1, start
    while i < len(text) and depth:
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
        i += 1
    return text[start : i - 1]


def last_clause(condition):
    """The condition proper, after an init-statement's top-level ';'."""
    depth, clause = 0, ""
    for ch in condition:
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        if ch == ";" and depth == 0:
            clause = ""
        else:
            clause += ch
    return clause


def blank_non_code(text):
    # Keeps the line count, so the reported lines stay right.
    return NOT_CODE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    root = sys.argv[1]
    found = []
    for folder in FOLDERS:
        for directory, subdirs, files in os.walk(os.path.join(root, folder)):
            subdirs[:] = [d for d in subdirs if not d.startswith("build")]
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = blank_non_code(f.read())
                for match in KEYWORD.finditer(text):
                    clause = last_clause(condition_at(text, match.end()))
                    if "co_await" in clause and not DECLARATION.match(clause):
                        line = text.count("\n", 0, match.start()) + 1
                        found.append(f"{os.path.relpath(path, root)}:{line}: {' '.join(clause.split())[:100]}")
    for entry in found:
        print(entry)
    if found:
        print(f"{len(found)} await(s) inside a condition: store the result first")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
