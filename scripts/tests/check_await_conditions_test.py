#!/usr/bin/env python3
"""The coroutine-shape checker on small sources: each form of a capturing
coroutine lambda is caught, and the sound neighbours are not."""

import importlib.util
import os
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
LOADER = importlib.util.spec_from_file_location("checker", os.path.join(HERE, "..", "check-await-conditions.py"))
checker = importlib.util.module_from_spec(LOADER)
LOADER.loader.exec_module(checker)


def kinds(source):
    text = checker.blank_non_code(source)
    return [kind for _, kind, _, _ in checker.findings(text)]


CAUGHT = {
    "plain": "void f() { run([&]() -> Task<int> { co_return 1; }()); }",
    "no parameter list": "void f() { run([&] -> Task<int> { co_return 1; }()); }",
    "mutable": "void f() { run([n]() mutable -> Task<int> { co_return ++n; }()); }",
    "noexcept": "void f() { run([&]() noexcept -> Task<void> { co_await g(); }()); }",
    "noexcept with a condition": "void f() { run([&]() noexcept(true) -> Task<void> { co_await g(); }()); }",
    "template lambda": "void f() { run([&]<typename T>(T t) -> Task<void> { co_await g(t); }(1)); }",
    "template lambda with requires": (
        "void f() { run([&]<typename T> requires std::integral<T> (T t) -> Task<void> { co_await g(t); }(1)); }"),
    "trailing requires": "void f() { run([&](auto t) -> Task<void> requires true { co_await g(t); }(1)); }",
    "init-capture with a subscript": "void f() { run([first = v[0]]() -> Task<int> { co_return first; }()); }",
    "init-capture with nested brackets": "void f() { run([x = m[v[0]]]() -> Task<int> { co_return x; }()); }",
    "nested parentheses in the parameters": (
        "void f() { run([&](std::function<void(int)> cb = make(g(1))) -> Task<void> { co_await h(cb); }()); }"),
    "attribute": "void f() { run([&]() [[nodiscard]] -> Task<int> { co_return 1; }()); }",
    "constexpr and static order": "void f() { auto l = [this]() constexpr -> Task<void> { co_yield 1; }; spawn(l()); }",
    "after return": "auto f() { return [&]() -> Task<int> { co_return 1; }; }",
    "co_spawn of a called lambda": "void f() { co_spawn(ctx, [&]() -> Task<void> { co_await g(); }(), detached); }",
    "multi-line": "void f() {\n  run(\n    [&,\n     x = y[1]]\n    <class T>\n    (T t) noexcept\n    -> Task<void>\n  {\n    co_await g(t);\n  }(1));\n}",
}

NOT_CAUGHT = {
    "capture-less coroutine lambda": "void f() { run([](int& n) -> Task<int> { co_return n; }(n)); }",
    "capture-less template coroutine lambda": "void f() { run([]<typename T>(T t) noexcept -> Task<T> { co_return t; }(1)); }",
    "capturing lambda that is no coroutine": "void f() { auto g = [&](int n) { return n + m; }; g(1); }",
    "capturing lambda calling a coroutine": "void f() { auto g = [&] { run(body(m)); }; g(); }",
    "capturing lambda with a coroutine nested in it": (
        "void f() { auto g = [&] { run([](int n) -> Task<int> { co_return n; }(m)); }; g(); }"),
    "subscript followed by a block": "void f() { if (v[0]) { x = 1; } while (a[i]) { co_await g(); } }",
    "array declaration with a brace": "void f() { int a[2] {1, 2}; }",
    "attribute on a statement": "void f() { [[maybe_unused]] auto x = 1; }",
    "lambda handed to co_spawn uncalled": "void f() { co_spawn(ctx, [&]() -> Task<void> { co_await g(); }, detached); }",
    "local lambda awaited in place": (
        "Task<void> f() { auto step = [&](int n) -> Task<void> { co_await g(n); }; co_await step(1); co_await step(2); }"),
    "co_await in a comment or string": 'void f() { auto g = [&] { /* co_await */ return "co_return"; }; }',
}


class CapturingCoroutineLambdas(unittest.TestCase):
    def test_every_form_is_caught(self):
        for name, source in CAUGHT.items():
            with self.subTest(name):
                self.assertEqual(kinds(source), ["capture"], source)

    def test_sound_neighbours_are_not(self):
        for name, source in NOT_CAUGHT.items():
            with self.subTest(name):
                self.assertEqual([k for k in kinds(source) if k == "capture"], [], source)

    def test_a_nested_capturing_coroutine_is_reported_once_at_its_line(self):
        source = "void f() {\n  auto g = [&] {\n    run([&]() -> Task<int> { co_return 1; }());\n  };\n}\n"
        text = checker.blank_non_code(source)
        places = [text.count("\n", 0, p) + 1 for p, kind, _, _ in checker.findings(text) if kind == "capture"]
        self.assertEqual(places, [3])


class OtherShapes(unittest.TestCase):
    TABLE = {
        "await in a condition": ("Task<void> f() { if (co_await g()) {} }", ["condition"]),
        "declaration as the condition": ("Task<void> f() { if (auto r = co_await g()) {} }", []),
        "await as an operand": ("Task<void> f() { bool b = ok && co_await g(); }", ["operand"]),
        "braced temporary in an awaited call": ("Task<void> f() { co_await g(Holder{1}); }", ["temporary"]),
        "lambda in an awaited call": ("Task<void> f() { co_await g([] { return 1; }); }", ["temporary"]),
        "named argument": ("Task<void> f() { auto h = Holder{1}; co_await g(std::move(h)); }", []),
    }

    def test_table(self):
        for name, (source, expected) in self.TABLE.items():
            with self.subTest(name):
                self.assertEqual(kinds(source), expected, source)


if __name__ == "__main__":
    unittest.main()
