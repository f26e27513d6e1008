#!/bin/sh
# Remakes the corpus of real metafiles beside this script from the designs in designs/: each design
# exported by Inkscape and by LibreOffice Draw to WMF and EMF, and beside each file its producer's
# own render at 96 dpi (<file>.png), the picture the test holds the program's render against.
#
# Needs (Debian 12): inkscape (1.2), libreoffice-draw (7.4) and python3-uno, which drives
# LibreOffice. Only remaking the corpus needs them; the test reads the files made here.
#
# What comes out:
#   <design>.inkscape.wmf / .emf       Inkscape's export as it comes: text turned into paths
#   label.inkscape-text.emf            the same with "Convert texts to paths" off: real text records.
#                                      (Its WMF is left out: it writes "Ая" as "??" with the
#                                      advances of "Ая", which Inkscape's own render ignores.)
#   <design>.libreoffice.wmf / .emf    the SVG opened in Draw (one picture the size of the SVG's
#                                      page) and that picture exported, as File > Export with
#                                      "Selection" does
#   note.libreoffice-page.wmf          what `soffice --convert-to wmf` makes of the SVG: the page
#                                      less its margins (the note keeps clear of them), the text
#                                      inside a saved state with a clip rectangle
#
# The references:
#   Inkscape's files: Inkscape reads its own file back and exports it as PNG at 96 dpi.
#   LibreOffice's files: LibreOffice's own render of the EMF, for the EMF and for the WMF that the
#   same export wrote beside it (the same drawing at the same size). Draw opens the EMF, its page is
#   made exactly the picture's size with no margins, and the page is exported at 96 dpi. Its
#   plainer ways are not plain: --convert-to png centres the picture on an A4 page, and exporting
#   the picture alone pads or cuts it by 1 to 3 px. Its WMF reader squeezes drawing that runs past
#   the placeable box into the box, 2 to 3 px short. Inkscape cannot stand in for it: it reads the
#   Cyrillic of LibreOffice's WMF in the wrong code page ("Àÿ" for "Ая") and draws the bitmap of
#   LibreOffice's EMF too small.
#   note.libreoffice-page.wmf: Inkscape's render. LibreOffice draws this file and its EMF twin 2 to
#   3 px off the coordinates they hold; Inkscape draws the WMF where its records say, and its text
#   is Latin. (The EMF twin is left out: Inkscape misplaces it as well.)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

missing=
command -v inkscape >/dev/null 2>&1 || missing="$missing inkscape"
command -v soffice >/dev/null 2>&1 || missing="$missing libreoffice-draw"
"$python" -c 'import uno' >/dev/null 2>&1 || missing="$missing python3-uno"
if [ -n "$missing" ]; then
    echo "make.sh: remaking the corpus needs:$missing (apt-get install$missing)" >&2
    exit 1
fi
echo "make.sh: $(inkscape --version 2>/dev/null); $(soffice --version | head -n 1)"

work=$(mktemp -d /tmp/vorn-realfiles.XXXXXX)
office=
cleanup() {
    if [ -n "$office" ]; then kill "$office" 2>/dev/null || true; wait "$office" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
# Neither program reads or writes the user's own settings.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME/inkscape" "$work/text/inkscape"
cat >"$work/text/inkscape/preferences.xml" <<'EOF'
<?xml version="1.0"?>
<inkscape xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd" xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" version="1">
  <group id="extensions" org.inkscape.output.wmf.textToPath="false" org.inkscape.output.emf.textToPath="false" />
</inkscape>
EOF

rm -f "$here"/*.wmf "$here"/*.emf "$here"/*.wmf.png "$here"/*.emf.png
designs=
for svg in "$here"/designs/*.svg; do
    designs="$designs $(basename "$svg" .svg)"
done

inkscapeQuiet() { inkscape "$@" 2>/dev/null; }
for d in $designs; do
    for kind in wmf emf; do
        inkscapeQuiet "$here/designs/$d.svg" --export-type=$kind --export-filename="$here/$d.inkscape.$kind"
    done
done
XDG_CONFIG_HOME="$work/text" inkscapeQuiet "$here/designs/label.svg" --export-type=emf \
    --export-filename="$here/label.inkscape-text.emf"
for f in "$here"/*.inkscape.wmf "$here"/*.inkscape.emf "$here"/*.inkscape-text.emf; do
    inkscapeQuiet "$f" --export-type=png --export-dpi=96 --export-filename="$f.png"
done

cat >"$work/office.py" <<'EOF'
import glob, os, sys, time
import uno
from com.sun.star.awt import Point
from com.sun.star.beans import PropertyValue

def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p

def url(path):
    return uno.systemPathToFileUrl(os.path.abspath(path))

pipe, here, designs = sys.argv[1], sys.argv[2], sys.argv[3:]
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
for attempt in range(300):
    try:
        context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        break
    except Exception:
        time.sleep(0.2)
else:
    sys.exit("make.sh: LibreOffice did not answer")
manager = context.ServiceManager
desktop = manager.createInstanceWithContext("com.sun.star.frame.Desktop", context)

def export(source, target, mediaType, pixels=None):
    f = manager.createInstanceWithContext("com.sun.star.drawing.GraphicExportFilter", context)
    f.setSourceDocument(source)
    props = [prop("URL", url(target)), prop("MediaType", mediaType)]
    if pixels:
        data = (prop("PixelWidth", pixels[0]), prop("PixelHeight", pixels[1]))
        props.append(prop("FilterData", uno.Any("[]com.sun.star.beans.PropertyValue", data)))
    f.filter(tuple(props))

def opened(path):
    return desktop.loadComponentFromURL(url(path), "_blank", 0, (prop("Hidden", True),))

media = {"wmf": "image/x-wmf", "emf": "image/x-emf"}
for d in designs:
    doc = opened(os.path.join(here, "designs", d + ".svg"))
    picture = doc.DrawPages.getByIndex(0).getByIndex(0)
    for kind in media:
        export(picture, os.path.join(here, "%s.libreoffice.%s" % (d, kind)), media[kind])
    doc.close(True)

for path in sorted(glob.glob(os.path.join(here, "*.libreoffice.emf"))):
    doc = opened(path)
    page = doc.DrawPages.getByIndex(0)
    picture = page.getByIndex(0)
    size = picture.Size  # hundredths of a millimetre
    for border in ("BorderLeft", "BorderRight", "BorderTop", "BorderBottom"):
        setattr(page, border, 0)
    page.Width, page.Height = size.Width, size.Height
    picture.Position = Point(0, 0)
    export(page, path + ".png", "image/png", (round(size.Width * 96 / 2540), round(size.Height * 96 / 2540)))
    doc.close(True)
desktop.terminate()
EOF
# The note as Draw's own conversion makes it.
soffice --headless --norestore "-env:UserInstallation=file://$work/office" --convert-to wmf \
    --outdir "$work/page" "$here/designs/note.svg" >/dev/null 2>&1
mv "$work/page/note.wmf" "$here/note.libreoffice-page.wmf"
inkscapeQuiet "$here/note.libreoffice-page.wmf" --export-type=png --export-dpi=96 \
    --export-filename="$here/note.libreoffice-page.wmf.png"

pipe="vorn-realfiles-$$"
soffice --headless --invisible --norestore --nologo "-env:UserInstallation=file://$work/office" \
    "--accept=pipe,name=$pipe;urp;" >/dev/null 2>&1 &
office=$!
# shellcheck disable=SC2086  # one design name a word
"$python" "$work/office.py" "$pipe" "$here" $designs
wait "$office" 2>/dev/null || true
office=
for f in "$here"/*.libreoffice.wmf; do
    cp "${f%.wmf}.emf.png" "$f.png"
done

for f in "$here"/*.wmf "$here"/*.emf; do
    if [ ! -s "$f" ] || [ ! -s "$f.png" ]; then
        echo "make.sh: $f or its render is missing" >&2
        exit 1
    fi
done
wc -c "$here"/*.wmf "$here"/*.emf "$here"/*.png
