#!/usr/bin/env python3
"""Checks an OFD package's layout with the standard library alone and prints its pages as JSON.

usage: check_ofd.py FILE.ofd [PAGE_IMAGE ...]
Every document root, page and resource location must resolve, every ID must be unique and at most
MaxUnitID, every ResourceID must name a MultiMedia whose file is in the package; with page images
given, page k's image must equal the k-th file byte for byte. Exit 1 with a message on a fault.
"""
import json
import posixpath
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = "{http://www.ofdspec.org/2016}"


def fail(msg):
    print("check_ofd: " + msg, file=sys.stderr)
    sys.exit(1)


def floats(text):
    return [float(v) for v in text.split()]


def main():
    if len(sys.argv) < 2:
        fail("no file")
    z = zipfile.ZipFile(sys.argv[1])
    bad = z.testzip()
    if bad:
        fail("damaged member " + bad)
    names = set(z.namelist())

    def part(name):
        if name not in names:
            fail("missing part " + name)
        return ET.fromstring(z.read(name))

    root = part("OFD.xml")
    if root.tag != NS + "OFD":
        fail("OFD.xml root is " + root.tag)
    bodies = root.findall(NS + "DocBody")
    if not bodies:
        fail("no DocBody")
    docs = []
    for body in bodies:
        doc_root = body.findtext(NS + "DocRoot")
        if not doc_root:
            fail("DocBody without DocRoot")
        doc_dir = posixpath.dirname(doc_root)
        doc = part(doc_root)
        common = doc.find(NS + "CommonData")
        if common is None:
            fail("no CommonData")
        max_id = int(common.findtext(NS + "MaxUnitID"))
        default_area = floats(common.find(NS + "PageArea").findtext(NS + "PhysicalBox"))
        ids = []
        media = {}
        fonts = set()
        for res_tag in ("PublicRes", "DocumentRes"):
            for loc in common.findall(NS + res_tag):
                res_path = posixpath.join(doc_dir, loc.text)
                res = part(res_path)
                base = posixpath.join(posixpath.dirname(res_path), res.get("BaseLoc", ""))
                for mm in res.iter(NS + "MultiMedia"):
                    ids.append(int(mm.get("ID")))
                    f = posixpath.join(base, mm.findtext(NS + "MediaFile"))
                    if f not in names:
                        fail("MediaFile does not resolve: " + f)
                    media[int(mm.get("ID"))] = f
                for font in res.iter(NS + "Font"):
                    ids.append(int(font.get("ID")))
                    fonts.add(int(font.get("ID")))
        pages = []
        for page in doc.find(NS + "Pages").findall(NS + "Page"):
            ids.append(int(page.get("ID")))
            content = part(posixpath.join(doc_dir, page.get("BaseLoc")))
            area = content.find(NS + "Area")
            box = floats(area.findtext(NS + "PhysicalBox")) if area is not None else default_area
            objects = []
            for layer in content.iter(NS + "Layer"):
                ids.append(int(layer.get("ID")))
                for obj in layer:
                    ids.append(int(obj.get("ID")))
                    entry = {"boundary": floats(obj.get("Boundary"))}
                    if obj.tag == NS + "ImageObject":
                        rid = int(obj.get("ResourceID"))
                        if rid not in media:
                            fail("ResourceID %d names no MultiMedia" % rid)
                        entry.update(kind="image", ctm=floats(obj.get("CTM")), file=media[rid])
                    elif obj.tag == NS + "TextObject":
                        if int(obj.get("Font")) not in fonts:
                            fail("Font of a text object names no font")
                        code = obj.find(NS + "TextCode")
                        entry.update(kind="text", size=float(obj.get("Size")), text=code.text,
                                     x=float(code.get("X")), y=float(code.get("Y")))
                    else:
                        fail("unexpected object " + obj.tag)
                    objects.append(entry)
            pages.append({"box": box, "objects": objects})
        if len(ids) != len(set(ids)):
            fail("IDs are not unique")
        if ids and max(ids) > max_id:
            fail("an ID exceeds MaxUnitID")
        docs.append(pages)

    images = sys.argv[2:]
    if images:
        page_files = [o["file"] for p in docs[0] for o in p["objects"] if o["kind"] == "image"]
        if len(page_files) != len(images):
            fail("%d page images, %d expected" % (len(page_files), len(images)))
        for member, path in zip(page_files, images):
            with open(path, "rb") as f:
                if z.read(member) != f.read():
                    fail(member + " differs from " + path)
    print(json.dumps(docs[0]))


main()
