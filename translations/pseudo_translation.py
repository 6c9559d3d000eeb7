#!/usr/bin/env python3
"""Writes a pseudo translation of a Qt Linguist template: every text marked "[!! … !!]", its letters
accented and about a third longer, so a screen shows at a glance which texts escaped translation
and which layouts break with longer words. Placeholders (%1, %n, %L1), markup (<b>, &quot;),
escapes and anything outside letters stay as they are.
Usage: pseudo_translation.py template.ts pseudo.ts language"""
import re
import sys
import xml.etree.ElementTree as ET

ACCENTED = dict(zip(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ",
    "àƀçđéƒĝĥîĵķĺɱñöþǫŕšţûṽŵẋýžÀƁÇĐÉƑĜĤÎĴĶĹṀÑÖÞǪŔŠŢÛṼŴẊÝŽ"))
# Pieces that must reach the program unchanged.
KEEP = re.compile(r"%L?\d+|%n|<[^>]*>|&[#\w]+;|\\.|https?://\S*|\$\w+")


def pseudo(text):
    out = []
    pos = 0
    for match in KEEP.finditer(text):
        out.append(mangle(text[pos:match.start()]))
        out.append(match.group(0))
        pos = match.end()
    out.append(mangle(text[pos:]))
    return "[!! " + "".join(out) + " !!]"


def mangle(text):
    # Vowels doubled: most languages need about a third more room than English.
    return "".join(ACCENTED.get(c, c) * (2 if c in "aeiouAEIOU" else 1) for c in text)


def main(template, target, language):
    tree = ET.parse(template)
    root = tree.getroot()
    root.set("language", language)
    root.attrib.pop("sourcelanguage", None)
    for message in root.iter("message"):
        source = message.findtext("source") or ""
        translation = message.find("translation")
        if translation is None:
            translation = ET.SubElement(message, "translation")
        translation.attrib.pop("type", None)
        forms = translation.findall("numerusform")
        if forms:
            for form in forms:
                form.text = pseudo(source)
        else:
            translation.text = pseudo(source)
    tree.write(target, encoding="utf-8", xml_declaration=True)


if __name__ == "__main__":
    main(*sys.argv[1:4])
