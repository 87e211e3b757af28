#!/usr/bin/env python3
"""Reads a udev rules file field by field, as udev(7) describes the syntax, for
udev versions without "udevadm verify"; and checks that Tessavox's rule hands
the Prologix controller to the seat's user and nothing else.
    check_udev_rule.py RULES-FILE    prints each problem; exit code 1 if any"""
import os
import re
import sys

# Keys by the operators they take, and whether they carry a {name}.
MATCH_ONLY = {"ACTION", "DEVPATH", "KERNEL", "KERNELS", "SUBSYSTEM", "SUBSYSTEMS", "DRIVER",
              "DRIVERS", "ATTRS", "TAGS", "CONST", "TEST", "RESULT"}
ASSIGN_ONLY = {"OWNER", "GROUP", "MODE", "SECLABEL", "RUN", "LABEL", "GOTO", "IMPORT", "OPTIONS"}
EITHER = {"NAME", "SYMLINK", "TAG", "ATTR", "SYSCTL", "ENV", "PROGRAM"}
NEEDS_NAME = {"ATTR", "ATTRS", "ENV", "SYSCTL", "CONST", "SECLABEL"}
MAY_NAME = {"TEST", "RUN", "IMPORT"}
PAIR = re.compile(r'\s*([A-Z]+)(?:\{([^{}"]*)\})?\s*(==|!=|\+=|-=|:=|=)\s*"((?:[^"\\]|\\.)*)"\s*(?:,|$)')


def read_rules(text):
    """Returns (problems, rules); a rule is (line number, [(key, name, op, value)])."""
    problems, rules = [], []
    lines = text.replace("\\\n", "").splitlines()
    for number, line in enumerate(lines, 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        fields, at = [], 0
        while at < len(line):
            found = PAIR.match(line, at)
            if not found or found.end() == at:
                problems.append(f"line {number}: cannot read {line[at:].strip()!r}")
                break
            key, name, op, value = found.groups()
            matching = op in ("==", "!=")
            if key not in MATCH_ONLY | ASSIGN_ONLY | EITHER:
                problems.append(f"line {number}: {key} is not a udev key")
            elif (matching and key in ASSIGN_ONLY) or (not matching and key in MATCH_ONLY):
                problems.append(f"line {number}: {key} does not take {op}")
            if key in NEEDS_NAME and name is None:
                problems.append(f"line {number}: {key} needs {{name}}")
            if name is not None and key not in NEEDS_NAME | MAY_NAME:
                problems.append(f"line {number}: {key} takes no {{name}}")
            fields.append((key, name, op, value))
            at = found.end()
        rules.append((number, fields))
    return problems, rules


def check(path):
    problems = []
    file_name = os.path.basename(path)
    if not re.fullmatch(r"[0-9]{2}-[a-z0-9-]+\.rules", file_name) or not file_name < "73-seat-late.rules":
        problems.append(f"{file_name}: must be NN-name.rules and sort before 73-seat-late.rules,"
                        " which acts on the uaccess tag")
    with open(path, encoding="utf-8") as rules_file:
        read_problems, rules = read_rules(rules_file.read())
    problems += read_problems

    labels = {value for _, fields in rules for key, _, _, value in fields if key == "LABEL"}
    for _, fields in rules:
        for key, _, _, value in fields:
            if key == "GOTO" and value not in labels:
                problems.append(f'GOTO="{value}" has no LABEL')

    granting = [(number, fields) for number, fields in rules if ("TAG", None, "+=", "uaccess") in fields]
    if not granting:
        problems.append('no rule adds TAG+="uaccess"')
    for number, fields in granting:
        matched = {(key, name): value for key, name, op, value in fields if op == "=="}
        vendor = matched.get(("ATTRS", "idVendor"), matched.get(("ATTR", "idVendor")))
        product = matched.get(("ATTRS", "product"), matched.get(("ATTR", "product")))
        if vendor != "0403" or not (product or "").startswith("Prologix"):
            problems.append(f"line {number}: grants access without matching vendor 0403"
                            " and the Prologix product string")
        if any(key in ("MODE", "GROUP", "OWNER") for key, _, _, _ in fields):
            problems.append(f"line {number}: hands the device to a group or to everyone,"
                            " not to the seat's user")
    return problems


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: check_udev_rule.py RULES-FILE")
    found = check(sys.argv[1])
    for problem in found:
        print(problem)
    sys.exit(1 if found else 0)
