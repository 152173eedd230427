#!/usr/bin/env python3
"""The plain numpy peer of chain_bench: the same wave file, read whole, an
order-8 real STFT of both channels (np.fft.rfft over all windows at once),
magnitudes, bin 0 zeroed, the peak of every window.

    numpy_stft.py FILE [RUNS]

Prints "peaks: <sum of the peak bins>" and, for the best of RUNS runs (wall
time, reading included), "numpy: <N>x real time".
"""
import sys
import time
import wave

import numpy as np

N = 256


def run(path):
    with wave.open(path, "rb") as f:
        rate, channels, frames = f.getframerate(), f.getnchannels(), f.getnframes()
        data = np.frombuffer(f.readframes(frames), dtype="<i2").reshape(-1, channels)
    windows = data.shape[0] // N
    peaks = []
    for c in range(channels):
        x = data[: windows * N, c].astype(np.float64).reshape(windows, N)
        m = np.abs(np.fft.rfft(x, axis=1))[:, : N // 2]
        m[:, 0] = 0.0
        peaks.append(np.argmax(m, axis=1))
    return rate, frames, peaks


def main():
    path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    best = float("inf")
    for _ in range(max(1, runs)):
        start = time.perf_counter()
        rate, frames, peaks = run(path)
        best = min(best, time.perf_counter() - start)
    print("peaks: %d" % sum(int(p.sum()) for p in peaks))
    print("numpy: %.0fx real time" % (frames / rate / best))


if __name__ == "__main__":
    main()
