#!/usr/bin/env python3
"""Fails on the coroutine shapes this code base keeps out of its sources.

One shape is a fault under every compiler:
- A lambda with captures that is itself a coroutine. Its captures live in
  the lambda object, not in the coroutine frame, and die with it while the
  frame may still be suspended (C++ Core Guidelines CP.51). Values are passed
  as parameters of a lambda without captures, or of a named coroutine. Every
  form of lambda is read: with or without a parameter list, template
  parameters, requires clauses, mutable/constexpr/static/noexcept(...),
  attributes and a trailing return type, init-captures holding subscripts
  and parameters holding nested parentheses. Two forms are sound and pass: a
  lambda handed uncalled to co_spawn (asio keeps the function object in the
  frame that runs it) and a local lambda only ever called under co_await in
  its own block (it outlives each frame it starts).

Three shapes were faults only of g++ 12, which destroyed their temporaries
twice or leaked their frames; clang 19, the build compiler, runs them clean
(the CoroutineShapes tests of ui_engine_tests hold that):
- a co_await inside the condition of an if, while or switch (a declaration
  as the condition, `if (auto r = co_await ...)`, is sound);
- a co_await as an operand of &&, || or ?: (the result is stored first);
- a co_await whose call builds a class-type temporary in its argument list:
  a lambda (turned into a std::function parameter), an explicit
  std::function or any braced temporary (the argument or the task is named
  first).
They are no longer needed for clang, and they stay: the tree holds none of
them, so they cost nothing, and they keep the sources sound for a g++ build
(the build files still carry its flags) and read plainly.

Usage: check-await-conditions.py SOURCE_ROOT   (or: ... --files FILE...)
"""

import os
import re
import sys

FOLDERS = ("App", "service", "libs", "shell", "tests", "bench")
# The test that runs the avoided shapes under the build's compiler.
SHAPES_TEST = os.path.join("libs", "ui_engine", "tests", "engine", "coroutine_shapes_test.cpp")
KEYWORD = re.compile(r"\b(if|while|switch)\s*\(")
AWAIT = re.compile(r"\bco_await\b")
COROUTINE_WORD = re.compile(r"\bco_(await|return|yield)\b")
DECLARATION = re.compile(r"^\s*(const\s+)?[\w:<>]+\s*[&*]?\s*\w+\s*=")
# Comments, raw strings, strings and characters: their text is no code.
NOT_CODE = re.compile(
    r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
OPEN, CLOSE = "([{", ")]}"


def partner(text, start):
    """The index just past the bracket that closes the one at start."""
    depth, i = 0, start
    while i < len(text):
        if text[i] in OPEN:
            depth += 1
        elif text[i] in CLOSE:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return len(text)


def condition_at(text, start):
    """The text between the parenthesis before start and its partner."""
    return text[start : partner(text, start - 1) - 1]


def last_clause(condition):
    """The condition proper, after an init-statement's top-level ';'."""
    depth, clause = 0, ""
    for ch in condition:
        if ch in OPEN:
            depth += 1
        elif ch in CLOSE:
            depth -= 1
        if ch == ";" and depth == 0:
            clause = ""
        else:
            clause += ch
    return clause


def blank_non_code(text):
    # Keeps the line count, so the reported lines stay right.
    return NOT_CODE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def operand_end(text, i):
    """The end of the postfix expression that starts at i (names, calls, members)."""
    while i < len(text) and text[i].isspace():
        i += 1
    while i < len(text):
        if text[i].isspace():
            j = i
            while j < len(text) and text[j].isspace():
                j += 1
            if text.startswith(("(", "[", ".", "->", "::", "{"), j) or (text[i - 1] in ":" and text[j].isalnum()):
                i = j
                continue
            return i
        if text[i] in OPEN:
            i = partner(text, i)
        elif text[i].isalnum() or text[i] in "_.:<>" or text.startswith("->", i):
            if text.startswith(">>", i) or text.startswith(("<<", ">=", "<="), i):
                return i
            i += 2 if text.startswith("->", i) else 1
        else:
            return i
    return i


def statement_start(text, i):
    """Where the expression holding position i begins (after ; { } or an open bracket)."""
    depth = 0
    while i > 0:
        i -= 1
        ch = text[i]
        if ch in CLOSE:
            depth += 1
        elif ch in OPEN:
            if depth == 0:
                return i + 1
            depth -= 1
        elif ch in ";" and depth == 0:
            return i + 1
    return 0


def in_operator(text, match):
    """Whether the co_await at match is an operand of &&, || or ?:."""
    before = text[: match.start()].rstrip()
    if before.endswith(("&&", "||", "?")) or (before.endswith(":") and not before.endswith("::")):
        if before.endswith(":"):
            # the ':' of a ?: rather than a label or a case
            expression = text[statement_start(text, match.start()) : match.start()]
            return "?" in expression
        return True
    after = text[operand_end(text, match.end()) :].lstrip()
    return after.startswith(("&&", "||", "?"))


def builds_temporary(text, match):
    """Whether the awaited call builds a lambda, std::function or braced temporary in its arguments."""
    end = operand_end(text, match.end())
    awaited = text[match.end() : end]
    depth = 0
    for k, ch in enumerate(awaited):
        if ch in OPEN:
            if depth > 0 or ch == "{":
                previous = awaited[:k].rstrip()
                if ch == "{" and depth > 0:
                    return True
                if ch == "[" and depth > 0 and (not previous or previous[-1] in "(,="):
                    return True
            depth += 1
        elif ch in CLOSE:
            depth -= 1
    return bool(re.search(r"\bstd::function\b", awaited))


SPECIFIER = re.compile(r"\s*(mutable|constexpr|consteval|static|noexcept|requires)\b")


def skip_space(text, i):
    while i < len(text) and text[i].isspace():
        i += 1
    return i


def angle_partner(text, i):
    """The index just past the '>' that closes the template list opening at i."""
    depth = 0
    while i < len(text):
        if text[i] in "([{":
            i = partner(text, i)
            continue
        if text[i] == "<":
            depth += 1
        elif text[i] == ">":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return len(text)


def after_requires(text, i):
    """The end of a requires clause's constraint: a bracketed expression or a
    chain of names, template arguments and calls joined by && or ||."""
    i = skip_space(text, i)
    while i < len(text):
        if text[i] in "([":
            i = partner(text, i)
        elif text[i] == "<":
            i = angle_partner(text, i)
        elif text[i].isalnum() or text[i] in "_:":
            i += 1
        elif text.startswith(("&&", "||"), i):
            i += 2
        elif text[i].isspace():
            j = skip_space(text, i)
            if text.startswith(("&&", "||", "::", "<", "("), j):
                i = j
            else:
                return i
        else:
            return i
    return i


class Lambda:
    def __init__(self, start, captures, brace):
        self.start, self.captures, self.brace = start, captures, brace


def lambda_at(text, i):
    """The lambda whose introducer opens at text[i] ('['), or None: captures,
    then any of template parameters, a requires clause, parameters,
    specifiers (mutable, constexpr, consteval, static, noexcept(...)),
    attributes, a trailing return type and a second requires clause, then
    the body's brace."""
    close = partner(text, i)
    if close >= len(text) and text[close - 1] != "]":
        return None
    captures = text[i + 1 : close - 1]
    j = skip_space(text, close)
    if text.startswith("<", j):
        j = skip_space(text, angle_partner(text, j))
        if text.startswith("requires", j):
            j = skip_space(text, after_requires(text, j + len("requires")))
    if text.startswith("(", j):
        j = skip_space(text, partner(text, j))
    while True:
        specifier = SPECIFIER.match(text, j)
        if specifier:
            j = skip_space(text, specifier.end())
            if specifier.group(1) == "requires":
                j = skip_space(text, after_requires(text, j))
            elif specifier.group(1) == "noexcept" and text.startswith("(", j):
                j = skip_space(text, partner(text, j))
        elif text.startswith("[[", j):
            j = skip_space(text, partner(text, j))
        elif text.startswith("->", j):
            # the return type runs to the body's brace, or to a requires clause
            k = j + 2
            while k < len(text) and text[k] not in "{;":
                if text[k] in "([<":
                    k = partner(text, k) if text[k] != "<" else angle_partner(text, k)
                    continue
                if re.match(r"\brequires\b", text[k:k + 9]) and not text[k - 1].isalnum():
                    break
                k += 1
            j = k
        else:
            break
    if text.startswith("{", j):
        return Lambda(i, captures, j)
    return None


def is_introducer(text, i):
    """Whether the '[' at i can open a lambda, not a subscript, an array or an attribute."""
    if text.startswith("[[", i) or (i > 0 and text[i - 1] == "["):
        return False
    k = i - 1
    while k >= 0 and text[k].isspace():
        k -= 1
    if k < 0:
        return True
    if text[k] in "])>\"'" and not text.endswith("->", 0, k + 1):
        return False
    if text[k].isalnum() or text[k] == "_":
        word = re.search(r"\w+$", text[: k + 1]).group(0)
        return word in ("return", "co_return", "co_yield", "co_await", "case", "throw", "else", "do")
    return True


def lambdas(text):
    for i, ch in enumerate(text):
        if ch == "[" and is_introducer(text, i):
            found = lambda_at(text, i)
            if found:
                yield found


def own_body(text, open_brace):
    """The lambda's body less the bodies of lambdas nested in it."""
    end = partner(text, open_brace)
    body = text[open_brace + 1 : end - 1]
    for nested in list(lambdas(body)):
        stop = partner(body, nested.brace)
        body = body[: nested.brace] + " " * (stop - nested.brace) + body[stop:]
    return body


# asio's co_spawn keeps the function object it is given in the frame that
# awaits it, for the coroutine's whole life.
SPAWNED = re.compile(r"\bco_spawn\s*\(\s*[^,()]*(\([^()]*\))?[^,()]*,\s*$")
NAMED = re.compile(r"\b(?:const\s+)?auto\s+(\w+)\s*=\s*$")


def awaited_in_place(text, name, end):
    """Whether every later call of the local lambda `name` is awaited at once,
    inside the block that holds it: the lambda then outlives the frames it starts."""
    block_end = end
    depth = 0
    while block_end < len(text):
        if text[block_end] in OPEN:
            depth += 1
        elif text[block_end] in CLOSE:
            depth -= 1
            if depth < 0:
                break
        block_end += 1
    rest = text[end:block_end]
    uses = list(re.finditer(r"(?<![\w.>])" + name + r"\b", rest))
    if not uses:
        return False
    for use in uses:
        before = rest[: use.start()].rstrip()
        after = rest[use.end() :].lstrip()
        if not (before.endswith("co_await") and after.startswith("(")):
            return False
    return True


def kept_alive(text, found):
    before = text[max(0, found.start - 200) : found.start]
    end = partner(text, found.brace)
    if SPAWNED.search(before) and not text[end:].lstrip().startswith("("):
        return True
    named = NAMED.search(before)
    return bool(named) and awaited_in_place(text, named.group(1), end)


def capturing_coroutines(text):
    for found in lambdas(text):
        captures = found.captures.strip()
        if not captures or kept_alive(text, found):
            continue
        if COROUTINE_WORD.search(own_body(text, found.brace)):
            yield found.start, captures


def findings(text):
    for match in KEYWORD.finditer(text):
        clause = last_clause(condition_at(text, match.end()))
        if "co_await" in clause and not DECLARATION.match(clause):
            yield match.start(), "condition", "await inside a condition: store the result first", clause
    for match in AWAIT.finditer(text):
        if text[: match.start()].rstrip().endswith("operator"):
            continue
        snippet = text[match.start() : match.start() + 100]
        if in_operator(text, match):
            yield match.start(), "operand", "await as an operand of &&, || or ?: store the result first", snippet
        if builds_temporary(text, match):
            yield match.start(), "temporary", "awaited call builds a temporary argument: name it first", snippet
    for start, captures in capturing_coroutines(text):
        yield start, "capture", "lambda with captures is a coroutine: pass the values as parameters", f"[{captures}]"


def sources(root):
    for folder in FOLDERS:
        for directory, subdirs, files in os.walk(os.path.join(root, folder)):
            subdirs[:] = [d for d in subdirs if not d.startswith("build")]
            for name in sorted(files):
                if name.endswith((".cpp", ".h")) and not os.path.join(directory, name).endswith(SHAPES_TEST):
                    yield os.path.join(directory, name)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--files":
        root, paths = os.getcwd(), sys.argv[2:]
    elif len(sys.argv) == 2:
        root, paths = sys.argv[1], list(sources(sys.argv[1]))
    else:
        print(__doc__)
        return 2
    failed = 0
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = blank_non_code(f.read())
        relative = os.path.relpath(path, root)
        for position, kind, what, snippet in findings(text):
            line = text.count("\n", 0, position) + 1
            print(f"{relative}:{line}: {what}: {' '.join(snippet.split())[:100]}")
            failed += 1
    if failed:
        print(f"{failed} coroutine shape(s) to rewrite")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
