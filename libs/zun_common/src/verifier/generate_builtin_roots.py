#!/usr/bin/env python3
"""Writes the built-in root list of the certificate verifier as C++ source.

Usage: generate_builtin_roots.py OUTPUT.cpp CERTIFICATE_FOLDER

Every PEM certificate in the *.crt files of the folder (the public trust
anchors the distribution's CA package installs) becomes one DER array, in the
order of the file names, so the same package gives the same source.
"""

import base64
import pathlib
import re
import sys

BLOCK = re.compile(rb"-----BEGIN CERTIFICATE-----(.*?)-----END CERTIFICATE-----", re.S)


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    output = pathlib.Path(sys.argv[1])
    folder = pathlib.Path(sys.argv[2])
    roots = []
    for path in sorted(folder.glob("*.crt")):
        blocks = BLOCK.findall(path.read_bytes())
        for index, block in enumerate(blocks):
            name = path.stem if len(blocks) == 1 else f"{path.stem}#{index + 1}"
            roots.append((name, base64.b64decode(b"".join(block.split()), validate=True)))
    if not roots:
        print(f"no certificates in {folder}: is the ca-certificates package installed?", file=sys.stderr)
        return 1

    lines = [
        "// Written by generate_builtin_roots.py from the CA package's certificates; do not edit.",
        '#include "verifier/verifier.h"',
        "",
        "namespace zun_common::verifier::detail {",
        "namespace {",
    ]
    for number, (_, der) in enumerate(roots):
        lines.append(f"const unsigned char kRoot{number}[] = {{")
        for start in range(0, len(der), 20):
            lines.append("    " + ", ".join(f"0x{b:02x}" for b in der[start:start + 20]) + ",")
        lines.append("};")
    lines.append("const BuiltinRoot kRoots[] = {")
    for number, (name, _) in enumerate(roots):
        quoted = name.replace("\\", "\\\\").replace('"', '\\"')
        lines.append(f'    {{"{quoted}", kRoot{number}, sizeof kRoot{number}}},')
    lines.append("};")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("std::span<const BuiltinRoot> stock_builtin_roots() { return kRoots; }")
    lines.append("")
    lines.append("}  // namespace zun_common::verifier::detail")
    text = "\n".join(lines) + "\n"
    if not output.exists() or output.read_text() != text:
        output.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
