# SPDX-License-Identifier: MIT
"""Every console block of the README and of docs/ runs and prints what it shows.

A block is a fenced `console` block. Its lines that start with `$ ` are commands, run one
after another by `sh` in a folder of the block's own that holds a copy of the sample
database (`examples/`) and a link `build` to the build tree; the lines after a command, up
to the next, are what it prints (standard output and standard error together). A command
followed by lines that start with `sqlite> ` is the sqlite3 shell: those lines are its
input, the others its output. In what a command prints, a line that is `...` alone stands
for any lines, none included; every other line is compared exactly (trailing blanks aside).

The line just before a block's fence may say `<!-- docs: not run: REASON -->`: the block is
skipped, saying why. A block that needs a part this build lacks (the GDAL driver, the Python
module, SQLite) is skipped, saying which. `--help` of every command is read too: each long
option it lists is in the man page and in docs/.
A command whose shown output has no `rbs:` line must exit 0 (or 11, damage, where its block
says `echo $?`); one that shows an error may end as it does.

    python3 -m pytest tests/docs [--build DIR]       (the build tree; build/ by default)
"""
import os
import pathlib
import re
import shutil
import subprocess

import pytest

from fixtures import ARGS

SOURCE = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(getattr(ARGS, "build", SOURCE / "build"))
FENCE = re.compile(r"^( *)```console\s*$")
DIRECTIVE = re.compile(r"^<!-- docs: (not run): (.*) -->\s*$")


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
            indent = FENCE.match(lines[i]).group(1)
            directive = DIRECTIVE.match(lines[i - 1].strip()) if i else None
            i += 1
            body = []
            while i < len(lines) and lines[i] != indent + "```":
                body.append(lines[i].removeprefix(indent))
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
    # Debian's python3, which the Python module is built for, before any other on PATH.
    env["PATH"] = os.pathsep.join([str(BUILD / "cli"), str(BUILD / "writer"), "/usr/bin",
                                   env["PATH"]])
    env["COLUMNS"] = "80"
    env.pop("RBS_FILTER", None)
    return env


CASES = list(blocks())

# What a command needs of the build, by the words it uses: a build without it (the -m32
# build has no SQLite, GDAL or Python module) skips the block, saying so.
NEEDS = [
    (re.compile(r"\bogr"), "gdal/ogr_RBASE.so", "the GDAL driver"),
    (re.compile(r"import rbs"), "rbs/__init__.py", "the Python module"),
    (re.compile(r"\.load build/sqlite"), "sqlite/rbs.so", "the SQLite extension"),
    (re.compile(r"rbs query|(-f|--format) sqlite"), "cli/.with-sqlite", "SQLite"),
]


def missing(commands):
    """What the block needs that this build lacks, or None."""
    with_sqlite = subprocess.run([str(BUILD / "cli" / "rbs"), "query", "--help"],
                                 capture_output=True).returncode == 0
    for pattern, part, name in NEEDS:
        if any(pattern.search(line) for c, stdin, _ in commands for line in [c, *stdin]):
            have = with_sqlite if part == "cli/.with-sqlite" else (BUILD / part).exists()
            if not have:
                return f"this build has no {name}"
    return None


MARK = "\x1e docs-test status "


def script(commands):
    """One shell script for the block: each command, then a mark with its exit status."""
    text = ["exec 2>&1"]
    for command, stdin, _ in commands:
        if stdin:  # the sqlite3 shell's answers without its prompts
            command += " -batch <<'DOCS_INPUT'\n" + "\n".join(stdin) + "\nDOCS_INPUT"
        text.append(command)
        text.append(f"printf '\\n{MARK}%s\\n' $?")
    return "\n".join(text) + "\n"


@pytest.mark.parametrize("document,line,directive,argument,body", CASES,
                         ids=[f"{c[0]}:{c[1]}" for c in CASES])
def test_block(document, line, directive, argument, body, tmp_path):
    if directive == "not run":
        pytest.skip(argument)
    commands = steps(body)
    lacking = missing(commands)
    if lacking:
        pytest.skip(lacking)
    env = workplace(tmp_path)
    p = subprocess.run(["bash", "-c", script(commands)], cwd=tmp_path, env=env, timeout=300,
                       stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    pieces = p.stdout.decode("utf-8", "replace").split(MARK)
    for k, (command, _, expected) in enumerate(commands):
        if k + 1 >= len(pieces):
            break
        status = int(pieces[k + 1].split("\n", 1)[0])
        printed = pieces[0] if k == 0 else pieces[k].split("\n", 1)[1]
        printed = printed.removesuffix("\n").splitlines()
        shows_error = any(e.startswith("rbs:") for e in expected)
        assert matches(expected, printed), (
            f"{document}:{line}: `{command}` printed\n" + "\n".join(printed) +
            "\n--- where the document shows\n" + "\n".join(expected))
        assert shows_error or status == 0, (
            f"{document}:{line}: `{command}` exited {status}:\n" + "\n".join(printed))
    assert len(pieces) == len(commands) + 1, f"{document}:{line}: the block's shell stopped early"


def command_options():
    """(command, option) of every long option `rbs COMMAND --help` lists."""
    rbs = str(BUILD / "cli" / "rbs")
    top = subprocess.run([rbs, "--help"], capture_output=True, text=True).stdout
    commands = re.findall(r"^  ([a-z]+) {2,}", top.split("Subcommands:")[1], re.M)
    for command in commands:
        text = subprocess.run([rbs, command, "--help"], capture_output=True, text=True).stdout
        for option in sorted(set(re.findall(r"(?<![\w-])--([a-z][a-z0-9-]*)", text))):
            yield command, option


OPTIONS = list(command_options())


@pytest.mark.parametrize("command,option", OPTIONS, ids=[f"{c} --{o}" for c, o in OPTIONS])
def test_every_option_is_documented(command, option):
    """The man page and the command's guide explain every option `--help` lists."""
    if option in ("help", "version"):
        return
    manual = (SOURCE / "cli" / "rbs.1").read_text(encoding="utf-8")
    spelled = "\\-\\-" + option.replace("-", "\\-")  # roff's hyphens
    assert spelled in manual, f"cli/rbs.1 lacks --{option} ({command})"
    guide = "".join(p.read_text(encoding="utf-8") for p in (SOURCE / "docs").glob("*.md"))
    assert f"--{option}" in guide, f"docs/ lacks --{option} ({command})"
