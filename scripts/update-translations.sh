#!/usr/bin/env bash
# Brings the Catalan and Spanish translation files up to date with the source texts of src/: new
# texts are added as unfinished, texts no longer in the code are dropped. The same lupdate run is
# what the CTest check I18n.TranslationsComplete does on copies of the files.
set -euo pipefail
cd "$(dirname "$0")/.."
LUPDATE=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
"$LUPDATE" -locations none -no-obsolete -source-language en src -ts translations/duroraz_ca.ts translations/duroraz_es.ts
