#!/usr/bin/env python3
"""Draw the program's XPM artwork and write it next to this script.

    python3 images/generate.py

Produces build.xpm, build_cancel.xpm, exit.xpm, folder.xpm (16 x 16 toolbar
and button icons) and Mivora.xpm (the 100 x 100 About-box icon, 256 colours,
2 characters per pixel), and the product icon as true-colour PNGs for the
desktop (../packaging/icons/mivora-N.png, N = 16, 32, 48, 64, 128, 256), each
drawn for its size: lines stay a whole pixel wide and edges fall on pixel
boundaries, and the smallest sizes leave out what would only blur (the
dashed outline, the shadows, the sheen). Only the Python standard library is used, and the
output is deterministic, so re-running it leaves the files byte-identical.

The small icons are crisp pixel art: each shape is sampled into a binary mask,
filled with a shaded colour and given a one-pixel dark outline, because XPM
has only on/off transparency and anti-aliased edges would fringe against the
button face. The large icon is drawn 4x oversampled, averaged down, and then
quantised to 255 colours plus "None".
"""

import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))


# ---------------------------------------------------------------- geometry --
# Shapes are predicates over continuous coordinates in output-pixel units:
# pixel (i, j) covers [i, i+1) x [j, j+1).

def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rrect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def poly(*pts):
    def inside(x, y):
        hit = False
        n = len(pts)
        for k in range(n):
            (xa, ya), (xb, yb) = pts[k], pts[(k + 1) % n]
            if (ya > y) != (yb > y):
                if x < xa + (y - ya) * (xb - xa) / (yb - ya):
                    hit = not hit
        return hit
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def offset(shape, dx, dy):
    return lambda x, y: shape(x - dx, y - dy)


def hexrgb(h):
    h = h.lstrip('#')
    return tuple(int(h[k:k + 2], 16) / 255.0 for k in (0, 2, 4))


def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(p + (q - p) * t for p, q in zip(a, b))


def vgrad(top, bottom, y0, y1):
    """Colour function: vertical gradient from y0 (top) to y1 (bottom)."""
    top, bottom = hexrgb(top), hexrgb(bottom)
    return lambda x, y: mix(top, bottom, (y - y0) / float(y1 - y0))


# ------------------------------------------------------------ XPM writing --

def to_hex(rgb):
    return '#%02X%02X%02X' % tuple(int(round(min(max(c, 0.0), 1.0) * 255))
                                  for c in rgb)


def write_xpm(name, var, width, height, rows, palette, cpp):
    """rows: list of lists of palette keys; palette: list of (key, value)."""
    out = ['/* XPM */',
           'static const char *const %s[] = {' % var,
           '/* columns rows colors chars-per-pixel */',
           '"%d %d %d %d",' % (width, height, len(palette), cpp)]
    for key, value in palette:
        assert len(key) == cpp
        out.append('"%s c %s",' % (key, value))
    out.append('/* pixels */')
    for j, row in enumerate(rows):
        sep = ',' if j + 1 < height else ''
        out.append('"%s"%s' % (''.join(row), sep))
    out.append('};')
    with open(os.path.join(HERE, name), 'w', newline='\n') as f:
        f.write('\n'.join(out) + '\n')


# Key characters: printable, never '"' or '\\' (C string syntax), never '?'
# (so no trigraph can appear) and never '/' or '*' (so no pixel row looks like
# a comment to XPM file readers that strip them).
KEYCHARS = ('.+@#$%&=-;>,\')!~{]^(_:<[}|1234567890'
            'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ`')
assert not set('"\\?/*') & set(KEYCHARS)


# ---------------------------------------------------------- 16 x 16 icons --

class PixelIcon:
    """A 16 x 16 canvas of opaque colours or None (transparent)."""

    SIZE = 16

    def __init__(self):
        n = self.SIZE
        self.px = [[None] * n for _ in range(n)]

    def mask(self, shape, ss=5):
        n = self.SIZE
        m = [[False] * n for _ in range(n)]
        for j in range(n):
            for i in range(n):
                hits = sum(shape(i + (a + 0.5) / ss, j + (b + 0.5) / ss)
                           for a in range(ss) for b in range(ss))
                m[j][i] = hits * 2 >= ss * ss
        return m

    def layer(self, shape, fill, outline=None):
        """Fill a shape; pixels on its 4-connected border get the outline."""
        n = self.SIZE
        m = self.mask(shape)
        for j in range(n):
            for i in range(n):
                if not m[j][i]:
                    continue
                edge = any(not (0 <= i + di < n and 0 <= j + dj < n
                                and m[j + dj][i + di])
                           for di, dj in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                if edge and outline is not None:
                    self.px[j][i] = hexrgb(outline)
                else:
                    c = fill(i + 0.5, j + 0.5) if callable(fill) else fill
                    self.px[j][i] = hexrgb(c) if isinstance(c, str) else c

    def dot(self, i, j, colour):
        self.px[j][i] = hexrgb(colour)

    def save(self, name, var):
        n = self.SIZE
        colours = []
        for row in self.px:
            for c in row:
                if c is not None and to_hex(c) not in colours:
                    colours.append(to_hex(c))
        keys = {None: ' '}
        palette = [(' ', 'None')]
        for k, h in enumerate(colours):
            keys[h] = KEYCHARS[k]
            palette.append((KEYCHARS[k], h))
        rows = [[keys[None if c is None else to_hex(c)] for c in row]
                for row in self.px]
        write_xpm(name, var, n, n, rows, palette, 1)


def draw_build():
    """Green 'play' triangle: start the batch."""
    ic = PixelIcon()
    # Slope of 1.5 px per row keeps the stair steps regular (1, 2, 1, 2 ...).
    tri = poly((4.0, 1.0), (4.0, 15.0), (14.5, 8.0))
    ic.layer(tri, vgrad('#9BEA6A', '#2E9A1C', 2, 14), '#1A5E10')
    # A soft highlight along the upper slope gives it some volume.
    ic.layer(poly((5.0, 3.0), (5.0, 7.0), (11.0, 7.0)),
             vgrad('#D8FBC0', '#A6EC7C', 3, 7))
    ic.save('build.xpm', 'build_xpm')


def draw_build_cancel():
    """Red octagon with a white bar: stop the batch."""
    ic = PixelIcon()
    s = 4.6
    octagon = poly((s, 0.5), (16 - s, 0.5), (15.5, s), (15.5, 16 - s),
                   (16 - s, 15.5), (s, 15.5), (0.5, 16 - s), (0.5, s))
    ic.layer(octagon, vgrad('#FF7A6E', '#C01A12', 1, 15), '#7A0A06')
    ic.layer(rect(3, 6.5, 13, 9.5), '#FFFFFF')
    ic.save('build_cancel.xpm', 'build_cancel_xpm')


def draw_exit():
    """A brown door with a blue arrow leaving through it: close the window."""
    ic = PixelIcon()
    # Door frame (dark opening) with the door itself inside it.
    ic.layer(rect(1, 0, 10, 16), '#3A2A1E', '#24180F')
    ic.layer(rect(2, 1, 9, 16), vgrad('#D08E4E', '#8A5226', 1, 15), '#5A3416')
    ic.layer(rect(4, 3, 7, 7), '#B07238')
    ic.layer(rect(4, 9, 7, 13), '#A26630')
    ic.dot(7, 8, '#FFE066')
    # Arrow pointing out to the right, starting on the door.
    arrow = union(rect(5, 6, 11, 10), poly((10, 2.5), (15.9, 8), (10, 13.5)))
    ic.layer(arrow, vgrad('#8CC8FF', '#1F64C8', 3, 13), '#0C3578')
    ic.save('exit.xpm', 'exit_xpm')


def draw_folder():
    """A manila folder, closed, with its tab at the top left."""
    ic = PixelIcon()
    back = poly((0.5, 2.5), (6.0, 2.5), (7.5, 4.0), (15.5, 4.0),
                (15.5, 14.5), (0.5, 14.5))
    ic.layer(back, vgrad('#E9BE52', '#C8942A', 2, 14), '#8A5F10')
    front = rect(0.5, 6.0, 15.5, 14.5)
    ic.layer(front, vgrad('#FFE79A', '#F0BE48', 6, 14), '#8A5F10')
    ic.layer(rect(2, 7, 14, 8), '#FFF6CF')
    ic.save('folder.xpm', 'folder_xpm')


# ---------------------------------------------------- 100 x 100 app icon --

class Canvas:
    """RGBA canvas (premultiplied floats) drawn at `ss` times the final size."""

    def __init__(self, w, h, ss):
        self.w, self.h, self.ss = w, h, ss
        self.W, self.H = w * ss, h * ss
        self.rgb = [[0.0, 0.0, 0.0] for _ in range(self.W * self.H)]
        self.a = [0.0] * (self.W * self.H)

    def _samples(self, bbox):
        x0, y0, x1, y1 = bbox
        s = self.ss
        for J in range(max(0, int(y0 * s)), min(self.H, int(math.ceil(y1 * s)))):
            y = (J + 0.5) / s
            for I in range(max(0, int(x0 * s)), min(self.W, int(math.ceil(x1 * s)))):
                yield J * self.W + I, (I + 0.5) / s, y

    def over(self, k, colour, alpha):
        if alpha <= 0.0:
            return
        inv = 1.0 - alpha
        p = self.rgb[k]
        p[0] = colour[0] * alpha + p[0] * inv
        p[1] = colour[1] * alpha + p[1] * inv
        p[2] = colour[2] * alpha + p[2] * inv
        self.a[k] = alpha + self.a[k] * inv

    def fill(self, shape, colour, bbox=(0, 0, 1e9, 1e9), alpha=1.0):
        """colour: (r, g, b) or a function of (x, y) returning one."""
        for k, x, y in self._samples(bbox):
            if shape(x, y):
                c = colour(x, y) if callable(colour) else colour
                self.over(k, c, alpha)

    def shadow(self, shape, bbox, dx, dy, radius, alpha):
        """A blurred, offset silhouette of a shape in black."""
        s = self.ss
        pad = radius + max(abs(dx), abs(dy)) + 1
        x0, y0 = int(bbox[0] - pad), int(bbox[1] - pad)
        x1, y1 = int(bbox[2] + pad) + 1, int(bbox[3] + pad) + 1
        w, h = (x1 - x0) * s, (y1 - y0) * s
        m = [0.0] * (w * h)
        for J in range(h):
            for I in range(w):
                if shape(x0 + (I + 0.5) / s - dx, y0 + (J + 0.5) / s - dy):
                    m[J * w + I] = 1.0
        r = max(1, int(radius * s / 2))
        for _ in range(2):  # two box passes approximate a Gaussian
            m = _box_blur(m, w, h, r)
        for J in range(h):
            for I in range(w):
                gx, gy = x0 * s + I, y0 * s + J
                if 0 <= gx < self.W and 0 <= gy < self.H and m[J * w + I] > 0:
                    k = gy * self.W + gx
                    # Shadows only darken what is already there (the tile).
                    self.over(k, (0.0, 0.0, 0.0), alpha * m[J * w + I] * self.a[k])

    def downsample(self):
        """Average each ss x ss block; returns rows of (r, g, b, a) floats."""
        s, out = self.ss, []
        for j in range(self.h):
            row = []
            for i in range(self.w):
                r = g = b = a = 0.0
                for J in range(j * s, j * s + s):
                    for I in range(i * s, i * s + s):
                        k = J * self.W + I
                        p = self.rgb[k]
                        r += p[0]
                        g += p[1]
                        b += p[2]
                        a += self.a[k]
                n = float(s * s)
                row.append((r / n, g / n, b / n, a / n))
            out.append(row)
        return out


def _box_blur(m, w, h, r):
    def blur_lines(src, length, count, stride, step):
        dst = [0.0] * len(src)
        for line in range(count):
            base = line * stride
            acc = 0.0
            window = 2 * r + 1
            vals = [src[base + t * step] for t in range(length)]
            pref = [0.0]
            for v in vals:
                acc += v
                pref.append(acc)
            for t in range(length):
                lo, hi = max(0, t - r), min(length, t + r + 1)
                dst[base + t * step] = (pref[hi] - pref[lo]) / window
        return dst
    m = blur_lines(m, w, h, w, 1)       # rows
    return blur_lines(m, h, w, 1, w)    # columns


def landscape(x0, y0, x1, y1, faded=0.0):
    """Colour function for a little photo: sky, sun, distant and near hills.

    `faded` blends towards a pale blue-grey, for the 'before' picture that the
    small copy was made from.
    """
    sky_top, sky_low = hexrgb('#2F7FD8'), hexrgb('#BFE4FF')
    sun, glow = hexrgb('#FFE45C'), hexrgb('#FFF6C8')
    far_top, far_low = hexrgb('#5FA7A0'), hexrgb('#3B7F86')
    near_top, near_low = hexrgb('#8BD24A'), hexrgb('#2E7D1E')
    ghost = hexrgb('#DCE6F2')
    w, h = float(x1 - x0), float(y1 - y0)

    def colour(x, y):
        u, v = (x - x0) / w, (y - y0) / h
        c = mix(sky_top, sky_low, v / 0.7)
        d = math.hypot((u - 0.72) * w / h, v - 0.30)
        if d < 0.30:  # warm glow around the sun
            c = mix(c, glow, (1 - d / 0.30) ** 2 * 0.8)
        if d < 0.12:
            c = sun
        far = 0.58 - 0.10 * math.sin(u * 5.2 + 0.6) - 0.05 * math.sin(u * 11.0)
        if v > far:
            c = mix(far_top, far_low, (v - far) / 0.3)
        near = 0.70 + 0.10 * math.sin(u * 3.6 + 2.2)
        if v > near:
            c = mix(near_top, near_low, (v - near) / (1.0 - near + 0.1))
        return mix(c, ghost, faded)
    return colour


def draw_app_icon():
    W = H = 100
    cv = Canvas(W, H, 4)
    full = (0, 0, W, H)

    # Tile: a rounded square in deep blue, lighter at the top.
    tile = rrect(2, 2, 98, 98, 16)
    cv.fill(tile, vgrad('#3E7BD0', '#15346E', 2, 98), full)
    cv.fill(minus(tile, rrect(3, 3, 97, 97, 15)), hexrgb('#0C2250'), full)
    # A faint sheen across the upper half.
    cv.fill(minus(rrect(4, 4, 96, 52, 14), circle(50, 130, 84)),
            vgrad('#FFFFFF', '#6C9BDE', 4, 52), full, alpha=0.18)

    # The original, large picture: faded, with a dashed white outline.
    bx0, by0, bx1, by1 = 12, 20, 88, 80
    big = rect(bx0, by0, bx1, by1)
    cv.fill(big, landscape(bx0, by0, bx1, by1, faded=0.5), full, alpha=0.7)

    def dashed(x, y):
        on_edge = minus(rect(bx0, by0, bx1, by1),
                        rect(bx0 + 1.6, by0 + 1.6, bx1 - 1.6, by1 - 1.6))(x, y)
        return on_edge and int((x + y) / 4.5) % 2 == 0
    cv.fill(dashed, hexrgb('#FFFFFF'), full, alpha=0.9)

    # The resized copy, half the size, anchored at the bottom-left corner.
    sx0, sy0, sx1, sy1 = 12, 50, 50, 80
    frame = rect(sx0 - 3, sy0 - 3, sx1 + 3, sy1 + 3)
    cv.shadow(frame, (sx0 - 3, sy0 - 3, sx1 + 3, sy1 + 3), 1.5, 2.5, 4, 0.55)
    cv.fill(frame, vgrad('#FFFFFF', '#DDE3EA', sy0 - 3, sy1 + 3), full)
    cv.fill(rect(sx0, sy0, sx1, sy1), landscape(sx0, sy0, sx1, sy1), full)
    cv.fill(minus(rect(sx0, sy0, sx1, sy1),
                  rect(sx0 + 0.5, sy0 + 0.5, sx1 - 0.5, sy1 - 0.5)),
            hexrgb('#7A8796'), full, alpha=0.6)

    # Diagonal arrow from the big picture's corner to the copy's corner.
    ax0, ay0 = bx1 - 4, by0 + 3     # tail, near the large top-right corner
    ax1, ay1 = sx1 + 5, sy0 - 3     # tip, just off the small top-right corner
    dx, dy = ax1 - ax0, ay1 - ay0
    length = math.hypot(dx, dy)
    ux, uy = dx / length, dy / length   # along the arrow
    nx, ny = -uy, ux                    # across it
    head, half_head, half_shaft = 15.0, 10.0, 3.6

    def at(t, s):
        return (ax0 + ux * t + nx * s, ay0 + uy * t + ny * s)

    arrow = union(
        poly(at(0, -half_shaft), at(length - head + 1, -half_shaft),
             at(length - head + 1, half_shaft), at(0, half_shaft)),
        poly(at(length - head, -half_head), at(length, 0),
             at(length - head, half_head)))
    outline = union(*(offset(arrow, 1.3 * math.cos(a), 1.3 * math.sin(a))
                      for a in [k * math.pi / 4 for k in range(8)]))
    abox = (min(ax0, ax1) - 14, min(ay0, ay1) - 14,
            max(ax0, ax1) + 14, max(ay0, ay1) + 14)
    cv.shadow(arrow, abox, 1.5, 2.5, 3, 0.45)
    cv.fill(outline, hexrgb('#6A2A00'), abox)
    amber_a, amber_b = hexrgb('#FFE08A'), hexrgb('#F07A10')

    def arrow_colour(x, y):
        # Shaded across the arrow: light on the upper-left side, deep below.
        s = (x - ax0) * nx + (y - ay0) * ny
        return mix(amber_a, amber_b, 0.5 - s / (2 * half_head))
    cv.fill(arrow, arrow_colour, abox)

    pixels = cv.downsample()
    save_indexed('Mivora.xpm', 'Mivora_xpm', pixels, 256)


# ------------------------------------------- product icon at every size --

ICON_SIZES = (16, 32, 48, 64, 128, 256)


def draw_product_icon(n):
    """The About-box picture, redrawn for an n x n icon; rows of RGBA floats."""
    k = n / 100.0
    px = lambda v: round(v * k)           # a design unit snapped to a pixel
    line = lambda v: max(1.0, v * k)      # a line width, at least one pixel
    small = n < 32
    cv = Canvas(n, n, 4 if n <= 128 else 2)
    full = (0, 0, n, n)

    # Tile: the rounded square, lighter at the top, with a dark rim.
    t0, t1 = (0, n) if small else (px(2), n - px(2))
    radius = max(2.0, 16 * k)
    tile = rrect(t0, t0, t1, t1, radius)
    cv.fill(tile, vgrad('#3E7BD0', '#15346E', t0, t1), full)
    rim = line(1)
    cv.fill(minus(tile, rrect(t0 + rim, t0 + rim, t1 - rim, t1 - rim, radius - rim)),
            hexrgb('#0C2250'), full)
    if not small:
        cv.fill(minus(rrect(px(4), px(4), n - px(4), px(52), 14 * k),
                      circle(n / 2, 130 * k, 84 * k)),
                vgrad('#FFFFFF', '#6C9BDE', 4 * k, 52 * k), full, alpha=0.18)

    # The original picture, faded, with a dashed white outline.
    bx0, by0, bx1, by1 = px(12), px(20), n - px(12), px(80)
    if small:
        bx0, by0, bx1, by1 = 2, 3, n - 2, n - 3
    cv.fill(rect(bx0, by0, bx1, by1), landscape(bx0, by0, bx1, by1, faded=0.5), full,
            alpha=0.7)
    edge, period = line(1.6), max(3.0, 4.5 * k)

    def dashed(x, y):
        on_edge = minus(rect(bx0, by0, bx1, by1),
                        rect(bx0 + edge, by0 + edge, bx1 - edge, by1 - edge))(x, y)
        return on_edge and int((x + y) / period) % 2 == 0
    if not small:
        cv.fill(dashed, hexrgb('#FFFFFF'), full, alpha=0.9)

    # The resized copy in the bottom-left corner, in a white frame.
    sx0, sy0, sx1, sy1 = bx0, px(50), px(50), by1
    if small:
        sx0, sy0, sx1, sy1 = bx0 + 1, n // 2, n // 2 + 1, by1 - 1
    border = line(3)
    frame = rect(sx0 - border, sy0 - border, sx1 + border, sy1 + border)
    if not small:
        cv.shadow(frame, (sx0 - border, sy0 - border, sx1 + border, sy1 + border),
                  1.5 * k, 2.5 * k, 4 * k, 0.55)
    cv.fill(frame, vgrad('#FFFFFF', '#DDE3EA', sy0 - border, sy1 + border), full)
    cv.fill(rect(sx0, sy0, sx1, sy1), landscape(sx0, sy0, sx1, sy1), full)
    if n >= 48:
        cv.fill(minus(rect(sx0, sy0, sx1, sy1),
                      rect(sx0 + 0.5 * k * 2, sy0 + 0.5 * k * 2, sx1 - k, sy1 - k)),
                hexrgb('#7A8796'), full, alpha=0.6)

    # The arrow from the large corner down to the copy's corner.
    ax0, ay0 = bx1 - 4 * k, by0 + 3 * k
    ax1, ay1 = sx1 + 5 * k, sy0 - 3 * k
    if small:
        ax0, ay0, ax1, ay1 = n - 2.5, 2.5, n / 2 + 0.5, n / 2 - 0.5
    dx, dy = ax1 - ax0, ay1 - ay0
    length = math.hypot(dx, dy)
    ux, uy = dx / length, dy / length
    nx, ny = -uy, ux
    if small:
        head, half_head, half_shaft = 3.6, 2.7, 1.0
    else:
        head, half_head, half_shaft = 15.0 * k, 10.0 * k, max(1.2, 3.6 * k)

    def at(t, s):
        return (ax0 + ux * t + nx * s, ay0 + uy * t + ny * s)

    arrow = union(
        poly(at(0, -half_shaft), at(length - head + 1, -half_shaft),
             at(length - head + 1, half_shaft), at(0, half_shaft)),
        poly(at(length - head, -half_head), at(length, 0), at(length - head, half_head)))
    reach = line(1.3) if not small else 0.8
    outline = union(*(offset(arrow, reach * math.cos(a), reach * math.sin(a))
                      for a in [j * math.pi / 4 for j in range(8)]))
    pad = 14 * k + 2
    abox = (min(ax0, ax1) - pad, min(ay0, ay1) - pad, max(ax0, ax1) + pad, max(ay0, ay1) + pad)
    if not small:
        cv.shadow(arrow, abox, 1.5 * k, 2.5 * k, 3 * k, 0.45)
    cv.fill(outline, hexrgb('#6A2A00'), abox)
    amber_a, amber_b = hexrgb('#FFE08A'), hexrgb('#F07A10')

    def arrow_colour(x, y):
        s = (x - ax0) * nx + (y - ay0) * ny
        return mix(amber_a, amber_b, 0.5 - s / (2 * half_head))
    cv.fill(arrow, arrow_colour, abox)
    return cv.downsample()


def write_png(path, pixels):
    """Rows of premultiplied (r, g, b, a) floats as an 8-bit RGBA PNG."""
    import struct
    import zlib
    h, w = len(pixels), len(pixels[0])
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # no filter
        for r, g, b, a in row:
            if a <= 0.0:
                raw += bytes(4)
                continue
            raw += bytes(int(round(min(1.0, v / a) * 255)) for v in (r, g, b))
            raw.append(int(round(min(1.0, a) * 255)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))
    png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
           + chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))
    with open(path, 'wb') as f:
        f.write(png)


def draw_product_icons():
    folder = os.path.join(HERE, '..', 'packaging', 'icons')
    os.makedirs(folder, exist_ok=True)
    for n in ICON_SIZES:
        write_png(os.path.join(folder, 'mivora-%d.png' % n), draw_product_icon(n))


# ---------------------------------------------------------- quantisation --

def _median_cut(colours, count):
    """Split (colour, weight) buckets along their widest channel."""
    buckets = [colours]
    while len(buckets) < count:
        best, spread = None, -1
        for k, b in enumerate(buckets):
            if len(b) < 2:
                continue
            for ch in range(3):
                vals = [c[0][ch] for c in b]
                if max(vals) - min(vals) > spread:
                    best, spread = (k, ch), max(vals) - min(vals)
        if best is None:
            break
        k, ch = best
        b = sorted(buckets.pop(k), key=lambda c: c[0][ch])
        total, acc, cut = sum(c[1] for c in b), 0, 1
        for idx, c in enumerate(b):
            acc += c[1]
            if acc * 2 >= total:
                cut = min(max(idx + 1, 1), len(b) - 1)
                break
        buckets += [b[:cut], b[cut:]]
    centres = []
    for b in buckets:
        wsum = float(sum(c[1] for c in b))
        centres.append(tuple(sum(c[0][ch] * c[1] for c in b) / wsum
                             for ch in range(3)))
    return centres


def _nearest(c, centres):
    best, bd = 0, 1e9
    for k, p in enumerate(centres):
        d = (c[0] - p[0]) ** 2 + (c[1] - p[1]) ** 2 + (c[2] - p[2]) ** 2
        if d < bd:
            best, bd = k, d
    return best


def save_indexed(name, var, pixels, ncolours):
    """Write an opaque/None image as an XPM with exactly `ncolours` entries.

    Pixels under half coverage become "None"; the rest are un-premultiplied,
    quantised (median cut refined by a few k-means rounds) to ncolours - 1
    colours; only a picture with fewer distinct colours than that gets the
    table padded with unused greys.
    """
    h, w = len(pixels), len(pixels[0])
    opaque = {}
    grid = []
    for row in pixels:
        out = []
        for r, g, b, a in row:
            if a < 0.5:
                out.append(None)
                continue
            c = tuple(int(round(min(1.0, v / a) * 255)) for v in (r, g, b))
            opaque[c] = opaque.get(c, 0) + 1
            out.append(c)
        grid.append(out)

    want = ncolours - 1
    items = sorted(opaque.items())
    if len(items) <= want:
        centres = [c for c, _ in items]
    else:
        centres = _median_cut(items, want)
        for _ in range(4):
            sums = [[0.0, 0.0, 0.0, 0.0] for _ in centres]
            for c, n in items:
                s = sums[_nearest(c, centres)]
                s[0] += c[0] * n
                s[1] += c[1] * n
                s[2] += c[2] * n
                s[3] += n
            centres = [(s[0] / s[3], s[1] / s[3], s[2] / s[3]) if s[3] else p
                       for s, p in zip(sums, centres)]
    centres = [tuple(int(round(v)) for v in p) for p in centres]
    # Map every colour, then keep only distinct palette entries that are used.
    lut = {c: centres[_nearest(c, centres)] for c, _ in items}
    used = set(lut.values())
    # k-means can leave entries empty or merge them; give each free slot to
    # the colour that is currently represented worst, so all slots work.
    def err(c, n):
        p = lut[c]
        return n * sum((a - b) ** 2 for a, b in zip(c, p))
    while len(used) < want and len(used) < len(items):
        worst = max((c for c, _ in items if c not in used),
                    key=lambda c: err(c, opaque[c]))
        used.add(worst)
        for c, _ in items:
            p = lut[c]
            if (sum((a - b) ** 2 for a, b in zip(c, worst))
                    < sum((a - b) ** 2 for a, b in zip(c, p))):
                lut[c] = worst
        used = set(lut.values())
    used = sorted(used)
    pad = 0
    while len(used) < want:   # fill up with greys the picture does not use
        grey = (pad * 7 % 256,) * 3
        if grey not in used:
            used.append(grey)
        pad += 1

    keys = [a + b for a in KEYCHARS for b in KEYCHARS][:ncolours]
    index = {c: keys[k + 1] for k, c in enumerate(used)}
    palette = [(keys[0], 'None')] + [(index[c], '#%02X%02X%02X' % c)
                                     for c in used]
    rows = [[keys[0] if c is None else index[lut[c]] for c in row]
            for row in grid]
    assert len(palette) == ncolours
    write_xpm(name, var, w, h, rows, palette, 2)


def main():
    draw_build()
    draw_build_cancel()
    draw_exit()
    draw_folder()
    draw_app_icon()
    draw_product_icons()


if __name__ == '__main__':
    main()
