#!/usr/bin/python3
"""Draws the toolkit's default theme: 48 small PNG images, plain flat artwork.

The pixel sizes are fixed (layouts depend on them); the artwork is ours and may change.
Run with Debian's python3-pil:  /usr/bin/python3 make_theme.py [output folder]
The PNG files it writes are committed beside it (gui/), so a build needs no Python.
"""
import os
import sys

from PIL import Image, ImageDraw

SS = 4  # supersampling factor: shapes are drawn 4x larger and scaled down for smooth edges

ACCENT = (46, 125, 214)
ACCENT_DARK = (30, 92, 170)
BORDER = (160, 168, 178)
BORDER_DARK = (120, 128, 140)
FACE = (246, 247, 249)
FACE_HOVER = (232, 241, 252)
FACE_PRESSED = (208, 224, 244)
DISABLED_FACE = (236, 236, 236)
DISABLED_BORDER = (196, 196, 196)
WHITE = (255, 255, 255)


def canvas(w, h):
    return Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))


def finish(img, w, h):
    return img.resize((w, h), Image.LANCZOS)


def rrect(draw, box, radius, fill=None, outline=None, width=1):
    x0, y0, x1, y1 = box
    draw.rounded_rectangle((x0 * SS, y0 * SS, x1 * SS - 1, y1 * SS - 1), radius=radius * SS,
                           fill=fill, outline=outline, width=width * SS)


def vgradient(w, h, top, bottom):
    """A vertical gradient strip, full size (not supersampled)."""
    img = Image.new("RGBA", (w, h))
    for y in range(h):
        t = y / max(h - 1, 1)
        c = tuple(round(top[i] + (bottom[i] - top[i]) * t) for i in range(3)) + (255,)
        for x in range(w):
            img.putpixel((x, y), c)
    return img


def framed_button(w, h, face_top, face_bottom, border, radius=3):
    """A rounded button face with a one-pixel border; the border stays within 3 px of the
    edge so nine-patch borders of 3 keep the corners whole."""
    mask = canvas(w, h)
    rrect(ImageDraw.Draw(mask), (0, 0, w, h), radius, fill=(255, 255, 255, 255))
    mask = finish(mask, w, h).getchannel("A")
    face = vgradient(w, h, face_top, face_bottom)
    out = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    out.paste(face, (0, 0), mask)
    ring = canvas(w, h)
    rrect(ImageDraw.Draw(ring), (0, 0, w, h), radius, outline=border + (255,), width=1)
    return Image.alpha_composite(out, finish(ring, w, h))


def button_states():
    # 4-word buttons (60 x 20) and the small stretchable buttons (15 x 22).
    looks = {
        "normal": (WHITE, FACE, BORDER),
        "hover": (WHITE, FACE_HOVER, ACCENT),
        "pushed": (FACE_PRESSED, FACE_HOVER, ACCENT_DARK),
        "pressdown": (FACE_PRESSED, FACE_HOVER, ACCENT_DARK),
        "focus": (WHITE, FACE, ACCENT),
        "disable": (DISABLED_FACE, DISABLED_FACE, DISABLED_BORDER),
    }
    out = {}
    for state in ("hover", "normal", "pushed"):
        top, bottom, border = looks[state]
        out["btn_4word_%s" % state] = framed_button(60, 20, top, bottom, border)
    for state in ("disable", "focus", "hover", "normal", "pressdown"):
        top, bottom, border = looks[state]
        out["button_%s" % state] = framed_button(15, 22, top, bottom, border)
    return out


def edit_states():
    looks = {
        "normal": (WHITE, BORDER),
        "hover": (WHITE, ACCENT),
        "pressdown": (WHITE, ACCENT_DARK),
        "focus": (WHITE, ACCENT),
        "disable": (DISABLED_FACE, DISABLED_BORDER),
    }
    out = {}
    for state, (face, border) in looks.items():
        img = canvas(22, 22)
        d = ImageDraw.Draw(img)
        rrect(d, (0, 0, 22, 22), 2, fill=border + (255,))
        rrect(d, (1, 1, 21, 21), 1, fill=face + (255,))
        if state == "focus":
            rrect(d, (1, 1, 21, 21), 1, outline=ACCENT + (110,), width=1)
        out["edit_%s" % state] = finish(img, 22, 22)
    return out


def checkbox(size, selected, face, border, mark):
    img = canvas(size, size)
    d = ImageDraw.Draw(img)
    rrect(d, (0, 0, size, size), 2, fill=border + (255,))
    rrect(d, (1, 1, size - 1, size - 1), 1, fill=face + (255,))
    if selected:
        s = SS
        pts = [(size * 0.22 * s, size * 0.52 * s), (size * 0.42 * s, size * 0.72 * s),
               (size * 0.78 * s, size * 0.3 * s)]
        d.line(pts, fill=mark + (255,), width=int(size * 0.14 * s), joint="curve")
    return finish(img, size, size)


def checkbox_states():
    out = {}
    looks = {
        "disable": (15, DISABLED_FACE, DISABLED_BORDER, (160, 160, 160)),
        "hover": (16, FACE_HOVER, ACCENT, ACCENT),
        "normal": (16, WHITE, BORDER, ACCENT),
        "pressdown": (16, FACE_PRESSED, ACCENT_DARK, ACCENT_DARK),
    }
    for state, (size, face, border, mark) in looks.items():
        out["checkbox_default_%s" % state] = checkbox(size, False, face, border, mark)
        out["checkbox_selected_%s" % state] = checkbox(size, True, face, border, mark)
    out["checkbox_normal"] = checkbox(14, False, WHITE, BORDER, ACCENT)
    out["checkbox_selected"] = checkbox(14, True, WHITE, BORDER, ACCENT)
    return out


def caption_glyph(kind, w, h, colour, back):
    """Caption buttons: a flat background (transparent in the normal state) and a glyph."""
    img = canvas(w, h)
    d = ImageDraw.Draw(img)
    if back is not None:
        d.rectangle((0, 0, w * SS - 1, h * SS - 1), fill=back)
    cx, cy = w * SS / 2, h * SS / 2
    g = 4.5 * SS
    lw = max(1, int(1.3 * SS))
    c = colour + (255,)
    if kind == "close":
        d.line((cx - g, cy - g, cx + g, cy + g), fill=c, width=lw)
        d.line((cx - g, cy + g, cx + g, cy - g), fill=c, width=lw)
    elif kind == "min":
        d.line((cx - g, cy + g * 0.6, cx + g, cy + g * 0.6), fill=c, width=lw)
    elif kind == "max":
        d.rectangle((cx - g, cy - g, cx + g, cy + g), outline=c, width=lw)
    elif kind == "restore":
        o = 2 * SS
        d.rectangle((cx - g + o, cy - g, cx + g, cy + g - o), outline=c, width=lw)
        d.rectangle((cx - g, cy - g + o, cx + g - o, cy + g), fill=back or (0, 0, 0, 0),
                    outline=c, width=lw)
    return finish(img, w, h)


def caption_buttons():
    out = {}
    for state, colour, back in (("normal", (90, 96, 106), None),
                                ("hover", (40, 44, 52), (0, 0, 0, 28)),
                                ("down", (20, 22, 26), (0, 0, 0, 56))):
        for kind in ("max", "min", "restore"):
            out["%s_%s" % (kind, state)] = caption_glyph(kind, 28, 22, colour, back)
    for state, colour, back in (("normal", (90, 96, 106), None),
                                ("hover", WHITE, (224, 67, 54, 255)),
                                ("down", WHITE, (176, 40, 30, 255))):
        out["close_%s" % state] = caption_glyph("close", 44, 22, colour, back)
    return out


def shadow():
    """60 x 60 drop shadow for a nine-patch with borders 12: alpha rises from the outer edge
    inwards over the first 6 pixels and stays flat inside."""
    w = h = 60
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    for y in range(h):
        for x in range(w):
            dist = min(x, y, w - 1 - x, h - 1 - y)
            alpha = round(70 * (min(dist, 6) / 6) ** 2)
            img.putpixel((x, y), (0, 0, 0, alpha))
    return img


def mask(w, h, radius):
    """Masks: white where content shows, transparent outside rounded corners."""
    img = canvas(w, h)
    rrect(ImageDraw.Draw(img), (0, 0, w, h), radius, fill=(255, 255, 255, 255))
    return finish(img, w, h)


def slider(state):
    face = {"normal": (192, 198, 206), "hover": (150, 160, 174), "pressdown": (110, 122, 140)}[state]
    img = canvas(12, 21)
    rrect(ImageDraw.Draw(img), (2, 1, 10, 20), 4, fill=face + (255,))
    return finish(img, 12, 21)


def scroll_bk():
    img = canvas(12, 12)
    rrect(ImageDraw.Draw(img), (2, 0, 10, 12), 4, fill=(232, 234, 238, 255))
    return finish(img, 12, 12)


def head():
    img = canvas(40, 40)
    d = ImageDraw.Draw(img)
    d.ellipse((0, 0, 40 * SS - 1, 40 * SS - 1), fill=(206, 214, 224, 255))
    d.ellipse((13 * SS, 7 * SS, 27 * SS, 21 * SS), fill=WHITE + (255,))
    d.ellipse((6 * SS, 23 * SS, 34 * SS, 47 * SS), fill=WHITE + (255,))
    circle = canvas(40, 40)
    ImageDraw.Draw(circle).ellipse((0, 0, 40 * SS - 1, 40 * SS - 1), fill=(255, 255, 255, 255))
    out = Image.new("RGBA", img.size, (0, 0, 0, 0))
    out.paste(img, (0, 0), circle.getchannel("A"))
    return finish(out, 40, 40)


def icon_background(state):
    a = {"hover": 36, "pressdown": 72}[state]
    img = canvas(20, 20)
    rrect(ImageDraw.Draw(img), (0, 0, 20, 20), 3, fill=(0, 0, 0, a))
    return finish(img, 20, 20)


def icon_notice():
    img = canvas(16, 16)
    d = ImageDraw.Draw(img)
    d.ellipse((0, 0, 16 * SS - 1, 16 * SS - 1), fill=(240, 160, 32, 255))
    d.rectangle((7 * SS, 3 * SS, 9 * SS, 10 * SS), fill=WHITE + (255,))
    d.rectangle((7 * SS, 11 * SS, 9 * SS, 13 * SS), fill=WHITE + (255,))
    return finish(img, 16, 16)


def app_icon():
    img = canvas(16, 16)
    d = ImageDraw.Draw(img)
    rrect(d, (0, 0, 16, 16), 4, fill=ACCENT + (255,))
    d.ellipse((4 * SS, 4 * SS, 12 * SS, 12 * SS), outline=WHITE + (255,), width=2 * SS)
    return finish(img, 16, 16)


def build():
    images = {}
    images.update(button_states())
    images.update(edit_states())
    images.update(checkbox_states())
    images.update(caption_buttons())
    images["head"] = head()
    for s in ("hover", "pressdown"):
        images["icon_background_%s" % s] = icon_background(s)
    images["icon_notice"] = icon_notice()
    images["mask_dialog"] = mask(225, 225, 6)
    images["mask_mainframe"] = mask(210, 510, 6)
    images["mask_popup"] = mask(150, 150, 4)
    images["shadow"] = shadow()
    images["icon"] = app_icon()
    for s in ("hover", "pressdown", "normal"):
        images["slider_%s" % s] = slider(s)
    images["scroll_bk"] = scroll_bk()
    return images


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "gui")
    os.makedirs(out_dir, exist_ok=True)
    for name, img in sorted(build().items()):
        # optimize + no metadata keeps the files small and the output reproducible
        img.save(os.path.join(out_dir, name + ".png"), optimize=True)
    print("wrote %d images to %s" % (len(build()), out_dir))


if __name__ == "__main__":
    main()
