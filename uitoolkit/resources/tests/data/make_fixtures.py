#!/usr/bin/python3
"""Writes the image fixtures of the resources tests (run with Debian's python3-pil; the
output is committed beside this script).

three_frames.gif: 6 x 4 pixels, frames red, green, blue shown for 100, 200 and 300 ms.
"""
from PIL import Image

frames = [Image.new("RGB", (6, 4), c) for c in ((255, 0, 0), (0, 255, 0), (0, 0, 255))]
frames[0].save("three_frames.gif", save_all=True, append_images=frames[1:],
               duration=[100, 200, 300], loop=0, disposal=1)
