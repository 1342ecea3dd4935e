#!/usr/bin/env python3
"""Generates the bridge from bridge_calls.table.

  generate_bridge.py TABLE --app DIR    KestrovaImpl (header, methods) and the wire table
  generate_bridge.py TABLE --core DIR   the stand-in core's exported wire_* entry points
  generate_bridge.py TABLE --test DIR   the table of invokers the all-calls test runs

Outputs are only rewritten when their text changes, so an unchanged table
does not rebuild anything.
"""

import os
import re
import sys

ARG_TYPES = {
    # type word: (method parameter, native parameter, encoder)
    "text": ("std::string_view", "wire_uint_8_list*", "api2wire_String"),
    "optional text": ("std::optional<std::string_view>", "wire_uint_8_list*", "api2wire_opt_String"),
    "session id": ("const QUuid&", "wire_uint_8_list*", "api2wire_Uuid"),
    "bytes": ("std::span<const uint8_t>", "wire_uint_8_list*", "api2wire_uint_8_list"),
    "bool": ("bool", "bool", None),
    "int32": ("int32_t", "int32_t", None),
    "uint32": ("uint32_t", "uint32_t", None),
    "uint64": ("uint64_t", "uint64_t", None),
    "usize": ("uintptr_t", "uintptr_t", None),
    "int32 list": ("std::span<const int32_t>", "wire_int_32_list*", "api2wire_int_32_list"),
    "text list": ("std::span<const std::string>", "wire_StringList*", "api2wire_StringList"),
}

RESULT_TYPES = {
    # type word: (C++ value type, decoder)
    "nothing": ("void", "_wire2api_unit"),
    "text": ("std::string", "_wire2api_String"),
    "optional text": ("std::optional<std::string>", "_wire2api_opt_String"),
    "bool": ("bool", "_wire2api_bool"),
    "optional bool": ("std::optional<bool>", "_wire2api_opt_box_autoadd_bool"),
    "int32": ("int32_t", "_wire2api_i32"),
    "optional int32": ("std::optional<int32_t>", "_wire2api_opt_box_autoadd_i32"),
    "int64": ("int64_t", "_wire2api_i64"),
    "usize": ("uint64_t", "_wire2api_usize"),
    "float64": ("double", "_wire2api_f64"),
    "text list": ("std::vector<std::string>", "_wire2api_StringList"),
    "optional int32 list": ("std::optional<std::vector<int32_t>>", "_wire2api_opt_int_32_list"),
    "optional cursor shape": ("std::optional<CursorShape>", "_wire2api_opt_box_autoadd_cursor_shape"),
    "stream of texts": ("std::string", "_wire2api_String"),
    "stream of session items": ("EventToUI", "_wire2api_event_to_ui"),
}

AUX_SYMBOLS = ["register_post_message", "new_uint_8_list_0", "new_int_32_list_0", "new_StringList_0", "free_WireSyncReturn"]


class Arg:
    def __init__(self, name, type_word, fixed):
        self.name = name
        self.type = type_word
        self.fixed = fixed  # None, or the constant's source text


class Call:
    def __init__(self, index, family, name, kind, args, result):
        self.index = index
        self.family = family
        self.name = name
        self.kind = kind
        self.args = args
        self.result = result
        self.method = method_name(name)


def method_name(snake):
    out = []
    upper_next = False
    prev = ""
    for c in snake:
        if c == "_":
            upper_next = bool(out)
            prev = c
            continue
        if (upper_next or prev.isdigit()) and c.isalpha():
            out.append(c.upper())
        else:
            out.append(c)
        upper_next = False
        prev = c
    return "".join(out)


def fail(line_no, text):
    sys.exit(f"bridge_calls.table:{line_no}: {text}")


def parse(path):
    calls = []
    seen = set()
    with open(path, encoding="utf-8") as f:
        for line_no, raw in enumerate(f, start=1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            cols = [c.strip() for c in line.split("|")]
            if len(cols) != 5:
                fail(line_no, "expected 5 columns")
            family, name, kind, args_text, result = cols
            if not re.fullmatch(r"[a-z][a-z0-9_]*", name):
                fail(line_no, f"bad call name {name!r}")
            if name in seen:
                fail(line_no, f"call {name} listed twice")
            seen.add(name)
            if kind not in ("sync", "async", "stream"):
                fail(line_no, f"bad kind {kind!r}")
            if result not in RESULT_TYPES:
                fail(line_no, f"bad result type {result!r}")
            if (kind == "stream") != result.startswith("stream of"):
                fail(line_no, "streams and only streams have a stream result")
            args = []
            if args_text != "-":
                # Split at commas that are not inside a quoted constant.
                for part in re.findall(r'(?:[^,"]|"[^"]*")+', args_text):
                    m = re.fullmatch(r'\s*([A-Za-z][A-Za-z0-9]*): ([a-z0-9 ]+?)(?: = (.+?))?\s*', part)
                    if not m:
                        fail(line_no, f"bad argument {part.strip()!r}")
                    an, at, av = m.groups()
                    if at not in ARG_TYPES:
                        fail(line_no, f"bad argument type {at!r}")
                    args.append(Arg(an, at, av))
            calls.append(Call(len(calls), family, name, kind, args, result))
    return calls


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def const_value(arg):
    v = arg.fixed
    if arg.type in ("text", "optional text"):
        return v  # already a quoted literal
    return v


HEADER_NOTE = "// Generated by generate_bridge.py from bridge_calls.table. Do not edit.\n"


# ---------------------------------------------------------------- App side

def method_params(call):
    return ", ".join(f"{ARG_TYPES[a.type][0]} {a.name}" for a in call.args if a.fixed is None)


def return_type(call):
    value = RESULT_TYPES[call.result][0]
    if call.kind == "sync":
        return f"Result<{value}>"
    if call.kind == "async":
        return f"QCoro::Task<Result<{value}>>"
    return f"BridgeStream<{value}>"


def native_signature(call):
    params = [ARG_TYPES[a.type][1] for a in call.args]
    if call.kind == "sync":
        return f"WireSyncReturn (*)({', '.join(params)})"
    return f"void (*)({', '.join(['int64_t'] + params)})"


def encode_lines(call, indent, error_return):
    """Lines that encode every argument into a local named e<i>; returns (lines, native args)."""
    lines = []
    natives = []
    for i, a in enumerate(call.args):
        encoder = ARG_TYPES[a.type][2]
        source = const_value(a) if a.fixed is not None else a.name
        if encoder is None:
            natives.append(source)
            continue
        lines.append(f"{indent}auto e{i} = platform().{encoder}({source});")
        lines.append(f"{indent}if (!e{i}) {error_return}(e{i}.error());")
        natives.append(f"*e{i}")
    return lines, natives


def gen_method(call):
    rt = return_type(call)
    value = RESULT_TYPES[call.result][0]
    decoder = RESULT_TYPES[call.result][1]
    out = [f"{rt} KestrovaImpl::{call.method}({method_params(call)}) {{"]
    sig = native_signature(call)
    if call.kind == "sync":
        out.append("    auto called = [&]() -> std::expected<WireSyncReturn, std::string> {")
        out.append(f"        auto fn = wire().get<{sig}>({call.index});")
        out.append("        if (!fn) return std::unexpected(fn.error());")
        lines, natives = encode_lines(call, "        ", "return std::unexpected")
        out += lines
        out.append(f"        return (*fn)({', '.join(natives)});")
        out.append("    }();")
        out.append(f"    return run_sync<{value}>({call.index}, std::move(called), &{decoder});")
    elif call.kind == "async":
        out.append("    auto call = open_reply_port();")
        out.append("    auto started = [&]() -> std::expected<void, std::string> {")
        out.append(f"        auto fn = wire().get<{sig}>({call.index});")
        out.append("        if (!fn) return std::unexpected(fn.error());")
        lines, natives = encode_lines(call, "        ", "return std::unexpected")
        out += lines
        out.append(f"        (*fn)({', '.join(['call.port'] + natives)});")
        out.append("        return {};")
        out.append("    }();")
        out.append(f"    return finish_async<{value}>(std::move(call), std::move(started), &{decoder});")
    else:
        out.append(f"    auto start = [&]() -> std::expected<BridgeStream<{value}>::Start, std::string> {{")
        out.append(f"        auto fn = wire().get<{sig}>({call.index});")
        out.append("        if (!fn) return std::unexpected(fn.error());")
        lines, natives = encode_lines(call, "        ", "return std::unexpected")
        out += lines
        captures = ", ".join(["f = *fn"] + [f"a{i} = {n}" for i, n in enumerate(natives)])
        params = ", ".join(["port"] + [f"a{i}" for i in range(len(natives))])
        out.append(f"        return BridgeStream<{value}>::Start([{captures}](int64_t port) {{ f({params}); }});")
        out.append("    }();")
        out.append(f"    return make_stream<{value}>(std::move(start), &{decoder});")
    out.append("}")
    return "\n".join(out)


def gen_app(calls, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    families = []
    for c in calls:
        if c.family not in families:
            families.append(c.family)

    h = [HEADER_NOTE, "#pragma once\n",
         "// The bridge object of one engine: one method per native call.",
         "// Sync methods return the decoded value, async methods a QCoro task",
         "// that completes on the engine's loop, streams a BridgeStream that",
         "// starts when first listened to. See bridge_error.h for how calls fail.\n",
         "#include <cstdint>", "#include <memory>", "#include <optional>", "#include <span>",
         "#include <string>", "#include <string_view>", "#include <vector>\n",
         "#include <QUuid>", "#include <qcoro/qcorotask.h>\n",
         '#include "generated_bridge/kestrova_impl_base.h"\n',
         "namespace app::bridge {\n",
         f"inline constexpr size_t kCallCount = {len(calls)};\n",
         "// Symbol index of every call (its row in call_table()).",
         "namespace call_id {"]
    for c in calls:
        h.append(f"inline constexpr size_t {c.name} = {c.index};")
    h.append("}  // namespace call_id\n")
    h.append("class KestrovaImpl : public KestrovaImplBase {")
    h.append("public:")
    h.append("    // Builds the bridge of `host`'s engine over the symbol lookup (by default")
    h.append("    // the running process image). Fails when the engine already has one or")
    h.append("    // when the core has no register_post_message.")
    h.append("    static std::expected<std::unique_ptr<KestrovaImpl>, std::string> create(BridgeHost& host,")
    h.append("                                                                              SymbolLookup lookup = process_image_lookup()) {")
    h.append("        std::unique_ptr<KestrovaImpl> impl(new KestrovaImpl(host, std::move(lookup)));")
    h.append("        if (auto bound = impl->bind(); !bound) {")
    h.append("            return std::unexpected(bound.error());")
    h.append("        }")
    h.append("        return impl;")
    h.append("    }\n")
    for fam in families:
        h.append(f"    // {fam}")
        for c in calls:
            if c.family != fam:
                continue
            fixed = [f"{a.name} = {a.fixed}" for a in c.args if a.fixed is not None]
            note = f"{c.kind} {c.name}" + (f"; passes {', '.join(fixed)}" if fixed else "")
            h.append(f"    {return_type(c)} {c.method}({method_params(c)});  // {note}")
        h.append("")
    h.append("private:")
    h.append("    KestrovaImpl(BridgeHost& host, SymbolLookup lookup) : KestrovaImplBase(host, std::move(lookup)) {}")
    h.append("};\n")
    h.append("}  // namespace app::bridge")
    write_if_changed(os.path.join(out_dir, "kestrova_impl.h"), "\n".join(h) + "\n")

    for fam in families:
        src = [HEADER_NOTE, '#include "generated_bridge/kestrova_impl.h"\n', "namespace app::bridge {\n"]
        for c in calls:
            if c.family == fam:
                src.append(gen_method(c) + "\n")
        src.append("}  // namespace app::bridge")
        write_if_changed(os.path.join(out_dir, f"kestrova_impl_{fam}.cpp"), "\n".join(src) + "\n")

    t = [HEADER_NOTE, '#include "generated_bridge/call_description.h"\n', "namespace app::bridge {\n", "namespace {\n"]
    for c in calls:
        if c.args:
            items = ", ".join(
                "{" + f"{c_string(a.name)}, {c_string(a.type)}, {c_string(a.fixed or '')}, {'true' if a.fixed is not None else 'false'}" + "}"
                for a in c.args)
            t.append(f"constexpr CallArgument args_{c.index}[] = {{{items}}};")
    t.append("\nconstexpr CallDescription kCalls[] = {")
    kinds = {"sync": "CallKind::Sync", "async": "CallKind::Async", "stream": "CallKind::Stream"}
    for c in calls:
        args = f"args_{c.index}" if c.args else "{}"
        t.append(f"    {{{c_string(c.name)}, {c_string(c.method)}, {c_string(c.family)}, {kinds[c.kind]}, {c_string(c.result)}, {args}}},")
    t.append("};\n")
    t.append("constexpr const char* kSymbols[] = {")
    for c in calls:
        t.append(f"    {c_string('wire_' + c.name)},")
    for s in AUX_SYMBOLS:
        t.append(f"    {c_string(s)},")
    t.append("};\n")
    t.append("}  // namespace\n")
    t.append("std::span<const CallDescription> call_table() { return kCalls; }")
    t.append("std::span<const char* const> wire_symbol_names() { return kSymbols; }\n")
    t.append("}  // namespace app::bridge")
    write_if_changed(os.path.join(out_dir, "wire_table.cpp"), "\n".join(t) + "\n")


# ---------------------------------------------------------------- core side

CORE_READERS = {
    "text": "text", "optional text": "optional_text", "session id": "session_id", "bytes": "bytes",
    "bool": "boolean", "int32": "int32", "uint32": "uint32", "uint64": "uint64", "usize": "usize",
    "int32 list": "int32_list", "text list": "text_list",
}


def gen_core(calls, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    src = [HEADER_NOTE,
           "// The exported entry points of the stand-in native core: each decodes and",
           "// checks its arguments, takes the wire lists back and hands the call on.\n",
           '#include "native_core/dispatch.h"\n',
           "#define KESTROVA_CORE_API __attribute__((visibility(\"default\"), used))\n",
           "using native_core::ArgList;\n",
           'extern "C" {\n']
    for c in calls:
        params = [f"{ARG_TYPES[a.type][1]} {a.name}" for a in c.args]
        if c.kind == "sync":
            src.append(f"KESTROVA_CORE_API WireSyncReturn wire_{c.name}({', '.join(params)}) {{")
        else:
            src.append(f"KESTROVA_CORE_API void wire_{c.name}({', '.join(['int64_t port_'] + params)}) {{")
        src.append(f"    ArgList args({c.index});")
        for a in c.args:
            src.append(f"    args.{CORE_READERS[a.type]}({c_string(a.name)}, {a.name});")
        if c.kind == "sync":
            src.append("    return native_core::dispatch_sync(std::move(args));")
        else:
            src.append("    native_core::dispatch_posted(port_, std::move(args));")
        src.append("}\n")
    src.append('}  // extern "C"')
    write_if_changed(os.path.join(out_dir, "wire_entry_points.cpp"), "\n".join(src) + "\n")

    t = [HEADER_NOTE, '#include "native_core/call_table.h"\n', "namespace native_core {\n", "namespace {\n"]
    t.append("constexpr CoreCall kCalls[] = {")
    for c in calls:
        t.append(f"    {{{c_string(c.name)}, {c_string(c.kind)}, {c_string(c.result)}}},")
    t.append("};\n")
    t.append("}  // namespace\n")
    t.append("std::span<const CoreCall> core_calls() { return kCalls; }\n")
    t.append("}  // namespace native_core")
    write_if_changed(os.path.join(out_dir, "core_call_table.cpp"), "\n".join(t) + "\n")


# ---------------------------------------------------------------- test side

SAMPLES = {
    "text": '"sample"', "optional text": '"sample"', "session id": "sid", "bytes": "std::span<const uint8_t>{}",
    "bool": "false", "int32": "0", "uint32": "24u", "uint64": "1u", "usize": "0u",
    "int32 list": "std::span<const int32_t>(ints)", "text list": "std::span<const std::string>(texts)",
}


def gen_test(calls, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    src = [HEADER_NOTE,
           "// One invoker per call: calls the KestrovaImpl method with sample",
           "// arguments and reports whether its answer decoded.\n",
           '#include "all_calls.h"\n',
           "namespace bridge_test {\n",
           "using namespace app::bridge;\n",
           "namespace {",
           "const std::vector<int32_t> ints{0};",
           'const std::vector<std::string> texts{"a", "b"};',
           "}  // namespace\n",
           "std::vector<CallInvoker> all_call_invokers() {",
           "    return {"]
    for c in calls:
        # Paths name a directory that exists, so that reads of it succeed: the
        # test's own sandbox, since the calls also remove and write below it.
        args = ", ".join("sample_dir()" if a.name == "path" else SAMPLES[a.type] for a in c.args if a.fixed is None)
        src.append(f"        {{{c_string(c.name)}, [](KestrovaImpl& impl, const QUuid& sid) -> QCoro::Task<Outcome> {{")
        src.append("            (void)sid;")
        if c.kind == "sync":
            src.append(f"            co_return outcome(impl.{c.method}({args}));")
        elif c.kind == "async":
            src.append(f"            co_return outcome(co_await impl.{c.method}({args}));")
        else:
            src.append(f"            co_return co_await stream_outcome(impl.{c.method}({args}));")
        src.append("        }},")
    src.append("    };")
    src.append("}\n")
    src.append("}  // namespace bridge_test")
    write_if_changed(os.path.join(out_dir, "all_calls_invokers.cpp"), "\n".join(src) + "\n")


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ("--app", "--core", "--test"):
        sys.exit(__doc__)
    calls = parse(sys.argv[1])
    {"--app": gen_app, "--core": gen_core, "--test": gen_test}[sys.argv[2]](calls, sys.argv[3])


if __name__ == "__main__":
    main()
