#!/usr/bin/env python3
"""Reads a first-open settings file with Python's INI reader and checks its groups and defaults."""
import configparser
import sys

ini = configparser.ConfigParser(interpolation=None)
ini.optionxform = str
ini.read(sys.argv[1], encoding="utf-8")
model, source = sys.argv[2], sys.argv[3]
errors = []


def expect(what, got, want):
    if got != want:
        errors.append(f"{what}: {got!r}, expected {want!r}")


expect("groups", sorted(ini.sections()), sorted([model + "default", "ImageNameFormat", model, "UserTemplates"]))
expect("defaults keys", len(ini[model + "default"]), 55)
expect("loadfist", ini[model + "default"].get("loadfist"), "1")
expect("naming keys", len(ini["ImageNameFormat"]), 10)
expect("model keys", len(ini[model]), 44)
expect("list", dict(ini["UserTemplates"]), {"usertemplate": "Default setting", "usertemplate_index": "0"})
for group in (model, model + "default"):
    for key, want in (("pagesize", "1"), ("br_x", "210"), ("br_y", "297"), ("source", source),
                      ("resolution", "200"), ("autocropdeskew", "1"), ("filetype", "0")):
        expect(f"{group}/{key}", ini[group].get(key), want)
for key, want in (("name_before", "IMAGE"), ("image_num_length", "3"), ("imagequality", "3")):
    expect(f"ImageNameFormat/{key}", ini["ImageNameFormat"].get(key), want)
for e in errors:
    print(e)
sys.exit(1 if errors else 0)
