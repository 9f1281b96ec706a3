#!/usr/bin/env python3
"""Checks the desk's translations against its code.

lupdate reads the source tree into copies of the translation files, as
scripts/update-translations.sh does in place; the check fails when the copies hold a text that is
new or unfinished, a translation that lost a %N of its source, or a text the committed file holds
that the code no longer has. It also fails when a text that peers, stored files or logs rely on is
marked for translation: the error prefixes, setting names, object names, JSON members and card
names found in the code, and the language items themselves.

usage: check_translations.py LUPDATE SOURCE_DIR TS_FILE...
"""
import html
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path


def decode(text):
    text = re.sub(r'<byte value="x([0-9a-fA-F]+)"/>', lambda m: chr(int(m.group(1), 16)), text)
    return html.unescape(text)


def messages(ts_path):
    """(context, source) -> (translation type or '', translation text) for every message."""
    found = {}
    text = Path(ts_path).read_text(encoding='utf-8')
    for context in re.finditer(r'<context>(.*?)</context>', text, re.S):
        name = decode(re.search(r'<name>(.*?)</name>', context.group(1), re.S).group(1))
        for m in re.finditer(r'<message[^>]*>(.*?)</message>', context.group(1), re.S):
            body = m.group(1)
            source = decode(re.search(r'<source>(.*?)</source>', body, re.S).group(1))
            tr = re.search(r'<translation(?: type="([a-z]+)")?\s*(?:/>|>(.*?)</translation>)', body, re.S)
            forms = re.findall(r'<numerusform>(.*?)</numerusform>', tr.group(2) or '', re.S)
            value = [decode(f) for f in forms] if forms else [decode(tr.group(2) or '')]
            found[(name, source)] = (tr.group(1) or '', value)
    return found


def kept_texts(source_dir):
    """Texts of the code that must never be offered for translation: exact names, and prefixes."""
    names = {'CAT', 'ENG', 'ESP'}
    prefixes = {'Visit-Card-', '(V) '}
    patterns = [
        r'setObjectName\((?:QStringLiteral|QLatin1String)\("([^"]+)"\)',  # object names
        r'(?:TAPIRegistry::|\breg\.|\bshared\.)(?:Get|Set|Read|Write)(?:String|Integer)\([^;]*?QStringLiteral\("([^"]+)"\)',
        r'\[\s*"([^"]+)"\s*\]',  # JSON members
        r'\.(?:find|contains|value|at)\(\s*"([^"]+)"',
        r'\bMember\([^,()]+,\s*"([^"]+)"\)',
        r'FindPath\([^,()]+,\s*"([^"]+)"\)',
    ]
    for path in sorted(Path(source_dir).rglob('*')):
        if path.suffix not in ('.cpp', '.h', '.ui'):
            continue
        code = path.read_text(encoding='utf-8', errors='replace')
        if path.suffix == '.ui':
            # a form's object names
            names.update(re.findall(r'<widget class="[^"]+" name="([^"]+)"', code))
            continue
        for p in patterns:
            names.update(re.findall(p, code))
        # the failure prefixes the desk writes before a cause: "... -> Error Message:", "ERROR ...:"
        prefixes.update(re.findall(r'\bkPrefix\w*\s*=\s*"([^"]+)"', code))
    return names, prefixes


def kept_reason(source, names, prefixes):
    if source in names:
        return 'a name the code relies on'
    for p in prefixes:
        if p.strip() and p.strip() in source:
            return 'holds "%s"' % p.strip()
    if re.search(r'Error Message:|\bERROR\b', source):
        return 'an error prefix'
    if re.fullmatch(r'[A-Za-z][A-Za-z0-9]*_[A-Za-z0-9_]*|[a-z][a-z0-9]*(?:\.[a-z0-9_]+)+\.?', source):
        return 'an identifier'
    return None


def placeholders(text):
    return sorted(set(re.findall(r'%L?\d', text)))


def main(argv):
    if len(argv) < 4:
        print(__doc__)
        return 2
    lupdate, source_dir, ts_files = argv[1], argv[2], argv[3:]
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        copies = []
        for ts in ts_files:
            copy = Path(tmp) / Path(ts).name
            shutil.copyfile(ts, copy)
            copies.append(copy)
        run = subprocess.run([lupdate, '-locations', 'none', '-no-obsolete', '-source-language', 'en', source_dir, '-ts']
                             + [str(c) for c in copies], capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stdout + run.stderr)
            return 1
        # A tr() in a class without Q_OBJECT looks its text up under the base class at run time.
        for line in (run.stdout + run.stderr).splitlines():
            if 'Q_OBJECT' in line or 'without' in line and 'context' in line:
                problems.append('lupdate: ' + line.strip())
        names, prefixes = kept_texts(source_dir)
        for ts, copy in zip(ts_files, copies):
            language = Path(ts).stem.rsplit('_', 1)[-1]
            committed, updated = messages(ts), messages(copy)
            for (context, source), (kind, value) in sorted(updated.items()):
                where = '%s: %s "%s"' % (language, context, source.encode('unicode_escape').decode())
                if (context, source) not in committed:
                    problems.append(where + ': new, not in the translation file')
                elif kind == 'unfinished' or not all(v.strip() for v in value):
                    problems.append(where + ': unfinished')
                elif any(placeholders(v) != placeholders(source) for v in value):
                    problems.append(where + ': the translation does not keep ' + ' '.join(placeholders(source)))
            for context, source in sorted(set(committed) - set(updated)):
                problems.append('%s: %s "%s": no longer in the code' % (language, context, source))
            if language == Path(ts_files[0]).stem.rsplit('_', 1)[-1]:
                for context, source in sorted(updated):
                    reason = kept_reason(source, names, prefixes)
                    if reason:
                        problems.append('kept text marked for translation: %s "%s" (%s)' % (context, source, reason))
    for p in problems:
        print(p)
    if problems:
        print('%s: run scripts/update-translations.sh, then translate what it adds' % ', '.join(ts_files))
        return 1
    print('every text translated in ' + ', '.join(Path(t).name for t in ts_files))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
