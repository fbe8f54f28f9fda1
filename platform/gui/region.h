// Regions: sets of pixels made of rectangles (invalidation, update and window regions), over
// cairo's pixman regions.
#pragma once

#include <vector>

#include "platform/gui/types.h"

typedef struct _cairo_region cairo_region_t;

namespace kr::plat {

class TRegion {
 public:
  TRegion();
  explicit TRegion(const TRect& rect);
  TRegion(const TRegion& other);
  TRegion& operator=(const TRegion& other);
  ~TRegion();

  bool IsEmpty() const;
  // The bounding box; all zero when empty.
  TRect Box() const;
  bool Contains(TPoint point) const;
  bool Intersects(const TRect& rect) const;
  std::vector<TRect> Rects() const;

  void Clear();
  void Union(const TRect& rect);
  void Union(const TRegion& other);
  void Intersect(const TRect& rect);
  void Intersect(const TRegion& other);
  void Subtract(const TRect& rect);
  void Offset(int dx, int dy);
  bool operator==(const TRegion& other) const;

  cairo_region_t* Handle() const { return Region; }

 private:
  cairo_region_t* Region;
};

}  // namespace kr::plat
