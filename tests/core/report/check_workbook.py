#!/usr/bin/env python3
"""Reads the visit report workbook back with openpyxl and checks it cell by cell.

usage: check_workbook.py --writer WRITER --fixtures DIR --workdir DIR [--dump]

WRITER (report_workbook_writer) turns each reply fixture into a workbook; the expected cells are
worked out here from the same fixture, independently of the writer.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET
import zipfile

import openpyxl
from openpyxl.utils import get_column_letter

HEADERS = ["visitor\r\ncompany", "visitor\r\nname", "description", " from_date", " from_time",
           " to_date", " to_time", "visit_to", "card_id", "card_name"]
WIDTH_UNITS = [6000, 6000, 6000, 3200, 3200, 3200, 3200, 6000, 4000, 6000]  # 1/256 of a character
DATE_FORMAT = "yyyy\\-mm\\-dd;@"
TIME_FORMAT = "[$-F400]h:mm:ss\\ AM/PM"
FORMATS = [None, None, None, DATE_FORMAT, TIME_FORMAT, DATE_FORMAT, TIME_FORMAT, None, None, None]

ARGS = None


def xstr(s):
    """Decodes the workbook's _xHHHH_ escapes (_x005F_ being the underscore itself)."""
    if s is None:
        return None
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), s)


def raw_texts(path):
    """Coordinate -> text of the first worksheet's string cells, straight from the XML.

    openpyxl 3.0 decodes the _xHHHH_ escapes of cell text only in part (it drops every "x005F_"
    and keeps the others), so the exact text is compared on the XML parts with a full decoder."""
    ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
    with zipfile.ZipFile(path) as z:
        sst = []
        if "xl/sharedStrings.xml" in z.namelist():
            for si in ET.fromstring(z.read("xl/sharedStrings.xml")).findall("m:si", ns):
                sst.append(xstr("".join(t.text or "" for t in si.iter("{%s}t" % ns["m"]))))
        sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
    texts = {}
    for c in sheet.iter("{%s}c" % ns["m"]):
        if c.get("t") == "s":
            texts[c.get("r")] = sst[int(c.find("m:v", ns).text)]
        elif c.get("t") == "inlineStr":
            texts[c.get("r")] = xstr("".join(t.text or "" for t in c.iter("{%s}t" % ns["m"])))
    return texts


def as_text(v):
    """A member of the reply as the desk reads it: every value as text."""
    if isinstance(v, str):
        return v
    if v is None:
        return "null"
    if isinstance(v, bool):
        return "true" if v else "false"
    return json.dumps(v, separators=(",", ":"), ensure_ascii=False)


def expected_cells(reply):
    rows = [HEADERS]
    for r in reply["rows"]:
        din, dout = as_text(r["data_in"]), as_text(r["data_out"])
        rows.append([as_text(r["empresa_visitant"]), as_text(r["nom_visitant"]), as_text(r["descripcio"]),
                     din[0:10], din[11:19], dout[0:10], dout[11:19],
                     as_text(r["nom_visitat"]), as_text(r["id_targeta"]), as_text(r["nom_targeta"])])
    return rows


def write_workbook(fixture):
    out = os.path.join(ARGS.workdir, os.path.splitext(fixture)[0] + ".xlsx")
    if os.path.exists(out):
        os.remove(out)
    subprocess.run([ARGS.writer, os.path.join(ARGS.fixtures, fixture), out], check=True)
    with open(os.path.join(ARGS.fixtures, fixture), encoding="utf-8") as f:
        reply = json.load(f)
    return out, reply


def dump(path):
    wb = openpyxl.load_workbook(path)
    print(f"== {os.path.basename(path)}: sheets {wb.sheetnames}", flush=True)
    ws = wb.worksheets[0]
    for c in range(1, 11):
        d = ws.column_dimensions[get_column_letter(c)]
        print(f"  column {get_column_letter(c)}: width {d.width} format {d.number_format!r}")
    for row in ws.iter_rows():
        for cell in row:
            if cell.value is not None:
                print(f"  {cell.coordinate} [{cell.data_type}] {cell.number_format!r} {cell.value!r}")
    for name in ws.tables:
        t = ws.tables[name]
        s = t.tableStyleInfo
        print(f"  table {name} ref {t.ref} autofilter {t.autoFilter.ref if t.autoFilter else None} "
              f"header rows {t.headerRowCount} totals {t.totalsRowCount}/{t.totalsRowShown} style {s.name} "
              f"rows {s.showRowStripes} columns {s.showColumnStripes} first {s.showFirstColumn} "
              f"last {s.showLastColumn}")
        print(f"  table columns {[c.name for c in t.tableColumns]}")


class VisitWorkbook(unittest.TestCase):

    def check(self, fixture):
        path, reply = write_workbook(fixture)
        if ARGS.dump:
            dump(path)
        wb = openpyxl.load_workbook(path)
        expected = expected_cells(reply)
        visits = len(expected) - 1

        # A new workbook's three worksheets; the report on the first, the others empty.
        self.assertEqual(len(wb.worksheets), 3)
        for other in wb.worksheets[1:]:
            self.assertEqual([c.value for row in other.iter_rows() for c in row if c.value is not None], [])
        ws = wb.worksheets[0]

        # Every cell a text value (an empty text leaves the cell empty), nothing outside the report.
        raw = raw_texts(path)
        for r, row in enumerate(expected, start=1):
            for c, want in enumerate(row, start=1):
                cell = ws.cell(row=r, column=c)
                with self.subTest(cell=cell.coordinate):
                    if want == "":
                        self.assertIsNone(cell.value)
                    else:
                        self.assertEqual(cell.data_type, "s")
                        self.assertEqual(raw.get(cell.coordinate), want)
                        if "_x" not in want and "\r" not in want:
                            self.assertEqual(cell.value, want)
        self.assertEqual(ws.max_column, 10)
        self.assertEqual(ws.max_row, len(expected))

        # Widths: the pixels Excel draws for n/256 characters of the default font (7 per character).
        for c, units in enumerate(WIDTH_UNITS, start=1):
            d = ws.column_dimensions[get_column_letter(c)]
            with self.subTest(width=get_column_letter(c)):
                self.assertTrue(d.customWidth)
                self.assertEqual(int(d.width * 7 + 0.5), int(units / 256 * 7 + 0.5))
                self.assertLess(abs(d.width - units / 256), 1 / 7)

        # The four number formats on their columns and on the data cells there; headers general.
        for c, fmt in enumerate(FORMATS, start=1):
            letter = get_column_letter(c)
            with self.subTest(format=letter):
                self.assertEqual(ws.column_dimensions[letter].number_format, fmt or "General")
                self.assertEqual(ws.cell(row=1, column=c).number_format, "General")
                for r in range(2, len(expected) + 1):
                    if ws.cell(row=r, column=c).value is not None:
                        self.assertEqual(ws.cell(row=r, column=c).number_format, fmt or "General")

        # The table: header row and one empty row when there are no visits.
        self.assertEqual(list(ws.tables.keys()), ["table_visitors"])
        t = ws.tables["table_visitors"]
        ref = f"A1:J{max(visits, 1) + 1}"
        self.assertEqual(t.name, "table_visitors")
        self.assertEqual(t.displayName, "table_visitors")
        self.assertEqual(t.ref, ref)
        self.assertIn(t.headerRowCount, (None, 1))
        self.assertIn(t.totalsRowCount, (None, 0))
        self.assertFalse(t.totalsRowShown)
        self.assertIsNotNone(t.autoFilter)
        self.assertEqual(t.autoFilter.ref, ref)
        s = t.tableStyleInfo
        self.assertEqual(s.name, "TableStyleLight4")
        self.assertTrue(s.showRowStripes)
        self.assertFalse(s.showColumnStripes)
        self.assertFalse(s.showFirstColumn)
        self.assertFalse(s.showLastColumn)
        # Excel wants each column's name to be its header cell's text.
        self.assertEqual([xstr(c.name) for c in t.tableColumns], HEADERS)
        return ws

    def test_visits(self):
        ws = self.check("visits_reply.json")
        # The worked example: a visit starting 2024-05-06 09:30:00.
        self.assertEqual(ws["D2"].value, "2024-05-06")
        self.assertEqual(ws["E2"].value, "09:30:00")
        # Texts that look like numbers, times or formulas stay texts.
        self.assertEqual((ws["B4"].value, ws["C4"].value, ws["H4"].value), ("0042", "=1+2", "12:30"))

    def test_no_visits(self):
        self.check("empty_reply.json")


class ReleasingWriter(unittest.TestCase):
    """The admin tool lets the report's text go while the library takes the cells, an eighth of the
    visits at a time: its workbook must be the one the desk writes, part for part, whatever the
    number of visits against those eighths (the creation time in docProps/core.xml aside)."""

    @staticmethod
    def reply(visits):
        rows = []
        for i in range(visits):
            rows.append({"id_visita": i, "empresa_visitant": f"Company {i % 5}", "nom_visitant": f"Visitor {i} Martí",
                         "descripcio": "" if i % 4 == 0 else f"Room {i}, floor {i % 3}",
                         "data_in": f"2024-05-{1 + i % 28:02d} {i % 24:02d}:{i % 60:02d}:00",
                         "data_out": f"2024-05-{1 + i % 28:02d} 23:{i % 60:02d}:59",
                         "nom_visitat": f"Host {i % 7}", "id_targeta": str(300 + i) if i % 3 else "",
                         "nom_targeta": f"(V) Visitor {i} - {300 + i}" if i % 3 else ""})
        return {"result": True, "rows": rows}

    @staticmethod
    def parts(path):
        with zipfile.ZipFile(path) as z:
            parts = {name: z.read(name) for name in z.namelist()}
        parts["docProps/core.xml"] = re.sub(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", b"(time)",
                                            parts["docProps/core.xml"])
        return parts

    def test_same_workbook_as_the_desks(self):
        for visits in (0, 1, 7, 8, 9, 16, 17, 63, 64, 65, 250):
            with self.subTest(visits=visits):
                source = os.path.join(ARGS.workdir, f"releasing-{visits}.json")
                with open(source, "w", encoding="utf-8") as f:
                    json.dump(self.reply(visits), f, ensure_ascii=False)
                written = {}
                for mode in ([], ["--releasing"]):
                    out = os.path.join(ARGS.workdir, f"releasing-{visits}{mode[0] if mode else ''}.xlsx")
                    if os.path.exists(out):
                        os.remove(out)
                    subprocess.run([ARGS.writer] + mode + [source, out], check=True)
                    written[bool(mode)] = self.parts(out)
                self.assertEqual(sorted(written[True]), sorted(written[False]))
                for name in written[False]:
                    self.assertEqual(written[True][name], written[False][name], name)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--writer", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--dump", action="store_true")
    ARGS, rest = parser.parse_known_args()
    os.makedirs(ARGS.workdir, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
