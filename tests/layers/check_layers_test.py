#!/usr/bin/env python3
# scripts/check-layers on a small house of three folders, as the table of
# its docs/design.md draws it, and on that house changed one way at a time:
# each change must fail, naming the place and what is wrong; the house as
# drawn must pass.

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = Path(__file__).resolve().parents[2] / "scripts" / "check-layers"

FORM = """<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>View</class>
 <widget class="QWidget" name="View"/>
 <customwidgets>
  <customwidget>
   <class>Shown</class>
   <extends>QWidget</extends>
   <header>table/table.h</header>
  </customwidget>
 </customwidgets>
</ui>
"""

HOUSE = {
    "src/text/text.h": "#include <QString>\n#include <vector>\n",
    "src/text/text.cpp": '#include "text.h"\n#include <sys/stat.h>\n',
    "src/table/table.h": '#include "text/text.h"\n#include <unicode/uchar.h>\n',
    "src/table/table.cpp": '#include "table/table.h"\n#include "table_p.h"\n',
    "src/table/table_p.h": "#include <QList>\n",
    "src/window/view.h": '#include "table/table.h"\n#include "ui_view.h"\n#include <QWidget>\n',
    "src/window/view.ui": FORM,
    "docs/design.md": """# The house

| folder | its job | uses |
|---|---|---|
| `src/text/` | text | — |
| `src/table/` | tables | text, ICU (names) |
| `src/window/` | the window | table, Qt Widgets |

Below the table.
""",
}


def changed(path, old, new):
    return lambda house: house.update({path: house[path].replace(old, new, 1)})


def added(path, text):
    return lambda house: house.update({path: house.get(path, "") + text})


# (what changes, the change, a fault it must name; "" where it must pass)
CASES = [
    ("as drawn", lambda house: None, ""),
    (
        "an include that points back up",
        added("src/text/text.cpp", '#include "table/table.h"\n'),
        'src/text/text.cpp:3: text includes "table/table.h" of table, which its row in docs/design.md '
        "does not name (table stands below text in the table: the include points back up)",
    ),
    (
        "an include of a folder the row does not name",
        changed("docs/design.md", "| table, Qt Widgets |", "| Qt Widgets |"),
        'src/window/view.h:1: window includes "table/table.h" of table',
    ),
    (
        "a library the row does not name",
        added("src/table/table.cpp", "#include <QSqlQuery>\n"),
        "src/table/table.cpp:3: table includes <QSqlQuery> of Qt Sql",
    ),
    (
        "a use named that no file has",
        changed("docs/design.md", "text, ICU (names)", "text, ICU, zlib"),
        "docs/design.md:6: table uses zlib, but no file of src/table/ includes it",
    ),
    (
        "a folder named that no file uses",
        changed("docs/design.md", "| table, Qt Widgets |", "| table, text, Qt Widgets |"),
        "docs/design.md:7: window uses text, but no file of src/window/ includes it",
    ),
    (
        "a use of a folder below in the table",
        changed("docs/design.md", "| text | — |", "| text | window |"),
        "docs/design.md:5: text uses window, which stands below it in the table",
    ),
    (
        "a folder without a row",
        added("src/extra/extra.h", "#include <vector>\n"),
        "docs/design.md: the table has no row for src/extra/",
    ),
    (
        "a row without a folder",
        changed("docs/design.md", "\n\nBelow", "\n| `src/gone/` | nothing | text |\n\nBelow"),
        "docs/design.md:8: src/gone/ is not a folder of src/",
    ),
    (
        "a use that is neither a folder nor a library",
        changed("docs/design.md", "text, ICU (names)", "text, ICU, everything above"),
        'docs/design.md:6: table uses "everything above"',
    ),
    (
        "Qt Core named",
        changed("docs/design.md", "| text | — |", "| text | Qt Core |"),
        "docs/design.md:5: Qt Core is every folder's",
    ),
    (
        "another folder's private header",
        added("src/window/view.h", '#include "table/table_p.h"\n'),
        'src/window/view.h:4: "table/table_p.h" is private to src/table/',
    ),
    (
        "a header that is not there",
        added("src/table/table.h", '#include "table/gone.h"\n'),
        'src/table/table.h:3: "table/gone.h" names no file of src/',
    ),
    (
        "a header of no library known",
        added("src/text/text.h", "#include <curl/curl.h>\n"),
        "src/text/text.h:3: <curl/curl.h> is a header of no library scripts/check-layers knows",
    ),
    (
        "a form's custom widget of a folder the row does not name",
        changed("src/window/view.ui", "<header>table/table.h</header>", "<header>text/text.h</header>"),
        'src/window/view.ui:9: window includes "text/text.h" of text',
    ),
    (
        "another folder's generated form",
        added("src/table/table.cpp", '#include "ui_view.h"\n'),
        'src/table/table.cpp:3: table includes "ui_view.h" of window',
    ),
]


class CheckLayers(unittest.TestCase):
    def run_check(self, change, *options):
        house = dict(HOUSE)
        change(house)
        with tempfile.TemporaryDirectory() as root:
            for name, text in house.items():
                path = Path(root) / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text, encoding="utf-8")
            check = [sys.executable, str(CHECK), *options, root]
            return subprocess.run(check, capture_output=True, text=True)

    def test_cases(self):
        for what, change, fault in CASES:
            with self.subTest(what):
                result = self.run_check(change)
                if fault:
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertIn(fault, result.stderr)
                else:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stderr, "")

    def test_uses_in_the_tables_words(self):
        result = self.run_check(added("src/window/view.h", '#include "text/text.h"\n#include <QColor>\n'),
                                "--uses")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(
            result.stdout, "src/table/: text, ICU\nsrc/window/: table, text, Qt Gui, Qt Widgets\n"
        )


if __name__ == "__main__":
    unittest.main()
