"""The share card composed with Pillow, as a baseline for the C++ renderer.

usage: share_card_pillow.py PICTURE.jpg FONT ITERATIONS
Prints the median milliseconds per card.
"""
import io
import statistics
import sys
import time

import qrcode
from PIL import Image, ImageDraw, ImageFont

FOOTER = (17, 17, 17, 255)


def render(picture_bytes, font_path, payload, site):
    picture = Image.open(io.BytesIO(picture_bytes)).convert("RGBA")
    w, h = picture.size
    card_w, card_h = max(w, 800), h + 160
    card = Image.new("RGBA", (card_w, card_h), (0, 0, 0, 255))
    card.alpha_composite(picture, ((card_w - w) // 2, 0))

    start = max(h - 40, 0)
    for y in range(start, h):
        a = int((y - start) / 40 * 255)
        f = 1 - a / 255
        box = (0, y, card_w, y + 1)
        r, g, b, alpha = card.crop(box).split()
        r, g, b = (band.point(lambda v: int(v * f)) for band in (r, g, b))
        card.paste(Image.merge("RGBA", (r, g, b, alpha)), box)

    draw = ImageDraw.Draw(card)
    draw.rectangle((0, h, card_w - 1, card_h - 1), fill=FOOTER)
    draw.rectangle((card_w - 155, h + 15, card_w - 26, h + 144), fill=(255, 255, 255, 255))

    qr = qrcode.QRCode(error_correction=qrcode.constants.ERROR_CORRECT_M, box_size=8, border=0)
    qr.add_data(payload.encode())
    qr.make(fit=True)
    code = qr.make_image(fill_color="black", back_color="white").get_image().convert("RGBA")
    card.paste(code.resize((120, 120), Image.NEAREST), (card_w - 150, h + 20))

    # Pillow sizes fonts by their em; 1000 / 1448 turns the ascent-to-descent
    # span of the card's font into it.
    id_font = ImageFont.truetype(font_path, round(20 * 1000 / 1448), index=0)
    footer_font = ImageFont.truetype(font_path, round(14 * 1000 / 1448), index=0)
    draw.text((30, h + 85), "ID: " + payload, font=id_font, fill=(170, 170, 170, 255))
    draw.text((30, h + 125), "Zephra Tools @ " + site, font=footer_font, fill=(255, 255, 255, 100))

    out = io.BytesIO()
    card.save(out, format="PNG")
    return out.getvalue()


def main():
    picture_path, font_path, iterations = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(picture_path, "rb") as f:
        picture = f.read()
    render(picture, font_path, "ART1234567", "zephra.example")
    times = []
    for _ in range(iterations):
        t = time.perf_counter()
        render(picture, font_path, "ART1234567", "zephra.example")
        times.append((time.perf_counter() - t) * 1000)
    print(f"{statistics.median(times):.3f}")


if __name__ == "__main__":
    main()
