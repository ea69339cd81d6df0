#!/usr/bin/python3
"""Draws Contorix's editor images and writes them under assets/.

Writes:
  assets/images/texture.png   1280 x 800 RGB   seamless page surface (the editor tiles it at 15 %)
  assets/images/splash.png    1280 x 800 RGB   dark branded backdrop
  assets/images/emblem.png     900 x 900 RGBA  logo mark on a transparent background
  assets/images/icon.png        24 x 24  RGBA  small pixel-hinted version of the mark
  assets/knobs/uniPolar2.png  25500 x 100 RGBA 255 frames of 100 x 100, value 0 -> 1 left to right
  assets/knobs/biPolar2.png   25500 x 100 RGBA the same, arc grows from the top centre

Rerun from the repository root after changing anything here:

    /usr/bin/python3 tools/assets/make_assets.py
    /usr/bin/python3 tools/assets/make_assets.py --preview /tmp/contorix-asset-preview

Needs python3-cairo and python3-numpy (apt-get install -y python3-cairo python3-numpy).
Every random source has a fixed seed, so a rerun on the same machine gives identical files.
After writing, the script reads every file back and checks its size, colour type and a few
properties of the content; it exits non-zero if any check fails.
"""

import argparse
import math
import os
import struct
import sys
import zlib

import cairo
import numpy as np

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
IMAGES = os.path.join(REPO, "assets", "images")
KNOBS = os.path.join(REPO, "assets", "knobs")

# Page colours of the nine colour schemes (ARGB) and their accents, used for the previews.
SCHEME_BACKGROUNDS = [0xFF5A788C, 0xFF643030, 0xFF1E1E1E, 0xFF1E1E1E, 0xFF1E1E1E,
                      0xFF304664, 0xFF340815, 0xFF141E32, 0xFFA0A096]
SCHEME_ACCENTS = [0xFFE6A064, 0xFFB49646, 0xFF9696A0, 0xFFB4A858, 0xFF55AAB9]

# Shared palette.
AMBER = (0.957, 0.667, 0.376)        # value arc, emblem curve
AMBER_LIGHT = (1.0, 0.82, 0.58)
POINTER = (0.95, 0.94, 0.91)
CHARCOAL_TOP = (0.36, 0.37, 0.39)
CHARCOAL_BOTTOM = (0.11, 0.115, 0.125)

KNOB_FRAMES = 255
KNOB_SIZE = 100
KNOB_SWEEP_DEG = 280.0               # gap of 80 degrees centred on the bottom


# --------------------------------------------------------------------------------------------
# PNG in and out

def _png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def _filter_rows(img):
    """Returns the five PNG filter variants of every row (uint8, shape 5 x H x rowbytes)."""
    h, w, c = img.shape
    x = img.reshape(h, w * c).astype(np.int16)
    a = np.zeros_like(x)
    a[:, c:] = x[:, :-c]                      # left
    b = np.zeros_like(x)
    b[1:, :] = x[:-1, :]                      # up
    cc = np.zeros_like(x)
    cc[1:, c:] = x[:-1, :-c]                  # up-left
    p = a + b - cc
    pa, pb, pc = np.abs(p - a), np.abs(p - b), np.abs(p - cc)
    paeth = np.where((pa <= pb) & (pa <= pc), a, np.where(pb <= pc, b, cc))
    out = [x, x - a, x - b, x - ((a + b) // 2), x - paeth]
    return np.stack([(v & 0xFF).astype(np.uint8) for v in out])


def write_png(path, img):
    """Writes an H x W x 3 (RGB) or H x W x 4 (RGBA) uint8 array as an 8-bit PNG.

    Tries one filter for all rows and a per-row choice, keeps whichever compresses smallest."""
    img = np.ascontiguousarray(img, dtype=np.uint8)
    h, w, c = img.shape
    colour_type = {3: 2, 4: 6}[c]
    variants = _filter_rows(img)
    signed = variants.astype(np.int8).astype(np.int16)
    per_row = np.abs(signed).sum(axis=2).argmin(axis=0)
    choices = [np.full(h, f) for f in range(5)] + [per_row]
    best = None
    for choice in choices:
        rows = variants[choice, np.arange(h)]
        raw = np.concatenate([choice.astype(np.uint8)[:, None], rows], axis=1).tobytes()
        data = zlib.compress(raw, 9)
        if best is None or len(data) < len(best):
            best = data
    ihdr = struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", ihdr)
                + _png_chunk(b"IDAT", best) + _png_chunk(b"IEND", b""))


def read_png_header(path):
    with open(path, "rb") as f:
        head = f.read(33)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise ValueError(path + " is not a PNG")
    w, h, depth, colour_type = struct.unpack(">IIBB", head[16:26])
    return w, h, depth, colour_type


def read_png_rgba(path):
    """Decodes a PNG through cairo; returns straight-alpha RGBA floats in 0..1."""
    surf = cairo.ImageSurface.create_from_png(path)
    return surface_to_rgba(surf)


# --------------------------------------------------------------------------------------------
# cairo <-> numpy

def surface_to_premul(surf):
    """ARGB32 surface -> H x W x 4 premultiplied float RGBA in 0..1."""
    surf.flush()
    h, w, stride = surf.get_height(), surf.get_width(), surf.get_stride()
    buf = np.frombuffer(surf.get_data(), dtype=np.uint8).reshape(h, stride)[:, :w * 4]
    bgra = buf.reshape(h, w, 4).astype(np.float64) / 255.0
    out = bgra[:, :, [2, 1, 0, 3]].copy()
    if surf.get_format() == cairo.FORMAT_RGB24:
        out[:, :, 3] = 1.0
    return out


def surface_to_rgba(surf):
    pm = surface_to_premul(surf)
    a = pm[:, :, 3:4]
    rgb = np.where(a > 0, pm[:, :, :3] / np.maximum(a, 1e-12), 0.0)
    return np.concatenate([np.clip(rgb, 0, 1), a], axis=2)


def premul_to_surface(pm):
    h, w, _ = pm.shape
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    stride = surf.get_stride()
    data = np.ndarray((h, stride), dtype=np.uint8, buffer=surf.get_data())
    bgra = np.clip(np.rint(pm[:, :, [2, 1, 0, 3]] * 255.0), 0, 255).astype(np.uint8)
    data[:, :w * 4] = bgra.reshape(h, w * 4)
    surf.mark_dirty()
    return surf


def premul_to_rgba8(pm):
    """Premultiplied float RGBA -> straight-alpha uint8 RGBA (what a PNG stores)."""
    a = pm[:, :, 3:4]
    rgb = np.where(a > 0, pm[:, :, :3] / np.maximum(a, 1e-12), 0.0)
    out = np.concatenate([rgb, a], axis=2)
    return np.clip(np.rint(out * 255.0), 0, 255).astype(np.uint8)


def rgb_to_rgb8(rgb):
    return np.clip(np.rint(rgb * 255.0), 0, 255).astype(np.uint8)


def argb_to_rgb(argb):
    return (((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0)


# --------------------------------------------------------------------------------------------
# small image helpers

def gaussian_blur(img, sigma):
    """Separable Gaussian blur with zero padding; img is H x W or H x W x C float."""
    radius = max(1, int(math.ceil(sigma * 3.5)))
    x = np.arange(-radius, radius + 1)
    k = np.exp(-0.5 * (x / sigma) ** 2)
    k /= k.sum()
    squeeze = img.ndim == 2
    a = img[:, :, None] if squeeze else img
    pad = np.pad(a, ((radius, radius), (radius, radius), (0, 0)))
    h, w = a.shape[:2]
    tmp = np.zeros((h + 2 * radius, w, a.shape[2]))
    for i, kv in enumerate(k):
        tmp += kv * pad[:, i:i + w]
    out = np.zeros((h, w, a.shape[2]))
    for i, kv in enumerate(k):
        out += kv * tmp[i:i + h]
    return out[:, :, 0] if squeeze else out


def area_matrix(n_in, n_out):
    """n_out x n_in matrix that averages the input over each output pixel's footprint."""
    m = np.zeros((n_out, n_in))
    scale = n_in / n_out
    for o in range(n_out):
        lo, hi = o * scale, (o + 1) * scale
        for i in range(int(math.floor(lo)), min(n_in, int(math.ceil(hi)))):
            m[o, i] = max(0.0, min(hi, i + 1) - max(lo, i))
    return m / m.sum(axis=1, keepdims=True)


def resize_area(pm, h_out, w_out):
    """Area-averaging downscale of a premultiplied image (what a good host-side resampler does)."""
    mh = area_matrix(pm.shape[0], h_out)
    mw = area_matrix(pm.shape[1], w_out)
    tmp = np.tensordot(mh, pm, axes=(1, 0))                    # o x w x c
    return np.tensordot(tmp, mw, axes=(1, 1)).transpose(0, 2, 1)  # o x p x c


def over(dst_rgb, src_pm, x=0, y=0):
    """Composites premultiplied src over an opaque RGB canvas at (x, y), in place."""
    h, w = src_pm.shape[:2]
    region = dst_rgb[y:y + h, x:x + w]
    region[:] = src_pm[:, :, :3] + region * (1.0 - src_pm[:, :, 3:4])


def periodic_noise(h, w, rng, shape_fn):
    """Gaussian noise filtered in the frequency domain: periodic on the h x w grid by construction."""
    fy = np.fft.fftfreq(h)[:, None]
    fx = np.fft.fftfreq(w)[None, :]
    spectrum = np.fft.fft2(rng.standard_normal((h, w))) * shape_fn(fx, fy)
    field = np.real(np.fft.ifft2(spectrum))
    field -= field.mean()
    return field / field.std()


# --------------------------------------------------------------------------------------------
# texture

TEXTURE_W, TEXTURE_H = 1280, 800


def make_texture():
    rng = np.random.default_rng(20240611)
    h, w = TEXTURE_H, TEXTURE_W

    def clouds(fx, fy):
        f = np.sqrt(fx ** 2 + fy ** 2)
        return np.where(f == 0, 0.0, (f + 1.0 / 900) ** -1.5 * np.exp(-(f * 70) ** 2))

    def brushing(fx, fy):
        # long horizontal strokes: almost no horizontal variation, soft vertical detail
        return np.exp(-(fx * 260) ** 2) * np.exp(-(fy * 7) ** 2) * (1 - np.exp(-(fy * 200) ** 2))

    def fibres(fx, fy):
        # a faint finer layer of short strokes so the brushing is not too regular
        return np.exp(-(fx * 70) ** 2) * np.exp(-(fy * 3.2) ** 2) * (1 - np.exp(-(fy * 60) ** 2))

    c = periodic_noise(h, w, rng, clouds)
    b = periodic_noise(h, w, rng, brushing)
    f = periodic_noise(h, w, rng, fibres)
    lum = 0.5 + (12.5 * c + 6.5 * b + 2.6 * f) / 255.0
    lum = np.clip(lum, 0.0, 1.0)
    return np.repeat(lum[:, :, None], 3, axis=2)


# --------------------------------------------------------------------------------------------
# knobs

def _knob_angle(value):
    """cairo angle (radians, clockwise from 3 o'clock) for a value 0..1."""
    start = math.radians(90.0 + (360.0 - KNOB_SWEEP_DEG) / 2.0)
    return start + math.radians(KNOB_SWEEP_DEG) * value


class KnobPainter:
    S = KNOB_SIZE
    C = KNOB_SIZE / 2.0
    ARC_R = 40.5          # centre line of track and value arc
    TRACK_W = 8.5
    ARC_W = 5.6
    BODY_R = 30.0
    FACE_R = 26.5

    def __init__(self):
        self.base = self._paint_base()

    def _paint_base(self):
        s, c = self.S, self.C
        # drop shadow: blurred disc, slightly below the body
        surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, s, s)
        cr = cairo.Context(surf)
        cr.arc(c, c + 2.6, self.BODY_R + 0.5, 0, 2 * math.pi)
        cr.set_source_rgba(0, 0, 0, 1)
        cr.fill()
        shadow_a = gaussian_blur(surface_to_premul(surf)[:, :, 3], 2.6) * 0.55
        shadow = np.zeros((s, s, 4))
        shadow[:, :, 3] = shadow_a
        surf = premul_to_surface(shadow)
        cr = cairo.Context(surf)
        # body rim: lit from above
        g = cairo.LinearGradient(0, c - self.BODY_R, 0, c + self.BODY_R)
        g.add_color_stop_rgb(0.0, *CHARCOAL_TOP)
        g.add_color_stop_rgb(0.55, 0.2, 0.205, 0.22)
        g.add_color_stop_rgb(1.0, *CHARCOAL_BOTTOM)
        cr.arc(c, c, self.BODY_R, 0, 2 * math.pi)
        cr.set_source(g)
        cr.fill_preserve()
        cr.set_line_width(1.0)
        cr.set_source_rgba(0, 0, 0, 0.55)
        cr.stroke()
        # face: a slightly dished top, darker at the top edge, catching light lower down
        g = cairo.LinearGradient(0, c - self.FACE_R, 0, c + self.FACE_R)
        g.add_color_stop_rgb(0.0, 0.165, 0.17, 0.18)
        g.add_color_stop_rgb(1.0, 0.255, 0.262, 0.28)
        cr.arc(c, c, self.FACE_R, 0, 2 * math.pi)
        cr.set_source(g)
        cr.fill()
        # soft sheen on the upper face
        g = cairo.RadialGradient(c, c - 14, 0, c, c - 14, 22)
        g.add_color_stop_rgba(0.0, 1, 1, 1, 0.07)
        g.add_color_stop_rgba(1.0, 1, 1, 1, 0.0)
        cr.arc(c, c, self.FACE_R, 0, 2 * math.pi)
        cr.set_source(g)
        cr.fill()
        return surface_to_premul(surf)

    def frame(self, value, bipolar):
        s, c = self.S, self.C
        surf = premul_to_surface(self.base)
        cr = cairo.Context(surf)
        a0, a1 = _knob_angle(0.0), _knob_angle(1.0)
        # track: a dark groove with a lighter floor, visible on light and on dark pages
        cr.set_line_cap(cairo.LINE_CAP_ROUND)
        cr.arc(c, c, self.ARC_R, a0, a1)
        cr.set_line_width(self.TRACK_W)
        cr.set_source_rgba(0, 0, 0, 0.38)
        cr.stroke()
        cr.arc(c, c, self.ARC_R, a0, a1)
        cr.set_line_width(self.ARC_W)
        cr.set_source_rgba(1, 1, 1, 0.17)
        cr.stroke()
        if bipolar:
            # centre mark at the top, reaching just past the outer edge of the track so it
            # still shows when the value arc covers the top
            top = _knob_angle(0.5)
            cr.set_line_cap(cairo.LINE_CAP_BUTT)
            cr.set_line_width(1.8)
            cr.move_to(c + (self.ARC_R - 2.0) * math.cos(top), c + (self.ARC_R - 2.0) * math.sin(top))
            cr.line_to(c + (self.ARC_R + 6.5) * math.cos(top), c + (self.ARC_R + 6.5) * math.sin(top))
            cr.set_source_rgba(1, 1, 1, 0.5)
            cr.stroke()
        # value arc
        v_from = 0.5 if bipolar else 0.0
        lo, hi = sorted((v_from, value))
        if hi - lo > 1e-9:
            cr.set_line_cap(cairo.LINE_CAP_ROUND)
            cr.set_line_width(self.ARC_W)
            cr.arc(c, c, self.ARC_R, _knob_angle(lo), _knob_angle(hi))
            cr.set_source_rgb(*AMBER)
            cr.stroke()
        # pointer
        ang = _knob_angle(value)
        ux, uy = math.cos(ang), math.sin(ang)
        cr.set_line_cap(cairo.LINE_CAP_ROUND)
        cr.move_to(c + 9.5 * ux, c + 9.5 * uy)
        cr.line_to(c + 23.5 * ux, c + 23.5 * uy)
        cr.set_line_width(6.4)
        cr.set_source_rgba(0, 0, 0, 0.35)      # thin dark halo keeps the line crisp when shrunk
        cr.stroke_preserve()
        cr.set_line_width(4.6)
        cr.set_source_rgb(*POINTER)
        cr.stroke()
        return surface_to_premul(surf)


def make_knob_strip(painter, bipolar):
    s = KNOB_SIZE
    strip = np.zeros((s, s * KNOB_FRAMES, 4))
    for i in range(KNOB_FRAMES):
        strip[:, i * s:(i + 1) * s] = painter.frame(i / (KNOB_FRAMES - 1), bipolar)
    return strip


# --------------------------------------------------------------------------------------------
# envelope curve shared by emblem, icon and splash

def envelope_path(cr, pts):
    """Smooth envelope through pts: attack and release bow outwards like exponential segments."""
    cr.move_to(*pts[0])
    for (x0, y0), (x1, y1) in zip(pts[:-1], pts[1:]):
        if abs(y1 - y0) < 1e-6:
            cr.line_to(x1, y1)
        elif y1 < y0:      # rising (screen y up): fast start, slowing near the top
            cr.curve_to(x0 + (x1 - x0) * 0.15, y0 - (y0 - y1) * 0.6, x0 + (x1 - x0) * 0.55, y1, x1, y1)
        else:              # falling: drops quickly, then settles
            cr.curve_to(x0 + (x1 - x0) * 0.12, y0 + (y1 - y0) * 0.75, x0 + (x1 - x0) * 0.4, y1, x1, y1)


# --------------------------------------------------------------------------------------------
# emblem and icon

def make_emblem():
    n = 900
    c = n / 2.0
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, n, n)
    cr = cairo.Context(surf)
    r_out = 430.0
    # disc
    g = cairo.LinearGradient(0, c - r_out, 0, c + r_out)
    g.add_color_stop_rgb(0.0, 0.2, 0.205, 0.225)
    g.add_color_stop_rgb(1.0, 0.075, 0.078, 0.088)
    cr.arc(c, c, r_out, 0, 2 * math.pi)
    cr.set_source(g)
    cr.fill()
    # ring
    g = cairo.LinearGradient(0, c - r_out, 0, c + r_out)
    g.add_color_stop_rgb(0.0, *AMBER_LIGHT)
    g.add_color_stop_rgb(1.0, 0.78, 0.45, 0.2)
    cr.arc(c, c, r_out - 26, 0, 2 * math.pi)
    cr.set_line_width(16)
    cr.set_source(g)
    cr.stroke()
    # inner edge light
    cr.arc(c, c, r_out - 1.5, 0, 2 * math.pi)
    cr.set_line_width(3)
    cr.set_source_rgba(1, 1, 1, 0.08)
    cr.stroke()

    inner_r = r_out - 44
    base_y = c + 180
    peak_y, sustain_y = c - 160, c + 10
    pts = [(c - 270, base_y), (c - 140, peak_y), (c + 10, sustain_y), (c + 140, sustain_y), (c + 270, base_y)]
    # baseline
    cr.save()
    cr.arc(c, c, inner_r, 0, 2 * math.pi)
    cr.clip()
    cr.move_to(c - inner_r, base_y)
    cr.line_to(c + inner_r, base_y)
    cr.set_line_width(4)
    cr.set_source_rgba(1, 1, 1, 0.12)
    cr.stroke()
    # area under the curve
    envelope_path(cr, pts)
    cr.close_path()
    g = cairo.LinearGradient(0, peak_y, 0, base_y)
    g.add_color_stop_rgba(0.0, *AMBER, 0.42)
    g.add_color_stop_rgba(1.0, *AMBER, 0.04)
    cr.set_source(g)
    cr.fill()
    cr.restore()
    # the curve
    envelope_path(cr, pts)
    g = cairo.LinearGradient(c - 270, 0, c + 270, 0)
    g.add_color_stop_rgb(0.0, 0.93, 0.56, 0.26)
    g.add_color_stop_rgb(1.0, *AMBER_LIGHT)
    cr.set_source(g)
    cr.set_line_width(30)
    cr.set_line_cap(cairo.LINE_CAP_ROUND)
    cr.set_line_join(cairo.LINE_JOIN_ROUND)
    cr.stroke()
    # control points
    for (x, y) in pts[1:4]:
        cr.arc(x, y, 24, 0, 2 * math.pi)
        cr.set_source_rgb(0.1, 0.1, 0.115)
        cr.fill_preserve()
        cr.set_line_width(9)
        cr.set_source_rgb(*POINTER)
        cr.stroke()
    return surface_to_premul(surf)


def make_icon():
    n = 24
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, n, n)
    cr = cairo.Context(surf)
    c = 12.0
    cr.arc(c, c, 11.75, 0, 2 * math.pi)
    g = cairo.LinearGradient(0, 0, 0, n)
    g.add_color_stop_rgb(0.0, 0.22, 0.225, 0.245)
    g.add_color_stop_rgb(1.0, 0.08, 0.083, 0.093)
    cr.set_source(g)
    cr.fill()
    cr.arc(c, c, 10.75, 0, 2 * math.pi)
    cr.set_line_width(1.0)
    cr.set_source_rgb(*AMBER)
    cr.stroke()
    # envelope on whole pixels: baseline row 16/17, sustain rows 11/12 (2 px lines on integer y)
    cr.set_line_width(2.0)
    cr.set_line_cap(cairo.LINE_CAP_BUTT)
    cr.set_line_join(cairo.LINE_JOIN_ROUND)
    cr.move_to(5, 17)
    cr.line_to(9, 6)
    cr.line_to(11, 12)
    cr.line_to(15, 12)
    cr.line_to(19, 17)
    cr.set_source_rgb(*AMBER_LIGHT)
    cr.stroke()
    return surface_to_premul(surf)


# --------------------------------------------------------------------------------------------
# splash

SPLASH_W, SPLASH_H = 1280, 800


def make_splash():
    w, h = SPLASH_W, SPLASH_H
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64)
    # background: deep blue-charcoal, lighter towards an off-centre light source, vignetted
    top = np.array([0.085, 0.093, 0.115])
    bottom = np.array([0.035, 0.037, 0.046])
    t = (yy / (h - 1))[:, :, None]
    bg = top * (1 - t) + bottom * t
    d = np.sqrt(((xx - w * 0.38) / (w * 0.55)) ** 2 + ((yy - h * 0.42) / (h * 0.6)) ** 2)
    glow = np.exp(-d ** 2 * 1.6)[:, :, None]
    bg = bg + glow * np.array([0.05, 0.048, 0.05])
    vig = np.sqrt(((xx - w / 2) / (w / 2)) ** 2 + ((yy - h / 2) / (h / 2)) ** 2)
    bg *= (1 - 0.35 * np.clip(vig - 0.4, 0, 1) ** 1.5)[:, :, None]

    # faint editor grid
    surf = premul_to_surface(np.concatenate([bg, np.ones((h, w, 1))], axis=2))
    cr = cairo.Context(surf)
    cr.set_line_width(1.0)
    for x in range(40, w, 80):
        cr.move_to(x + 0.5, 0)
        cr.line_to(x + 0.5, h)
    for y in range(40, h, 80):
        cr.move_to(0, y + 0.5)
        cr.line_to(w, y + 0.5)
    cr.set_source_rgba(1, 1, 1, 0.022)
    cr.stroke()
    base = surface_to_premul(surf)

    # envelope curves: drawn on a layer, blurred for a glow, then drawn sharp on top
    curves = [
        ([(-40, 700), (230, 250), (470, 470), (760, 470), (1010, 700), (1320, 700)], (0.957, 0.667, 0.376), 5.0, 0.85),
        ([(-40, 720), (120, 430), (380, 590), (690, 590), (930, 720), (1320, 720)], (0.333, 0.667, 0.725), 3.0, 0.55),
        ([(-40, 690), (560, 320), (760, 530), (1060, 530), (1220, 690), (1320, 690)], (0.9, 0.86, 0.8), 2.0, 0.26),
        ([(-40, 740), (300, 520), (560, 640), (820, 640), (1200, 740), (1320, 740)], (0.706, 0.588, 0.275), 2.0, 0.35),
    ]
    layer = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    lc = cairo.Context(layer)
    lc.set_line_cap(cairo.LINE_CAP_ROUND)
    lc.set_line_join(cairo.LINE_JOIN_ROUND)
    for pts, col, width, alpha in curves:
        envelope_path(lc, pts)
        lc.set_source_rgba(*col, alpha)
        lc.set_line_width(width * 3)
        lc.stroke()
    glow_layer = gaussian_blur(surface_to_premul(layer), 9.0) * 0.9
    img = base.copy()
    img[:, :, :3] = img[:, :, :3] + glow_layer[:, :, :3] * (1 - img[:, :, :3])   # screen
    surf = premul_to_surface(img)
    cr = cairo.Context(surf)
    cr.set_line_cap(cairo.LINE_CAP_ROUND)
    cr.set_line_join(cairo.LINE_JOIN_ROUND)
    for pts, col, width, alpha in curves:
        # soft fill under the main curve only
        if width >= 5:
            envelope_path(cr, pts)
            cr.line_to(1320, h + 10)
            cr.line_to(-40, h + 10)
            cr.close_path()
            g = cairo.LinearGradient(0, 250, 0, h)
            g.add_color_stop_rgba(0.0, *col, 0.10)
            g.add_color_stop_rgba(1.0, *col, 0.0)
            cr.set_source(g)
            cr.fill()
        envelope_path(cr, pts)
        cr.set_source_rgba(*col, alpha)
        cr.set_line_width(width)
        cr.stroke()
    # nodes on the main curve
    for (x, y) in curves[0][0][1:5]:
        cr.arc(x, y, 7, 0, 2 * math.pi)
        cr.set_source_rgb(0.07, 0.075, 0.09)
        cr.fill_preserve()
        cr.set_line_width(2.5)
        cr.set_source_rgb(*AMBER_LIGHT)
        cr.stroke()

    # wordmark
    cr.select_font_face("Comfortaa", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
    fo = cairo.FontOptions()
    fo.set_antialias(cairo.ANTIALIAS_GRAY)
    fo.set_hint_style(cairo.HINT_STYLE_NONE)
    fo.set_hint_metrics(cairo.HINT_METRICS_OFF)
    cr.set_font_options(fo)
    cr.set_font_size(112)
    word = "Contorix"
    spacing = 10.0
    widths = [cr.text_extents(ch).x_advance for ch in word]
    total = sum(widths) + spacing * (len(word) - 1)
    x = (w - total) / 2.0
    y = 190.0
    for ch, adv in zip(word, widths):
        cr.move_to(x, y)
        cr.text_path(ch)
        x += adv + spacing
    cr.set_source_rgb(0.93, 0.915, 0.89)
    cr.fill()
    cr.set_font_size(22)
    tag = "E N V E L O P E   S H A P E R"
    ext = cr.text_extents(tag)
    cr.move_to((w - ext.x_advance) / 2.0, y + 52)
    cr.set_source_rgba(*AMBER, 0.9)
    cr.show_text(tag)

    out = surface_to_premul(surf)[:, :, :3]
    # ordered dither against banding in the dark gradient
    bayer = np.array([[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]) / 16.0 - 0.5 + 1 / 32
    dither = np.tile(bayer, (h // 4, w // 4))[:, :, None] / 255.0
    return np.clip(out + dither, 0, 1)


# --------------------------------------------------------------------------------------------
# checks

class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, ok, what):
        print(("  ok    " if ok else "  FAIL  ") + what)
        if not ok:
            self.failures.append(what)


def verify(paths):
    chk = Checks()
    expected = {
        "texture": (1280, 800, 2), "splash": (1280, 800, 2), "emblem": (900, 900, 6),
        "icon": (24, 24, 6), "uni": (25500, 100, 6), "bi": (25500, 100, 6),
    }
    print("checking the written files")
    for key, (w, h, ct) in expected.items():
        pw, ph, depth, pct = read_png_header(paths[key])
        rel = os.path.relpath(paths[key], REPO)
        chk.expect((pw, ph, depth, pct) == (w, h, 8, ct),
                   "%s is %dx%d, 8 bit, %s" % (rel, w, h, "RGB" if ct == 2 else "RGBA"))

    tex = read_png_rgba(paths["texture"])[:, :, 0]
    inner_x = np.abs(np.diff(tex, axis=1)).mean()
    wrap_x = np.abs(tex[:, 0] - tex[:, -1]).mean()
    inner_y = np.abs(np.diff(tex, axis=0)).mean()
    wrap_y = np.abs(tex[0] - tex[-1]).mean()
    chk.expect(wrap_x < inner_x * 1.5 and wrap_y < inner_y * 1.5,
               "texture wraps without a seam (edge steps %.4f/%.4f vs inside %.4f/%.4f)"
               % (wrap_x, wrap_y, inner_x, inner_y))
    chk.expect(0.45 < tex.mean() < 0.55 and tex.std() < 0.08,
               "texture is mid grey with modest contrast (mean %.3f, sd %.3f)" % (tex.mean(), tex.std()))
    chk.expect(os.path.getsize(paths["texture"]) < 1_200_000, "texture.png under 1.2 MB")

    emblem = read_png_rgba(paths["emblem"])
    chk.expect(emblem[0, 0, 3] == 0 and emblem[450, 450, 3] == 1.0, "emblem has a transparent surround")

    for key, bipolar in (("uni", False), ("bi", True)):
        strip = read_png_rgba(paths[key])
        frames = [strip[:, i * 100:(i + 1) * 100] for i in (0, 127, 254)]
        border = np.concatenate([strip[0, :, 3], strip[-1, :, 3], strip[:, ::100, 3].ravel(),
                                 strip[:, 99::100, 3].ravel()])
        chk.expect(border.max() < 2.5 / 255, "%s: nothing touches the frame edges (max edge alpha %d)"
                   % (key, round(border.max() * 255)))
        d = [np.abs(frames[a] - frames[b]).max() for a, b in ((0, 1), (1, 2), (0, 2))]
        chk.expect(min(d) > 0.5, "%s: frames 0, 127 and 254 all differ" % key)
        # amber pixels = value arc; count them per frame
        def arc_pixels(fr):
            r, g, b, a = fr[..., 0], fr[..., 1], fr[..., 2], fr[..., 3]
            return int(((a > 0.9) & (r > 0.8) & (r - b > 0.35)).sum())
        counts = [arc_pixels(f) for f in frames]
        if bipolar:
            chk.expect(counts[1] == 0 and counts[0] > 300 and counts[2] > 300
                       and abs(counts[0] - counts[2]) < counts[0] * 0.1,
                       "bi: no arc at the centre, equal arcs at both ends (%s)" % counts)
        else:
            chk.expect(counts[0] == 0 and 0 < counts[1] < counts[2],
                       "uni: no arc at minimum, arc grows to maximum (%s)" % counts)
    return chk.failures


# --------------------------------------------------------------------------------------------
# previews

def write_previews(out_dir, paths):
    os.makedirs(out_dir, exist_ok=True)
    tex = read_png_rgba(paths["texture"])[:, :, :3]
    # (a) the texture at half size, tiled 2 x 2 so both seams cross the page, at 15 % over each page
    half = resize_area(np.concatenate([tex, np.ones(tex.shape[:2] + (1,))], axis=2), 400, 640)[:, :, :3]
    tiled = np.tile(half, (2, 2, 1))[:670, :800]
    full = np.tile(tex, (1, 1, 1))[:670, :800]
    yy, xx = np.mgrid[0:670, 0:800]
    light = np.exp(-(((xx - 400) / 520.0) ** 2 + ((yy - 200) / 420.0) ** 2))[:, :, None]
    sheet = []
    for i, argb in enumerate(SCHEME_BACKGROUNDS):
        bg = np.array(argb_to_rgb(argb))
        for name, t in (("tiled", tiled), ("native", full)):
            page = bg * 0.85 + t * 0.15
            page = page + (1 - page) * 0.06 * light
            write_png(os.path.join(out_dir, "texture-%s-%d-%08X.png" % (name, i, argb)), rgb_to_rgb8(page))
            if name == "tiled":
                sheet.append(page[::2, ::2])
    grid = np.ones((3 * 335 + 4 * 10, 3 * 400 + 4 * 10, 3)) * 0.5
    for k, p in enumerate(sheet):
        r, c = divmod(k, 3)
        grid[10 + r * 345:10 + r * 345 + 335, 10 + c * 410:10 + c * 410 + 400] = p
    write_png(os.path.join(out_dir, "texture-all-schemes.png"), rgb_to_rgb8(grid))
    # seam check: the raw texture rolled by half, contrast stretched x4
    rolled = np.roll(np.roll(tex, TEXTURE_W // 2, axis=1), TEXTURE_H // 2, axis=0)
    write_png(os.path.join(out_dir, "texture-rolled-contrast.png"),
              rgb_to_rgb8(np.clip(0.5 + (rolled - 0.5) * 4, 0, 1)))

    # (b) knob frames at 41 and 60 px over several pages
    values = [0, 0.25, 0.5, 0.75, 1.0]
    strips = {k: read_png_rgba(paths[k]) for k in ("uni", "bi")}
    pms = {}
    for k, s in strips.items():
        pm = s.copy()
        pm[:, :, :3] *= pm[:, :, 3:4]
        pms[k] = pm
    pages = [0xFF1E1E1E, 0xFF5A788C, 0xFFA0A096, 0xFF643030, 0xFF340815, 0xFF141E32, 0xFF304664]
    cell = 72
    for size in (41, 60):
        h_img = len(pages) * 2 * cell
        img = np.zeros((h_img, len(values) * cell + 20, 3))
        for pi, argb in enumerate(pages):
            bg = np.array(argb_to_rgb(argb))
            for ki, k in enumerate(("uni", "bi")):
                row = pi * 2 + ki
                img[row * cell:(row + 1) * cell] = bg
                for vi, v in enumerate(values):
                    idx = int(round(v * 254))
                    frame = pms[k][:, idx * 100:(idx + 1) * 100]
                    small = resize_area(frame, size, size)
                    off = (cell - size) // 2
                    over(img, small, 10 + vi * cell + off, row * cell + off)
        write_png(os.path.join(out_dir, "knobs-%dpx.png" % size), rgb_to_rgb8(img))
        # the same sheet enlarged 3x with nearest neighbour, to inspect the pixels
        big = np.repeat(np.repeat(img[:4 * cell], 3, axis=0), 3, axis=1)
        write_png(os.path.join(out_dir, "knobs-%dpx-zoom.png" % size), rgb_to_rgb8(big))
    # full-size frames 0, 64, 127, 191, 254 over dark and light
    img = np.zeros((220, 5 * 110 + 10, 3))
    for row, (k, argb) in enumerate((("uni", 0xFF1E1E1E), ("bi", 0xFFA0A096))):
        img[row * 110:(row + 1) * 110] = argb_to_rgb(argb)
        for vi, idx in enumerate((0, 64, 127, 191, 254)):
            over(img, pms[k][:, idx * 100:(idx + 1) * 100], 10 + vi * 110, row * 110 + 5)
    write_png(os.path.join(out_dir, "knobs-100px.png"), rgb_to_rgb8(img))

    # emblem and icon over dark, mid and light
    em = read_png_rgba(paths["emblem"])
    em[:, :, :3] *= em[:, :, 3:4]
    ic = read_png_rgba(paths["icon"])
    ic[:, :, :3] *= ic[:, :, 3:4]
    img = np.zeros((320, 3 * 320, 3))
    for i, argb in enumerate((0xFF1E1E1E, 0xFF5A788C, 0xFFA0A096)):
        img[:, i * 320:(i + 1) * 320] = argb_to_rgb(argb)
        over(img, resize_area(em, 200, 200), i * 320 + 60, 10)
        over(img, ic, i * 320 + 60, 250)
        over(img, np.repeat(np.repeat(ic, 2, axis=0), 2, axis=1), i * 320 + 100, 238)
        over(img, resize_area(em, 48, 48), i * 320 + 170, 238)
    write_png(os.path.join(out_dir, "emblem-icon.png"), rgb_to_rgb8(img))
    big = np.ones((24 * 12, 24 * 12 * 2 + 12, 3)) * argb_to_rgb(0xFF5A788C)
    ic_big = np.repeat(np.repeat(ic, 12, axis=0), 12, axis=1)
    over(big, ic_big, 0, 0)
    big[:, 24 * 12 + 12:] = argb_to_rgb(0xFF1E1E1E)
    over(big, ic_big, 24 * 12 + 12, 0)
    write_png(os.path.join(out_dir, "icon-zoom.png"), rgb_to_rgb8(big))
    print("previews written to", out_dir)


# --------------------------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--preview", metavar="DIR", help="also write preview sheets to DIR")
    ap.add_argument("--check-only", action="store_true", help="only check the files already written")
    args = ap.parse_args()

    paths = {
        "texture": os.path.join(IMAGES, "texture.png"),
        "splash": os.path.join(IMAGES, "splash.png"),
        "emblem": os.path.join(IMAGES, "emblem.png"),
        "icon": os.path.join(IMAGES, "icon.png"),
        "uni": os.path.join(KNOBS, "uniPolar2.png"),
        "bi": os.path.join(KNOBS, "biPolar2.png"),
    }
    if not args.check_only:
        write_png(paths["texture"], rgb_to_rgb8(make_texture()))
        write_png(paths["splash"], rgb_to_rgb8(make_splash()))
        write_png(paths["emblem"], premul_to_rgba8(make_emblem()))
        write_png(paths["icon"], premul_to_rgba8(make_icon()))
        painter = KnobPainter()
        write_png(paths["uni"], premul_to_rgba8(make_knob_strip(painter, bipolar=False)))
        write_png(paths["bi"], premul_to_rgba8(make_knob_strip(painter, bipolar=True)))
        for p in paths.values():
            print("  %-28s %9d bytes" % (os.path.relpath(p, REPO), os.path.getsize(p)))

    failures = verify(paths)
    if args.preview:
        write_previews(args.preview, paths)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
