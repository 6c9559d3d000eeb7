#!/usr/bin/env python3
"""Synthesises our camera-shutter sound: two short mechanical clicks (shutter open and close),
each a burst of filtered noise over a decaying low thump. Deterministic: the same file every run.

Usage: scripts/make-shutter-sound.py [output.wav]   (default assets/sounds/camera_shutter.wav)
"""
import math
import os
import random
import struct
import sys
import wave

RATE = 22050
LENGTH_S = 0.16


def click(t, start, noise, thump_hz, decay):
    """One click beginning at `start` seconds; 0 before it."""
    if t < start:
        return 0.0
    dt = t - start
    env = math.exp(-dt / decay)
    return env * (0.7 * noise + 0.5 * math.sin(2 * math.pi * thump_hz * dt))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets", "sounds", "camera_shutter.wav")
    rng = random.Random(20240518)
    frames = bytearray()
    low = 0.0
    count = int(RATE * LENGTH_S)
    for i in range(count):
        t = i / RATE
        raw = rng.uniform(-1.0, 1.0)
        # A one-pole low-pass takes the hiss off the noise so it sounds like a click, not static.
        low += 0.35 * (raw - low)
        sample = click(t, 0.0, low, 180.0, 0.012) + 0.8 * click(t, 0.075, low, 140.0, 0.018)
        fade = min(1.0, (count - i) / (RATE * 0.01))
        value = max(-1.0, min(1.0, 0.8 * sample * fade))
        frames += struct.pack("<h", int(value * 32767))
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


if __name__ == "__main__":
    main()
