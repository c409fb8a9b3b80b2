#include "geofixd/Shared/PolygonSimplify.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "geofixd/Shared/GXLogInterface.h"

namespace {

double distance(const DPPoint& a, const DPPoint& b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  const double dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A square table of doubles or ints indexed [row][column].
template <typename T>
class Table {
 public:
  explicit Table(int size) : size_(size > 0 ? static_cast<size_t>(size) : 0), cells_(size_ * size_) {}
  T& at(int row, int column) { return cells_[static_cast<size_t>(row) * size_ + static_cast<size_t>(column)]; }

 private:
  size_t size_;
  std::vector<T> cells_;
};

}  // namespace

double curveSegmentCompare(const PointList& points, int start, int end, SimplifyType type, int& farthest) {
  // The area measure exists only for the dynamic-programming simplifier's own
  // use; asked of the segment comparison it is refused, as callers expect.
  if (type == DynamicProgramArea) {
    GXLOG_ERROR("DynamicProgramArea distance is not implemented");
    return 0;
  }
  farthest = -1;
  if (end - start < 2) return 0;
  GXASSERT(start >= 0 && static_cast<size_t>(end) < points.size());

  const DPPoint& s = points[static_cast<size_t>(start)];
  const DPPoint& e = points[static_cast<size_t>(end)];
  const double vx = e.x - s.x;
  const double vy = e.y - s.y;
  const double vz = e.z - s.z;
  const double h = vx * vx + vy * vy + vz * vz;
  double largest = 0;
  for (int k = start + 1; k < end; ++k) {
    const DPPoint& p = points[static_cast<size_t>(k)];
    DPPoint nearest = s;
    if (h > 0) {
      const double t = ((p.x - s.x) * vx + (p.y - s.y) * vy + (p.z - s.z) * vz) / h;
      if (t > 1) {
        nearest = e;
      } else if (t >= 0 && t <= 1) {
        nearest = DPPoint{s.x + t * vx, s.y + t * vy, s.z + t * vz};
      }
    }
    const double d = distance(p, nearest);
    if (d > largest) {
      largest = d;
      farthest = k;
    }
  }
  return largest;
}

void DouglasPeuckerPolygonSimplify(PointList& out, const PointList& in, double threshold, int first, int last) {
  if (first < 0) {
    first = 0;
    last = static_cast<int>(in.size()) - 1;
  }
  if (last < first) {
    GXLOG_ERROR("Input to Douglas-Peucker algorithm must have at least one vertex.");
    return;
  }
  GXASSERT(static_cast<size_t>(last) < in.size());

  // The recursion unrolled onto an explicit stack, so that long tracks cannot
  // exhaust the thread's stack. Ranges are taken left to right; each result
  // after the first drops its first point, which ends the previous one.
  PointList result;
  std::vector<std::pair<int, int>> pending{{first, last}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    int farthest = -1;
    const double d = curveSegmentCompare(in, from, to, DouglasPeucker, farthest);
    const int skip = result.empty() ? 0 : 1;
    if (to - from + 1 < 3 || farthest < 0) {
      for (int i = from + skip; i <= to; ++i) result.push_back(in[static_cast<size_t>(i)]);
    } else if (d <= threshold) {
      if (skip == 0) result.push_back(in[static_cast<size_t>(from)]);
      result.push_back(in[static_cast<size_t>(to)]);
    } else {
      pending.emplace_back(farthest, to);
      pending.emplace_back(from, farthest);
    }
  }
  out = std::move(result);
}

void DynamicProgramPolygonSimplify(PointList& out, const PointList& in, double threshold, SimplifyType type) {
  const int n = static_cast<int>(in.size());
  const int m = n - 1;

  // Segment errors D[i][j], 0 <= i <= j <= m.
  Table<double> segment(n);
  for (int i = 0; i <= m; ++i) {
    for (int j = i; j <= m; ++j) {
      int farthest = -1;
      segment.at(i, j) = curveSegmentCompare(in, i, j, type, farthest);
    }
  }

  // cost[l][t]: least error covering points 0 ... l + 1 with t + 1 segments;
  // start[l][t]: the first point of the last of those segments.
  Table<double> cost(m);
  Table<int> start(m);
  for (int l = 0; l < m; ++l) {
    cost.at(l, 0) = segment.at(0, l + 1);
    start.at(l, 0) = 0;
  }
  auto combine = [type](double a, double b) { return type == DynamicProgramArea ? a + b : std::max(a, b); };

  int t = 1;
  for (;; ++t) {
    if (t >= m) {
      GXLOG("Generic", kGXLogWarning, "Never achieved the desired simplification. Using the original curve.\n");
      out = in;
      return;
    }
    cost.at(t, t) = 0;
    start.at(t, t) = t;
    for (int l = t + 1; l < m; ++l) {
      double best = combine(segment.at(t, l + 1), cost.at(t - 1, t - 1));
      int bestStart = t;
      for (int k = t + 1; k <= l; ++k) {
        const double value = combine(segment.at(k, l + 1), cost.at(k - 1, t - 1));
        if (value < best) {
          best = value;
          bestStart = k;
        }
      }
      cost.at(l, t) = best;
      start.at(l, t) = bestStart;
    }
    if (cost.at(m - 1, t) < threshold) break;
  }

  PointList result(static_cast<size_t>(t) + 2);
  result[static_cast<size_t>(t) + 1] = in[static_cast<size_t>(m)];
  int row = m - 1;
  int column = t;
  int k = -1;
  for (;;) {
    if (column < 0 || row < 0) {
      GXLOG_ERROR("Programming error. Number of points in backtrack do not match expected (1).");
      out = std::move(result);
      return;
    }
    k = start.at(row, column);
    result[static_cast<size_t>(column)] = in[static_cast<size_t>(k)];
    if (k == 0) break;
    row = k - 1;
    --column;
  }
  if (k != 0 || column != 0) {
    GXLOG_ERROR("Programming error. Number of points in backtrack do not match expected (2): %d, %d", column, k);
  }
  out = std::move(result);
}

void simplifyPolygonAndMeasure(PointList& simplified, double& length, const PointList& points, SimplifyType type,
                               double threshold) {
  simplified.clear();
  if (type == DouglasPeucker) {
    DouglasPeuckerPolygonSimplify(simplified, points, threshold, -1, -1);
  } else {
    DynamicProgramPolygonSimplify(simplified, points, threshold, type);
  }
  length = 0;
  for (size_t i = 1; i < simplified.size(); ++i) length += distance(simplified[i - 1], simplified[i]);
}

double polygonSimplifiedLength(const PointList& latLonPoints, SimplifyType type, double threshold) {
  PointList points = latLonPoints;
  for (auto& p : points) p.convertLatLon();
  PointList simplified;
  double length = 0;
  simplifyPolygonAndMeasure(simplified, length, points, type, threshold);
  return length;
}
