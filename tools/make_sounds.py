#!/usr/bin/env python3
"""Synthesises the background sounds the program ships: short tunes a message
can carry as its background sound. The program copies the folder into the
user's music folder ("Sounds") at its first start.

    tools/make_sounds.py

Writes data/Sounds/*.wav (committed; run again after changing a tune). The
tunes are our own: notes added up from sine waves with a soft attack and a
decay, so that the same script always writes the same bytes.
"""
import math
import os
import struct
import wave

OUT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data", "Sounds")
RATE = 22050

# Equal temperament from A4 = 440 Hz.
NOTES = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}


def frequency(name):
    """'C5', 'F#4', 'Bb3' -> Hz."""
    letter, rest = name[0], name[1:]
    shift = 0
    if rest.startswith("#"):
        shift, rest = 1, rest[1:]
    elif rest.startswith("b"):
        shift, rest = -1, rest[1:]
    semitones = NOTES[letter] + shift + (int(rest) - 4) * 12
    return 440.0 * 2 ** (semitones / 12)


def render(notes, length, harmonics=((1, 1.0), (2, 0.35), (3, 0.12)), decay=3.0):
    """notes: (start seconds, note name, duration seconds, loudness 0-1)."""
    samples = [0.0] * int(length * RATE)
    for start, name, duration, loud in notes:
        f = frequency(name)
        first = int(start * RATE)
        count = min(int(duration * RATE), len(samples) - first)
        for i in range(count):
            t = i / RATE
            envelope = min(1.0, t / 0.01) * math.exp(-decay * t / duration)
            value = sum(a * math.sin(2 * math.pi * f * h * t) for h, a in harmonics)
            samples[first + i] += loud * envelope * value
    peak = max(1e-9, max(abs(s) for s in samples))
    return [s / peak * 0.8 for s in samples]


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(round(s * 32767))) for s in samples))


TUNES = {
    # A door chime: two falling notes.
    "Carillon.wav": (render([(0.0, "E5", 1.2, 1.0), (0.45, "C5", 1.4, 0.9)], 1.9,
                            harmonics=((1, 1.0), (2.76, 0.25), (5.4, 0.08)), decay=4.0)),
    # A short fanfare: a rising major arpeggio and its octave.
    "Fanfare.wav": (render([(0.0, "G4", 0.25, 0.8), (0.2, "C5", 0.25, 0.8), (0.4, "E5", 0.25, 0.9),
                            (0.6, "G5", 0.9, 1.0), (0.6, "C5", 0.9, 0.6)], 1.6,
                           harmonics=((1, 1.0), (2, 0.5), (3, 0.3), (4, 0.15)), decay=2.0)),
    # Harp strings: a gentle broken chord.
    "Harpe.wav": (render([(0.12 * i, n, 1.5, 0.7) for i, n in enumerate(["C4", "E4", "G4", "C5", "E5", "G5"])], 2.3,
                         harmonics=((1, 1.0), (2, 0.2), (3, 0.05)), decay=3.5)),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, samples in TUNES.items():
        write_wav(os.path.join(OUT, name), samples)


if __name__ == "__main__":
    main()
