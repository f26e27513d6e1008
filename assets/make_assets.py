#!/usr/bin/env python3
"""Draws Vorn's pictures as pixel art and writes them beside this script.

Only the standard library is used: PNG is written with zlib and struct, the
Windows BMP and ICO files are laid out by hand. The output is deterministic, so
running the script again over a checkout changes nothing unless the drawings do.

    python3 make_assets.py           write every file
    python3 make_assets.py --check   compare the files on disk with a fresh drawing
"""

import math
import os
import struct
import sys
import zlib

GROUND = (51, 17, 0)  # the dark brown of every own surface
ORANGE = (255, 85, 0)  # the orange of the button pictures
PANEL_KEY = (139, 147, 13)  # the panel's see-through colour; no panel pixel may have it
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)

# Player strokes are drawn on a finer grid and averaged, which blends their edges
# toward the ground; panel strokes sample each pixel's centre only and stay crisp.
SOFT = 4
HARD = 1


class Raster:
    """A picture drawn from shapes tested at sample points.

    Coordinates are pixel indices: the centre of pixel (i, j) is the point (i, j),
    so a 25-pixel picture runs from -0.5 to 24.5 and its centre is 12.
    """

    def __init__(self, width, height, ground, samples=HARD):
        self.width = width
        self.height = height
        self.samples = samples
        self.buf = [[ground] * (width * samples) for _ in range(height * samples)]

    def fill(self, inside, color, box=None):
        """Paints every sample point for which inside(x, y) holds."""
        s = self.samples
        if box is None:
            box = (-1, -1, self.width, self.height)
        x0, y0, x1, y1 = box
        sx0 = max(0, int(math.floor((x0 - 1) * s)))
        sy0 = max(0, int(math.floor((y0 - 1) * s)))
        sx1 = min(self.width * s, int(math.ceil((x1 + 2) * s)))
        sy1 = min(self.height * s, int(math.ceil((y1 + 2) * s)))
        for sy in range(sy0, sy1):
            y = (sy + 0.5) / s - 0.5
            row = self.buf[sy]
            for sx in range(sx0, sx1):
                x = (sx + 0.5) / s - 0.5
                if inside(x, y):
                    row[sx] = color

    def pixels(self):
        """Rows of RGB tuples, each pixel the average of its samples."""
        s = self.samples
        n = s * s
        out = []
        for j in range(self.height):
            row = []
            for i in range(self.width):
                r = g = b = 0
                for sy in range(j * s, j * s + s):
                    line = self.buf[sy]
                    for sx in range(i * s, i * s + s):
                        c = line[sx]
                        r += c[0]
                        g += c[1]
                        b += c[2]
                row.append(((r + n // 2) // n, (g + n // 2) // n, (b + n // 2) // n))
            out.append(row)
        return out

    # Shapes. Widths are stroke widths in pixels.

    def line(self, x0, y0, x1, y1, width, color=ORANGE):
        half = width / 2.0
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy

        def inside(x, y):
            t = 0.0 if length2 == 0 else ((x - x0) * dx + (y - y0) * dy) / length2
            t = min(1.0, max(0.0, t))
            ex, ey = x0 + t * dx - x, y0 + t * dy - y
            return ex * ex + ey * ey <= half * half + 1e-9

        self.fill(inside, color,
                  (min(x0, x1) - half, min(y0, y1) - half, max(x0, x1) + half, max(y0, y1) + half))

    def polyline(self, points, width, color=ORANGE):
        for (xa, ya), (xb, yb) in zip(points, points[1:]):
            self.line(xa, ya, xb, yb, width, color)

    def rect(self, x0, y0, x1, y1, color=ORANGE):
        """Fills pixels x0..x1, y0..y1 inclusive."""
        self.fill(lambda x, y: x0 - 0.5 <= x <= x1 + 0.5 and y0 - 0.5 <= y <= y1 + 0.5,
                  color, (x0, y0, x1, y1))

    def frame(self, x0, y0, x1, y1, width=1, color=ORANGE):
        """A rectangle outline whose outer edge covers pixels x0..x1, y0..y1."""
        w = width - 1
        self.rect(x0, y0, x1, y0 + w, color)
        self.rect(x0, y1 - w, x1, y1, color)
        self.rect(x0, y0, x0 + w, y1, color)
        self.rect(x1 - w, y0, x1, y1, color)

    def disc(self, cx, cy, r, color=ORANGE):
        self.fill(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r + 1e-9,
                  color, (cx - r, cy - r, cx + r, cy + r))

    def ring(self, cx, cy, r, width, color=ORANGE):
        half = width / 2.0

        def inside(x, y):
            return abs(math.hypot(x - cx, y - cy) - r) <= half + 1e-9

        self.fill(inside, color, (cx - r - half, cy - r - half, cx + r + half, cy + r + half))

    def arc(self, cx, cy, r, width, start, end, color=ORANGE):
        """Part of a ring; angles in degrees, clockwise from twelve o'clock."""
        half = width / 2.0

        def inside(x, y):
            if abs(math.hypot(x - cx, y - cy) - r) > half + 1e-9:
                return False
            a = math.degrees(math.atan2(x - cx, cy - y)) % 360
            return (start <= a <= end) if start <= end else (a >= start or a <= end)

        self.fill(inside, color, (cx - r - half, cy - r - half, cx + r + half, cy + r + half))

    def polygon(self, points, color=ORANGE):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.fill(lambda x, y: inside_polygon(points, x, y), color,
                  (min(xs), min(ys), max(xs), max(ys)))

    def outlined_polygon(self, points, width, edge, inner):
        """A filled polygon whose border, width pixels deep inside it, is edge."""
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        box = (min(xs), min(ys), max(xs), max(ys))
        self.fill(lambda x, y: inside_polygon(points, x, y), edge, box)
        self.fill(lambda x, y: inside_polygon(points, x, y)
                  and distance_to_outline(points, x, y) > width, inner, box)


def inside_polygon(points, x, y):
    hit = False
    n = len(points)
    for k in range(n):
        xa, ya = points[k]
        xb, yb = points[(k + 1) % n]
        if (ya > y) != (yb > y) and x < xa + (y - ya) * (xb - xa) / (yb - ya):
            hit = not hit
    return hit


def distance_to_outline(points, x, y):
    best = float("inf")
    n = len(points)
    for k in range(n):
        xa, ya = points[k]
        xb, yb = points[(k + 1) % n]
        dx, dy = xb - xa, yb - ya
        t = ((x - xa) * dx + (y - ya) * dy) / (dx * dx + dy * dy)
        t = min(1.0, max(0.0, t))
        best = min(best, math.hypot(xa + t * dx - x, ya + t * dy - y))
    return best


# File writers.

def png_bytes(rows, alpha=None):
    """An 8-bit RGB PNG, or RGBA when alpha (rows of 0..255) is given."""
    height = len(rows)
    width = len(rows[0])
    raw = bytearray()
    for j, row in enumerate(rows):
        raw.append(0)  # no filter
        for i, (r, g, b) in enumerate(row):
            raw += bytes((r, g, b))
            if alpha is not None:
                raw.append(alpha[j][i])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    color_type = 2 if alpha is None else 6
    header = struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def bmp24_bytes(rows):
    """A bottom-up 24-bit Windows bitmap with BITMAPINFOHEADER."""
    height = len(rows)
    width = len(rows[0])
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        pixels += line
    offset = 14 + 40
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    # 2835 pixels per metre is 72 dots per inch.
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return file_header + info + bytes(pixels)


# The sixteen colours of the standard Windows palette, in their usual order.
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def ico4_bytes(rows, opaque):
    """A one-image Windows icon: 4 bits per pixel over VGA16, with an AND mask.

    rows holds RGB tuples that must all be palette colours; opaque holds booleans.
    See-through pixels get colour index 0 and a set mask bit, as Windows expects.
    """
    height = len(rows)
    width = len(rows[0])
    assert width % 8 == 0
    xor_stride = ((width * 4 + 31) // 32) * 4
    and_stride = ((width + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for j in reversed(range(height)):
        line = bytearray(xor_stride)
        bits = bytearray(and_stride)
        for i in range(width):
            index = VGA16.index(rows[j][i]) if opaque[j][i] else 0
            line[i // 2] |= index << (4 if i % 2 == 0 else 0)
            if not opaque[j][i]:
                bits[i // 8] |= 0x80 >> (i % 8)
        xor += line
        mask += bits
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in VGA16)
    # The image's header counts the XOR and AND bitmaps together, hence twice the height.
    info = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 4, 0,
                       len(xor) + len(mask), 0, 0, 16, 0)
    image = info + palette + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


# Panel pictures: crisp orange strokes on the dark brown, 25 x 25 unless noted.

def draw_cross(r):
    # Along the pixel diagonals, so that each stroke is a clean three pixels per row.
    r.line(5, 5, 19, 19, 2.2)
    r.line(19, 5, 5, 19, 2.2)


def panel_b1():
    r = Raster(25, 25, GROUND)
    draw_cross(r)
    return r


def panel_b2():
    # A three-tined fork: the settings tool.
    r = Raster(25, 25, GROUND)
    r.line(12, 13, 12, 22, 2.4)
    r.arc(12, 7, 6, 2.2, 90, 270)
    r.line(6, 3, 6, 7, 2.2)
    r.line(18, 3, 18, 7, 2.2)
    r.line(12, 3, 12, 13, 2.2)
    return r


def panel_b3():
    # The drag handle: a frame with grip strokes.
    r = Raster(25, 25, GROUND)
    r.frame(3, 3, 21, 21, 2)
    for y in (8, 12, 16):
        r.line(8, y, 16, y, 1.6)
    return r


def panel_b4():
    # An angular hook that curls inward: the games button.
    r = Raster(25, 25, GROUND)
    r.polyline([(4, 5), (19, 5), (19, 19), (9, 19), (9, 11), (14, 11), (14, 14)], 2.6)
    return r


def panel_b5():
    r = Raster(25, 25, GROUND)
    r.polyline([(7, 5), (19, 12), (7, 19), (7, 5)], 2.2)
    return r


def draw_list(r):
    for y in (7, 12, 17):
        r.disc(7, y, 1.6)
        r.line(11, y, 18, y, 1.6)


def panel_b6():
    r = Raster(25, 25, GROUND)
    draw_list(r)
    return r


def panel_imtemp():
    # The note's alert picture: the same list inside a frame.
    r = Raster(25, 25, GROUND)
    r.frame(1, 1, 23, 23, 2)
    draw_list(r)
    return r


def draw_clock(r, cx):
    r.ring(cx, 12, 9.5, 1.8)
    for angle in (0, 90, 180, 270):
        a = math.radians(angle)
        r.line(cx + 7 * math.sin(a), 12 - 7 * math.cos(a),
               cx + 8.4 * math.sin(a), 12 - 8.4 * math.cos(a), 1.2)
    r.line(cx, 12, cx, 6, 1.6)
    r.line(cx, 12, cx + 4.5, 14.5, 1.6)


def panel_b7():
    r = Raster(25, 25, GROUND)
    draw_clock(r, 12)
    return r


def panel_b8():
    r = Raster(24, 25, GROUND)
    draw_clock(r, 11.5)
    return r


def panel_bup():
    r = Raster(25, 25, GROUND)
    r.line(12, 7, 12, 20, 2.6)
    r.polyline([(6, 12), (12, 5), (18, 12)], 2.6)
    return r


def panel_c1():
    # A jagged lightning bolt.
    r = Raster(25, 25, GROUND)
    r.polygon([(15, 2), (6, 14), (11.5, 14), (8, 23), (19, 9.5), (13.5, 9.5), (17.5, 2)])
    return r


def panel_c2():
    # A monitor on its stand.
    r = Raster(25, 25, GROUND)
    r.frame(2, 3, 22, 16, 2)
    r.line(6, 7, 10, 7, 1)
    r.line(6, 9, 13, 9, 1)
    r.rect(11, 17, 13, 19)
    r.rect(7, 20, 17, 21)
    return r


def panel_c3():
    # The letters P and x.
    r = Raster(25, 25, GROUND)
    r.rect(3, 5, 4, 19)
    r.rect(3, 5, 9, 6)
    r.rect(3, 12, 9, 13)
    r.rect(10, 6, 11, 12)
    r.rect(10, 6, 10, 6)
    r.line(14, 11, 21, 19, 2.2)
    r.line(21, 11, 14, 19, 2.2)
    return r


def panel_load():
    # The word LOAD, 75 x 35, in broad letters with rounded corners on O and D.
    r = Raster(75, 35, GROUND)
    top, bottom, w = 7, 27, 3.2
    # L
    x = 6
    r.line(x, top, x, bottom, w)
    r.line(x, bottom, x + 10, bottom, w)
    # O
    x = 22
    cx, cy = x + 5, (top + bottom) / 2.0
    r.line(cx - 6, top + 5, cx - 6, bottom - 5, w)
    r.line(cx + 6, top + 5, cx + 6, bottom - 5, w)
    r.arc(cx, top + 6, 6, w, 270, 90)
    r.arc(cx, bottom - 6, 6, w, 90, 270)
    # A
    x = 38
    r.line(x, bottom, x + 6.5, top, w)
    r.line(x + 6.5, top, x + 13, bottom, w)
    r.line(x + 3, cy + 3, x + 10, cy + 3, w - 0.6)
    # D
    x = 57
    r.line(x, top, x, bottom, w)
    r.line(x, top, x + 4, top, w)
    r.line(x, bottom, x + 4, bottom, w)
    r.arc(x + 4, top + 6, 6, w, 0, 90)
    r.arc(x + 4, bottom - 6, 6, w, 90, 180)
    r.line(x + 10, top + 6, x + 10, bottom - 6, w)
    return r


def panel_waves():
    # One wavy line along the whole 250 x 25 strip, four and a half pixels high
    # either side of the middle, one wave every 50 pixels.
    r = Raster(250, 25, GROUND)
    points = [(x / 2.0, 12 + 4.5 * math.sin(2 * math.pi * (x / 2.0) / 50.0)) for x in range(-4, 504)]
    r.polyline(points, 2.0)
    return r


# Player pictures: the same orange, with soft edges.

def player_b1():
    return panel_b1()  # the panel's exit cross, pixel for pixel


def chevrons(r, pointing):
    for x in (9, 16) if pointing < 0 else (8, 15):
        tip = x - 4 if pointing < 0 else x + 4
        r.polyline([(x, 6.5), (tip, 12), (x, 17.5)], 2.4)


def player_image1():
    r = Raster(25, 25, GROUND, SOFT)
    chevrons(r, -1)
    return r


def player_image3():
    r = Raster(25, 25, GROUND, SOFT)
    r.polygon([(8, 5.5), (19, 12), (8, 18.5)])
    return r


def player_image4():
    r = Raster(25, 25, GROUND, SOFT)
    # Edges between pixel boundaries give the bars their soft rims.
    r.polygon([(7.25, 5.75), (10.75, 5.75), (10.75, 18.25), (7.25, 18.25)])
    r.polygon([(13.25, 5.75), (16.75, 5.75), (16.75, 18.25), (13.25, 18.25)])
    return r


def player_image5():
    r = Raster(25, 25, GROUND, SOFT)
    r.polygon([(6.25, 6.25), (17.75, 6.25), (17.75, 17.75), (6.25, 17.75)])
    return r


def player_image6():
    r = Raster(25, 25, GROUND, SOFT)
    chevrons(r, 1)
    return r


def player_image7():
    # An upward chevron over a bar: add a file.
    r = Raster(25, 25, GROUND, SOFT)
    r.polyline([(6, 13.5), (12, 7), (18, 13.5)], 2.6)
    r.polygon([(5.5, 16.5), (18.5, 16.5), (18.5, 19), (5.5, 19)])
    return r


# The clock face: a dark-brown disc centred on (48, 48) with a rounded bump at its
# upper right, which carries the close picture, and twelve orange hour marks on a
# white ground. The edges stay hard so that no off-white pixel rings the disc when
# the white is keyed out.

def clock_face():
    r = Raster(100, 100, WHITE)
    # Radii just short of whole pixels keep single-pixel nubs off the outline.
    r.disc(48, 48, 43.6, GROUND)
    r.disc(78, 17, 11.6, GROUND)
    for hour in range(12):
        a = math.radians(hour * 30)
        inner, half = (31, 1.5) if hour % 3 == 0 else (35, 1.0)
        dx, dy = math.sin(a), -math.cos(a)  # along the mark
        px, py = -dy * half, dx * half  # across it
        r.polygon([(48 + dx * rad + sx * px, 48 + dy * rad + sx * py)
                   for rad, sx in ((inner, 1), (40, 1), (40, -1), (inner, -1))])
    return r


# The default tray icon: a yellow star with a red outline on a see-through ground.

def star_points(cx, cy, outer, inner):
    pts = []
    for k in range(10):
        rad = outer if k % 2 == 0 else inner
        a = math.radians(k * 36)
        pts.append((cx + rad * math.sin(a), cy - rad * math.cos(a)))
    return pts


def tray_icon():
    """Returns (rows, opaque) for the 32 x 32 icon, in VGA16 colours."""
    none = (0, 0, 1)  # a marker colour that no drawing uses
    r = Raster(32, 32, none)
    r.outlined_polygon(star_points(15.5, 17, 16, 6.6), 2.2, VGA16[9], VGA16[11])
    rows = r.pixels()
    opaque = [[c != none for c in row] for row in rows]
    rows = [[c if c != none else BLACK for c in row] for row in rows]
    return rows, opaque


# The application icon for the desktop: the tray icon's star, drawn smooth at every size the
# icon theme asks for, and once as SVG.

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
STAR = (15.5, 17, 16, 6.6)  # centre x, centre y, outer and inner radius on the 32-pixel grid
STAR_EDGE = 2.2
RED = VGA16[9]
YELLOW = VGA16[11]


def inset_polygon(points, d):
    """The polygon whose edges run d inside those of points (counter-clockwise in screen
    coordinates, as star_points gives them); each corner is where two moved edges meet."""
    n = len(points)
    moved = []
    for k in range(n):
        (xa, ya), (xb, yb) = points[k], points[(k + 1) % n]
        length = math.hypot(xb - xa, yb - ya)
        nx, ny = -(yb - ya) / length, (xb - xa) / length  # points inward for this winding
        moved.append(((xa + d * nx, ya + d * ny), (xb + d * nx, yb + d * ny)))
    out = []
    for k in range(n):
        (p1, p2), (p3, p4) = moved[k - 1], moved[k]
        x1, y1 = p1
        x2, y2 = p2
        x3, y3 = p3
        x4, y4 = p4
        den = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4)
        t = ((x1 - x3) * (y3 - y4) - (y1 - y3) * (x3 - x4)) / den
        out.append((x1 + t * (x2 - x1), y1 + t * (y2 - y1)))
    return out


def app_icon_png(size):
    """The star at size x size, each pixel the average of its samples, with coverage as alpha."""
    scale = size / 32
    cx, cy, outer, inner = STAR
    star = star_points((cx + 0.5) * scale - 0.5, (cy + 0.5) * scale - 0.5, outer * scale, inner * scale)
    edge = max(STAR_EDGE * scale, 1.2)  # one pixel of red at least, or a small icon has no outline
    core = inset_polygon(star, edge)
    s = 8 if size <= 64 else 4  # large sizes need fewer samples for smooth edges
    rows, alpha = [], []
    for j in range(size):
        row, arow = [], []
        for i in range(size):
            hits = red = 0
            for sj in range(s):
                y = j - 0.5 + (sj + 0.5) / s
                for si in range(s):
                    x = i - 0.5 + (si + 0.5) / s
                    if inside_polygon(star, x, y):
                        hits += 1
                        if not inside_polygon(core, x, y):
                            red += 1
            if hits == 0:
                row.append(BLACK)
                arow.append(0)
                continue
            row.append(tuple(round((rc * red + yc * (hits - red)) / hits) for rc, yc in zip(RED, YELLOW)))
            arow.append(round(255 * hits / (s * s)))
        rows.append(row)
        alpha.append(arow)
    return png_bytes(rows, alpha)


def app_icon_svg():
    cx, cy, outer, inner = STAR
    # On a 32-unit view box whose edges are the picture's edges, so the pixel-centre grid moves by half.
    star = star_points(cx + 0.5, cy + 0.5, outer, inner)

    def points(pts):
        return " ".join("%.3f,%.3f" % p for p in pts)

    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">\n'
            '  <title>Vorn</title>\n'
            '  <polygon fill="#%02x%02x%02x" points="%s"/>\n'
            '  <polygon fill="#%02x%02x%02x" points="%s"/>\n'
            '</svg>\n' % (RED + (points(star),) + YELLOW + (points(inset_polygon(star, STAR_EDGE)),))).encode()


def games_clear():
    # The games panel's default first cell, 50 x 50: a faint cross, as the cell
    # only closes the window.
    faint = tuple(round(g + (o - g) * 0.4) for g, o in zip(GROUND, ORANGE))
    r = Raster(50, 50, GROUND)
    r.line(18, 18, 31, 31, 2, faint)
    r.line(31, 18, 18, 31, 2, faint)
    r.frame(2, 2, 47, 47, 1, tuple(round(g + (o - g) * 0.2) for g, o in zip(GROUND, ORANGE)))
    return r


PANEL = {
    "b1": panel_b1, "b2": panel_b2, "b3": panel_b3, "b4": panel_b4,
    "b5": panel_b5, "b6": panel_b6, "b7": panel_b7, "b8": panel_b8,
    "bup": panel_bup, "c1": panel_c1, "c2": panel_c2, "c3": panel_c3,
    "load": panel_load, "waves": panel_waves,
    "imtemp": panel_imtemp, "imtemp2": panel_b6,
}

PLAYER = {
    "b1": player_b1, "image1": player_image1, "image3": player_image3,
    "image4": player_image4, "image5": player_image5, "image6": player_image6,
    "image7": player_image7,
}


def build():
    """Every output file: relative path -> bytes."""
    files = {}
    for name, draw in PANEL.items():
        rows = draw().pixels()
        for row in rows:
            assert PANEL_KEY not in row, "panel/%s.png uses the see-through colour" % name
        files["panel/%s.png" % name] = png_bytes(rows)
    for name, draw in PLAYER.items():
        files["player/%s.png" % name] = png_bytes(draw().pixels())

    face = clock_face().pixels()
    assert face[99][0] == WHITE, "the face's bottom-left pixel sets its see-through colour"
    assert all(BLACK not in row for row in face), "black is the clock window's see-through colour"
    files["clock/face.png"] = png_bytes(face)

    rows, opaque = tray_icon()
    files["Icon2.ico"] = ico4_bytes(rows, opaque)
    for size in ICON_SIZES:
        files["icons/hicolor/%dx%d/apps/vorn.png" % (size, size)] = app_icon_png(size)
    files["icons/hicolor/scalable/apps/vorn.svg"] = app_icon_svg()

    files["skins/normal/clear.bmp"] = bmp24_bytes(games_clear().pixels())
    return files


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    check = "--check" in argv[1:]
    stale = []
    for rel, data in sorted(build().items()):
        path = os.path.join(here, rel)
        if check:
            try:
                with open(path, "rb") as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                stale.append(rel)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        print("wrote %s (%d bytes)" % (rel, len(data)))
    if stale:
        print("out of date: " + ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
