# SPDX-License-Identifier: MIT
"""Every console block of the README and of docs/ runs and prints what it shows.

A block is a fenced `console` block. Its lines that start with `$ ` are commands, run one
after another by `sh` in a folder of the block's own that holds a copy of the sample
database (`examples/`) and a link `build` to the build tree; the lines after a command, up
to the next, are what it prints (standard output and standard error together). A command
followed by lines that start with `sqlite> ` is the sqlite3 shell: those lines are its
input, the others its output. In what a command prints, a line that is `...` alone stands
for any lines, none included; every other line is compared exactly (trailing blanks aside).

The line just before a block's fence may say how to run it:
    <!-- docs: not run: REASON -->      the block is skipped, saying why;
    <!-- docs: before: COMMANDS -->     COMMANDS run first, unshown (a tree the block uses).
A command whose shown output has no `rbs:` line must exit 0 (or 11, damage, where its block
says `echo $?`); one that shows an error may end as it does.

    RBS_BUILD=DIR RBS_SOURCE=DIR python3 -m pytest tests/docs
"""
import os
import pathlib
import re
import shutil
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("RBS_SOURCE", pathlib.Path(__file__).parents[2]))
BUILD = pathlib.Path(os.environ.get("RBS_BUILD", SOURCE / "build"))
FENCE = re.compile(r"^```console\s*$")
DIRECTIVE = re.compile(r"^<!-- docs: (not run|before): (.*) -->\s*$")


def documents():
    yield SOURCE / "README.md"
    yield from sorted((SOURCE / "docs").glob("*.md"))


def blocks():
    """(document, line, directive, argument, lines) of every console block."""
    for path in documents():
        lines = path.read_text(encoding="utf-8").splitlines()
        i = 0
        while i < len(lines):
            if not FENCE.match(lines[i]):
                i += 1
                continue
            start = i + 1
            directive = DIRECTIVE.match(lines[i - 1]) if i else None
            i += 1
            body = []
            while i < len(lines) and lines[i] != "```":
                body.append(lines[i])
                i += 1
            i += 1
            yield (path.relative_to(SOURCE).as_posix(), start,
                   directive.group(1) if directive else None,
                   directive.group(2) if directive else None, body)


def steps(body):
    """The block as (command, input lines, expected output lines)."""
    result = []
    for line in body:
        if line.startswith("$ "):
            result.append((line[2:], [], []))
        elif not result:
            raise AssertionError(f"output before the first command: {line!r}")
        elif line.startswith("sqlite> "):
            result[-1][1].append(line[len("sqlite> "):])
        else:
            result[-1][2].append(line)
    return result


def matches(expected, actual):
    """Whether the lines printed are the lines shown, `...` standing for any lines."""
    expected = [e.rstrip() for e in expected]
    actual = [a.rstrip() for a in actual]

    def match(e, a):
        if e == len(expected):
            return a == len(actual)
        if expected[e] == "...":
            return any(match(e + 1, k) for k in range(a, len(actual) + 1))
        return a < len(actual) and expected[e] == actual[a] and match(e + 1, a + 1)

    return match(0, 0)


def workplace(tmp_path):
    shutil.copytree(SOURCE / "examples", tmp_path / "examples",
                    ignore=shutil.ignore_patterns("*.sh", "*.cmake", "*.txt"))
    (tmp_path / "build").symlink_to(BUILD)
    env = dict(os.environ)
    env["PATH"] = f"{BUILD / 'cli'}{os.pathsep}{BUILD / 'writer'}{os.pathsep}{env['PATH']}"
    env["COLUMNS"] = "80"
    env.pop("RBS_FILTER", None)
    return env


CASES = list(blocks())


@pytest.mark.parametrize("document,line,directive,argument,body", CASES,
                         ids=[f"{c[0]}:{c[1]}" for c in CASES])
def test_block(document, line, directive, argument, body, tmp_path):
    if directive == "not run":
        pytest.skip(argument)
    env = workplace(tmp_path)
    if directive == "before":
        subprocess.run(argument, shell=True, cwd=tmp_path, env=env, check=True,
                       capture_output=True, timeout=120)
    for command, stdin, expected in steps(body):
        if stdin:
            command = command + " -batch"  # the shell's answers without its prompts
        p = subprocess.run(command, shell=True, cwd=tmp_path, env=env, timeout=120,
                           input="\n".join(stdin).encode() + b"\n" if stdin else None,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        printed = p.stdout.decode("utf-8", "replace").splitlines()
        shows_error = any(e.startswith("rbs:") for e in expected)
        assert matches(expected, printed), (
            f"{document}:{line}: `{command}` printed\n" + "\n".join(printed) +
            "\n--- where the document shows\n" + "\n".join(expected))
        assert shows_error or p.returncode == 0, (
            f"{document}:{line}: `{command}` exited {p.returncode}:\n" + "\n".join(printed))
