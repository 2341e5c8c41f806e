"""Writes one face of a font collection as a font file of its own, and its
licence text: the face's copyright notice followed by the licence that the
Debian copyright file of the collection's package carries.

extract_font_face.py COLLECTION FAMILY FONT_OUT COPYRIGHT_FILE LICENCE_NAME LICENCE_OUT
"""
import os
import sys

from fontTools.ttLib import TTCollection


def face_of(collection_path, family):
    collection = TTCollection(collection_path, lazy=True)
    for font in collection.fonts:
        name = font["name"]
        if name.getDebugName(1) == family and name.getDebugName(2) == "Regular":
            return font
    sys.exit(f"{collection_path}: no face of the family {family!r}")


def licence_text(copyright_path, licence_name):
    """The text of the stand-alone "License: NAME" paragraph (deb822 lines:
    a leading space is cut, a lone "." stands for an empty line)."""
    with open(copyright_path, encoding="utf-8") as f:
        paragraphs = f.read().split("\n\n")
    for paragraph in paragraphs:
        lines = paragraph.strip("\n").split("\n")
        if lines[0].strip() == f"License: {licence_name}" and len(lines) > 1:
            body = ["" if line.strip() == "." else line[1:] for line in lines[1:]]
            return "\n".join(body).rstrip() + "\n"
    sys.exit(f"{copyright_path}: no text of the licence {licence_name}")


def write_atomically(path, write):
    partial = path + ".partial"
    write(partial)
    os.replace(partial, path)


def main():
    collection, family, font_out, copyright_path, licence_name, licence_out = sys.argv[1:]
    font = face_of(collection, family)
    notice = font["name"].getDebugName(0)
    licence = f"{family}\n{notice}\n\n" + licence_text(copyright_path, licence_name)
    write_atomically(font_out, font.save)

    def write_licence(path):
        with open(path, "w", encoding="utf-8") as f:
            f.write(licence)

    write_atomically(licence_out, write_licence)


if __name__ == "__main__":
    main()
