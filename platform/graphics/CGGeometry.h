// Points, sizes, rectangles and edge insets of the drawing coordinate space, in points (not pixels).
//
//   CGRect frame = CGRectMake(16, 0, 80, 96);
//   CGRectGetMaxX(frame);  // 96
#pragma once

#include <algorithm>
#include <cmath>

using CGFloat = double;

// A location in points; copied by value.
struct CGPoint {
  CGFloat x = 0, y = 0;
  bool operator==(const CGPoint&) const = default;
};
struct CGSize {
  CGFloat width = 0, height = 0;
  bool operator==(const CGSize&) const = default;
};
// The size may be negative, in which case the rectangle extends left of or above its origin; the
// getters below handle that.
struct CGRect {
  CGPoint origin;
  CGSize size;
  // Memberwise exact floating-point equality, so a size of −0 equals 0, but values that differ
  // only by rounding are not equal.
  bool operator==(const CGRect&) const = default;
};
struct UIEdgeInsets {
  CGFloat top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const UIEdgeInsets&) const = default;
};

inline constexpr CGPoint CGPointZero{};
inline constexpr CGSize CGSizeZero{};
inline constexpr CGRect CGRectZero{};

inline CGPoint CGPointMake(CGFloat x, CGFloat y) {
  return {x, y};
}
inline CGSize CGSizeMake(CGFloat w, CGFloat h) {
  return {w, h};
}
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) {
  return {{x, y}, {w, h}};
}
inline UIEdgeInsets UIEdgeInsetsMake(CGFloat top, CGFloat left, CGFloat bottom, CGFloat right) {
  return {top, left, bottom, right};
}

// Min and Max take the smaller and larger of the two edges, so an origin x of 10 and a width of −4
// give MinX 6 and MaxX 10.
inline CGFloat CGRectGetMinX(const CGRect& r) {
  return std::min(r.origin.x, r.origin.x + r.size.width);
}
inline CGFloat CGRectGetMinY(const CGRect& r) {
  return std::min(r.origin.y, r.origin.y + r.size.height);
}
inline CGFloat CGRectGetMaxX(const CGRect& r) {
  return std::max(r.origin.x, r.origin.x + r.size.width);
}
inline CGFloat CGRectGetMaxY(const CGRect& r) {
  return std::max(r.origin.y, r.origin.y + r.size.height);
}
// The centre works for either sign: 10 + (−4)/2 = 8.
inline CGFloat CGRectGetMidX(const CGRect& r) {
  return r.origin.x + r.size.width / 2;
}
inline CGFloat CGRectGetMidY(const CGRect& r) {
  return r.origin.y + r.size.height / 2;
}
// Width and height are always non-negative, whatever the sign in the size.
inline CGFloat CGRectGetWidth(const CGRect& r) {
  return std::fabs(r.size.width);
}
inline CGFloat CGRectGetHeight(const CGRect& r) {
  return std::fabs(r.size.height);
}
// The span is half-open: for (0, 0, 10, 10), the point (0, 0) is inside but (10, 5) is not, and a
// rectangle of zero width contains no point.
inline bool CGRectContainsPoint(const CGRect& r, CGPoint p) {
  return p.x >= CGRectGetMinX(r) && p.x < CGRectGetMaxX(r) && p.y >= CGRectGetMinY(r) && p.y < CGRectGetMaxY(r);
}
