/*
 * Wraps a cairo region so that a set of pixels can be passed about as a value. Each TRegion owns
 * one handle, which the constructors make, assignment and Clear replace, and the destructor frees.
 * Rectangles change between the edge form used here and cairo's origin and size on the way in and
 * out.
 */
#include "platform/gui/region.h"

#include <cairo.h>

#include <new>

namespace kr::plat {

namespace {

// An empty rectangle gets zero sizes, as its raw width or height could be negative.
cairo_rectangle_int_t ToCairo(const TRect& r) {
  return {r.Left, r.Top, r.IsEmpty() ? 0 : r.Width(), r.IsEmpty() ? 0 : r.Height()};
}

// Cairo reports failure through an error object, not a null pointer, so the status has to be
// asked.
cairo_region_t* Checked(cairo_region_t* region) {
  if (cairo_region_status(region) != CAIRO_STATUS_SUCCESS) throw std::bad_alloc();
  return region;
}

}  // namespace

TRegion::TRegion() : Region(Checked(cairo_region_create())) {}

TRegion::TRegion(const TRect& rect) : TRegion() { Union(rect); }

TRegion::TRegion(const TRegion& other) : Region(Checked(cairo_region_copy(other.Region))) {}

TRegion& TRegion::operator=(const TRegion& other) {
  if (this != &other) {
    // Copied before the old handle goes, so a throw here leaves the region as it was.
    cairo_region_t* copy = Checked(cairo_region_copy(other.Region));
    cairo_region_destroy(Region);
    Region = copy;
  }
  return *this;
}

TRegion::~TRegion() { cairo_region_destroy(Region); }

bool TRegion::IsEmpty() const { return cairo_region_is_empty(Region); }

TRect TRegion::Box() const {
  if (IsEmpty()) return {};
  cairo_rectangle_int_t r;
  cairo_region_get_extents(Region, &r);
  // Right and Bottom are exclusive: x 10 and width 5 give Right 15.
  return {r.x, r.y, r.x + r.width, r.y + r.height};
}

bool TRegion::Contains(TPoint point) const {
  return cairo_region_contains_point(Region, point.X, point.Y);
}

bool TRegion::Intersects(const TRect& rect) const {
  if (rect.IsEmpty()) return false;
  const auto r = ToCairo(rect);
  return cairo_region_contains_rectangle(Region, &r) != CAIRO_REGION_OVERLAP_OUT;
}

std::vector<TRect> TRegion::Rects() const {
  std::vector<TRect> rects;
  const int n = cairo_region_num_rectangles(Region);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(Region, i, &r);
    rects.push_back({r.x, r.y, r.x + r.width, r.y + r.height});
  }
  return rects;
}

void TRegion::Clear() {
  cairo_region_t* empty = Checked(cairo_region_create());
  cairo_region_destroy(Region);
  Region = empty;
}

void TRegion::Union(const TRect& rect) {
  if (rect.IsEmpty()) return;
  const auto r = ToCairo(rect);
  cairo_region_union_rectangle(Region, &r);
}

void TRegion::Union(const TRegion& other) { cairo_region_union(Region, other.Region); }

// No early return for an empty rectangle, unlike Union and Subtract: intersecting with nothing
// must empty the region.
void TRegion::Intersect(const TRect& rect) {
  const auto r = ToCairo(rect);
  cairo_region_intersect_rectangle(Region, &r);
}

void TRegion::Intersect(const TRegion& other) { cairo_region_intersect(Region, other.Region); }

void TRegion::Subtract(const TRect& rect) {
  if (rect.IsEmpty()) return;
  const auto r = ToCairo(rect);
  cairo_region_subtract_rectangle(Region, &r);
}

void TRegion::Offset(int dx, int dy) { cairo_region_translate(Region, dx, dy); }

bool TRegion::operator==(const TRegion& other) const {
  return cairo_region_equal(Region, other.Region);
}

}  // namespace kr::plat
