"""The position a Wi-Fi scan gives, computed here from first principles so a
process test can check the daemon's fix against it: the centroid weighted by
RSSI, reach, accuracy and age over the access points with known locations,
the provider's 20 m floor and the location controller's 65 m floor on a
filtered Wi-Fi fix. Standard library only.

Not rendered (the test worlds never reach them): the location hint (the first
fix has none), positions more than 2 degrees apart, the 180th meridian.
"""
import math
import struct
from dataclasses import dataclass

A = 6378137.0
E2 = 0.00669437999014132
K = 20.0 * math.sqrt(2.0)
PROVIDER_FLOOR = 20.0
FILTERED_WIFI_FLOOR = 65.0


@dataclass
class AccessPoint:
    lat: float
    lon: float
    accuracy: float
    reach: int
    rssi: int
    score: int = -1
    altitude: float = 0.0
    vertical_accuracy: float = -1.0
    age: float = 0.0


def f32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


class LocalDistance:
    """Distances on the ellipsoid's local tangent plane, with the reference
    latitude kept until a point lies more than 0.005 degrees from it."""

    def __init__(self):
        self.reference = 0.0
        self.meridian = A * (1 - E2)
        self.normal = A
        self.cos_reference = 1.0

    def horizontal(self, lat1, lon1, lat2, lon2, height):
        if self.reference == 0.0 or abs(self.reference - lat1) > 0.005:
            self.reference = (lat1 + lat2) / 2
            phi = math.radians(self.reference)
            w = 1 - E2 * math.sin(phi) ** 2
            self.meridian = A * (1 - E2) / (w * math.sqrt(w))
            self.normal = A / math.sqrt(w)
            self.cos_reference = math.cos(phi)
        d_lon = (lon2 + 360 if lon2 < 0 else lon2) - (lon1 + 360 if lon1 < 0 else lon1)
        if d_lon > 180:
            d_lon -= 360
        elif d_lon < -180:
            d_lon += 360
        north = math.radians(lat2 - lat1) * (self.meridian + height)
        east = math.radians(d_lon) * (self.normal + height) * self.cos_reference
        return math.hypot(north, east)


def weight(rssi, reach, accuracy, age):
    age = max(age, 0.0)
    if age >= 5:
        return 0.0
    accuracy_factor = math.exp(-(max(accuracy, K) - K) / 100)
    reach_factor = math.exp(-(max(reach, 300) - K) / 500)
    r = min(rssi, -50)
    e = (r + 50) / 15 if r >= -95 else -3
    g = accuracy_factor * reach_factor
    w = g + (accuracy_factor - g) * math.exp(e)
    if age >= 1:
        w *= math.exp(-(age - 1) / 5)
    return w


def centroid(aps, max_diameter=1000.0):
    """(latitude, longitude, horizontal accuracy, number of access points used);
    accuracy -1 and count 0 when the scan gives no position."""
    if not aps:
        return 0.0, 0.0, -1.0, 0
    calc = LocalDistance()
    samples = sorted(aps, key=lambda ap: (-ap.rssi, -ap.score))[:18]
    for _ in range(10):
        if len(samples) < 2:
            break
        n = len(samples)
        mean_alt = sum(s.altitude for s in samples) / n
        lats, lons = [s.lat for s in samples], [s.lon for s in samples]
        if calc.horizontal(min(lats), min(lons), max(lats), max(lons), mean_alt) <= max_diameter:
            return _weighted(calc, samples)
        mean_lat, mean_lon = sum(lats) / n, sum(lons) / n
        far = [calc.horizontal(mean_lat, mean_lon, s.lat, s.lon, mean_alt) for s in samples]
        samples.pop(far.index(max(far)))
    if len(aps) == 1:
        return aps[0].lat, aps[0].lon, max(aps[0].accuracy, 165.0), 1
    return 0.0, 0.0, -1.0, 0


def _weighted(calc, samples):
    hw = [f32(weight(s.rssi, s.reach, s.accuracy, s.age)) for s in samples]
    vw = [f32(weight(s.rssi, s.reach, s.vertical_accuracy, s.age)) if s.vertical_accuracy >= 0 else 0.0
          for s in samples]
    t, v = sum(hw), sum(vw)
    lat = sum(w * s.lat for w, s in zip(hw, samples)) / t if t > 0 else 0.0
    lon = sum(w * s.lon for w, s in zip(hw, samples)) / t if t > 0 else 0.0
    alt = sum(w * s.altitude for w, s in zip(vw, samples)) / v if v > 0 else 0.0
    d = sum(w * calc.horizontal(lat, lon, s.lat, s.lon, alt) for w, s in zip(hw, samples))
    accuracy = -1.0
    if t > 0:
        accuracy = 0.75 * (0.5 * d / t + 0.5 * sum(w * s.accuracy for w, s in zip(vw, samples)) / t)
    return lat, lon, accuracy, len(samples)


def provider_fix(aps):
    """The provider's published fix: (latitude, longitude, accuracy, confidence)."""
    lat, lon, accuracy, n = centroid(aps)
    if 0 <= accuracy < PROVIDER_FLOOR:
        accuracy = PROVIDER_FLOOR
    return lat, lon, accuracy, min(63 + 2 * n, 80)


def delivered_accuracy(provider_accuracy):
    """The accuracy a client receives when the controller's filter seeds from this fix."""
    return max(provider_accuracy, FILTERED_WIFI_FLOOR)
