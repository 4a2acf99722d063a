"""Parses an SVG with Python's XML parsers and prints what the tests compare, as JSON: the root's
size and view box, the comment before it, the background and every group with its lines."""
import json
import sys
import xml.dom.minidom
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/2000/svg}"


def main(path):
    root = ET.parse(path).getroot()
    # The comment stands before the root element, where only the DOM keeps it.
    dom = xml.dom.minidom.parse(path)
    comments = [n.data for n in dom.childNodes if n.nodeType == n.COMMENT_NODE]
    groups = []
    rects = []
    for child in root:
        if child.tag == NS + "rect":
            rects.append(dict(child.attrib))
        elif child.tag == NS + "g":
            lines = [{"tag": e.tag[len(NS):], "points": [[float(v) for v in p.split(",")] for p in e.get("points").split()]}
                     for e in child]
            groups.append({"attrib": dict(child.attrib), "lines": lines})
    print(json.dumps({"tag": root.tag, "attrib": dict(root.attrib), "comments": comments, "rects": rects, "groups": groups},
                     ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])
