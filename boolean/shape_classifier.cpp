/*
 * Decides, per block, which shapes need the boolean kernel. Shapes of each layer get global
 * numbers, inside before crossing, and their bounding boxes go through the scanline sweep, which
 * groups them in a union-find. Classify then filters groups of an intersection that miss a layer,
 * removes filtered crossing shapes, and sorts inside shapes into direct output, attached_, or
 * inside_. The numbering in BuildRanges, the order in which shapes are appended to the swept sets,
 * and the begin-plus-position lookups in the filters must all agree.
 */
#include "boolean/shape_classifier.h"

#include <algorithm>

#include "boolean/scanline_data_set.h"
#include "geometry/kernels/ring_simple.h"

namespace zoru2 {
namespace {

using RootSet =
    std::unordered_set<uint32_t, std::hash<uint32_t>, std::equal_to<uint32_t>, Allocator<uint32_t>>;
using Positions = std::vector<uint32_t, Allocator<uint32_t>>;

uint32_t Count32(size_t n) { return static_cast<uint32_t>(n); }

// Layer 0 gets its own contiguous numbers; layers 1.. first number all their
// polygons, then all their boxes, matching the merged second set.
LayerRangeIndex BuildRanges(
    const std::vector<ClassifiedShapeSet*, Allocator<ClassifiedShapeSet*>>& sets) {
  // There is one range per layer; an empty layer list yields an empty index, which
  // ProcessBooleanOutUnionFind treats as zero shapes.
  LayerRangeIndex ranges(sets.size());
  if (sets.empty()) return ranges;
  // Numbers the polygons (or boxes) of one layer from next on: inside ones
  // first, then crossing ones; returns the number after the last.
  auto number = [](uint32_t next, const auto& inside, const auto& crossing, uint32_t& begin,
                   uint32_t& split, uint32_t& end) {
    begin = next;
    split = begin + Count32(inside.size());
    end = split + Count32(crossing.size());
    return end;
  };
  // Example: layer 0 has 2 inside polygons, 1 crossing polygon and 1 inside box, and layer 1 has 3
  // polygons and 2 boxes. Layer 0's polygons get 0 to 2 (split at 2) and its box gets 3. Layer 1's
  // polygons get 4 to 6 and its boxes 7 and 8.
  uint32_t next = 0;
  for (size_t i = 0; i < sets.size(); ++i) {
    LayerRange& r = ranges[i];
    next = number(next, sets[i]->inside_.polygons_, sets[i]->crossing_.polygons_, r.polygon_begin,
                  r.polygon_split, r.polygon_end);
    if (i == 0) {
      next = number(next, sets[0]->inside_.boxes_, sets[0]->crossing_.boxes_, r.box_begin,
                    r.box_split, r.box_end);
    }
  }
  // Boxes of layers 1 and up come only after all of those layers' polygons, so the last layer's
  // box_end is the total shape count.
  for (size_t i = 1; i < sets.size(); ++i) {
    LayerRange& r = ranges[i];
    next = number(next, sets[i]->inside_.boxes_, sets[i]->crossing_.boxes_, r.box_begin,
                  r.box_split, r.box_end);
  }
  return ranges;
}

// Inside shapes are appended before crossing ones, the order in which BuildRanges numbers them.
void AppendLayer(ShapeSet& out, const ClassifiedShapeSet& set) {
  out.polygons_.insert(out.polygons_.end(), set.inside_.polygons_.begin(),
                       set.inside_.polygons_.end());
  out.polygons_.insert(out.polygons_.end(), set.crossing_.polygons_.begin(),
                       set.crossing_.polygons_.end());
}

void AppendLayerBoxes(ShapeSet& out, const ClassifiedShapeSet& set) {
  out.boxes_.insert(out.boxes_.end(), set.inside_.boxes_.begin(), set.inside_.boxes_.end());
  out.boxes_.insert(out.boxes_.end(), set.crossing_.boxes_.begin(), set.crossing_.boxes_.end());
}

void Classify(BooleanType type, ClassifiedLayerShapeSet& layers, FilteredUnionFind& find,
              PolygonVec& polygons, BoxVec& boxes) {
  // s0 holds layer 0, and s1 merges all other layers with polygons first and boxes after, so its
  // positions line up with the numbers BuildRanges gives layers 1 and up.
  ShapeSet s0, s1;
  const auto& sets = layers.sets_;
  AppendLayer(s0, *sets[0]);
  AppendLayerBoxes(s0, *sets[0]);
  for (size_t i = 1; i < sets.size(); ++i) AppendLayer(s1, *sets[i]);
  for (size_t i = 1; i < sets.size(); ++i) AppendLayerBoxes(s1, *sets[i]);
  std::vector<const ShapeSet*> input{&s0};
  if (sets.size() > 1) input.push_back(&s1);
  ShapeClassifier::ProcessBooleanOutUnionFind(input, layers.ranges_, find.find_);
  // Only an intersection loses groups for missing a layer. FilterTouch reads the filtered set that
  // FilterBooleanAndMultiLayer fills, so it must come after it.
  if (type == kBooleanIntersection) {
    ShapeClassifier::FilterBooleanAndMultiLayer(layers.ranges_, find);
    ShapeClassifier::FilterTouch(layers, find);
  }
  ShapeClassifier::FilterInside(type, layers, find, polygons, boxes);
}

// Refreshes a polygon's cached box; false when the polygon has no valid box.
bool PolygonBox(const Polygon<int>& p, Box<int>& box) {
  // An empty polygon takes a default box, so whether it is swept depends on IsValid alone.
  box = p.IsEmpty() ? Box<int>() : p.BoundingBox();
  return box.IsValid();
}

}  // namespace

void ShapeClassifier::ProcessBinning(ClassifiedShapeSet& set, PolygonVec& polygons, BoxVec& boxes) {
  ClassifiedLayerShapeSet layers;
  layers.sets_.push_back(&set);
  layers.ranges_ = BuildRanges(layers.sets_);
  FilteredUnionFind find;
  Classify(kBooleanUnion, layers, find, polygons, boxes);
}

void ShapeClassifier::ProcessBoolean(
    BooleanType type, const std::vector<ClassifiedShapeSet*, Allocator<ClassifiedShapeSet*>>& sets,
    PolygonVec& polygons, BoxVec& boxes) {
  // With no layers nothing is output and no set is touched.
  if (sets.empty()) return;
  ClassifiedLayerShapeSet layers;
  layers.sets_ = sets;
  layers.ranges_ = BuildRanges(sets);
  FilteredUnionFind find;
  Classify(type, layers, find, polygons, boxes);
}

void ShapeClassifier::ProcessBooleanOutUnionFind(const std::vector<const ShapeSet*>& sets,
                                                 const LayerRangeIndex& ranges, UnionFind& find) {
  // The union-find is sized to the total shape count before the sweep, which calls Unite on shapes
  // of every layer.
  find.Reset(ranges.empty() ? 0 : ranges.back().box_end);
  ScanlineDataSet<int> scan;
  size_t total = 0;
  for (const ShapeSet* s : sets) total += s->polygons_.size() + s->boxes_.size();
  scan.Reserve(total * 4);
  // Only the first two sets are swept. Polygons are tagged 2i and boxes 2i + 1, and Unite receives
  // these tags together with ranges.
  for (uint32_t i = 0; i < sets.size() && i < 2; ++i) {
    const ShapeSet& s = *sets[i];
    for (uint32_t j = 0; j < s.polygons_.size(); ++j) {
      Box<int> b;
      // A shape without a valid box is left out of the sweep and stays alone in its group.
      if (!PolygonBox(*s.polygons_[j], b)) continue;
      scan.AddBox(b.low.x, b.low.y, b.high.x, b.high.y, ShapeIndex{2 * i, j});
    }
    for (uint32_t j = 0; j < s.boxes_.size(); ++j) {
      const Box<int>& b = *s.boxes_[j];
      if (!b.IsValid()) continue;
      scan.AddBox(b.low.x, b.low.y, b.high.x, b.high.y, ShapeIndex{2 * i + 1, j});
    }
  }
  scan.Sort();
  // Run needs the sorted order, because it treats each distinct x as one column.
  scan.Run(find, ranges);
}

void ShapeClassifier::ProcessBooleanOutUnionFind(const ShapeSet& a, const ShapeSet& b,
                                                 ShapeGroupMap& groups) {
  const uint32_t pa = Count32(a.polygons_.size());
  const uint32_t ba = Count32(a.boxes_.size());
  const uint32_t pb = Count32(b.polygons_.size());
  const uint32_t bb = Count32(b.boxes_.size());
  LayerRangeIndex ranges(2);
  // a's polygons are numbered from 0 and its boxes from pa, then b's shapes from pa + ba; no shape
  // counts as crossing here. For example, with pa = 2, ba = 1 and pb = 1, b's polygon is number 3.
  ranges[0] = LayerRange{0, pa, pa, pa, pa + ba, pa + ba};
  const uint32_t o = pa + ba;
  ranges[1] = LayerRange{o, o + pb, o + pb, o + pb, o + pb + bb, o + pb + bb};
  UnionFind find;
  ProcessBooleanOutUnionFind({&a, &b}, ranges, find);
  const uint32_t n = ranges[1].box_end;
  // Numbers are visited in ascending order, so each group's list comes out sorted; its vector is
  // reserved to the group size when the root is first seen.
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t r = find.Find(i);
    auto [it, created] = groups.try_emplace(static_cast<int>(r));
    if (created) it->second.reserve(find.Size(r));
    it->second.push_back(static_cast<int>(i));
  }
}

void ShapeClassifier::FilterBooleanAndMultiLayer(const LayerRangeIndex& ranges,
                                                 FilteredUnionFind& find) {
  if (ranges.size() <= 2) return;
  std::unordered_map<uint32_t, uint32_t> counter;
  for (uint32_t i = 0; i < ranges.size(); ++i) {
    auto visit = [&](uint32_t begin, uint32_t end) {
      for (uint32_t k = begin; k < end; ++k) {
        // A root's count moves from i to i + 1 only when layer i meets a group already counted in
        // every earlier layer, so it reaches the layer count only for groups that span all layers.
        // For example, with three layers and a group in layers 0 and 2, the count is 1 after layer
        // 0 and still 1 after layer 2, so the group is filtered.
        uint32_t& c = counter.try_emplace(find.find_.Find(k), 0).first->second;
        if (c == i) c = i + 1;
      }
    };
    visit(ranges[i].polygon_begin, ranges[i].polygon_end);
    visit(ranges[i].box_begin, ranges[i].box_end);
  }
  for (const auto& [root, c] : counter) {
    if (c != ranges.size()) find.filtered_.insert(root);
  }
}

void ShapeClassifier::FilterTouch(ClassifiedLayerShapeSet& layers, FilteredUnionFind& find) {
  if (find.filtered_.empty()) return;
  for (size_t i = 0; i < layers.sets_.size(); ++i) {
    ClassifiedShapeSet& set = *layers.sets_[i];
    const LayerRange& r = layers.ranges_[i];
    Positions drop;
    for (uint32_t k = 0; k < set.crossing_.polygons_.size(); ++k) {
      // Positions are collected in ascending order, as RemovePositions requires. Removal reorders
      // crossing_, but later steps reach crossing shapes only by number through the ranges.
      if (find.filtered_.count(find.find_.Find(r.polygon_split + k))) drop.push_back(k);
    }
    RemovePositions(set.crossing_.polygons_, drop);
    drop.clear();
    for (uint32_t k = 0; k < set.crossing_.boxes_.size(); ++k) {
      if (find.filtered_.count(find.find_.Find(r.box_split + k))) drop.push_back(k);
    }
    RemovePositions(set.crossing_.boxes_, drop);
  }
}

void ShapeClassifier::FilterInside(BooleanType type, ClassifiedLayerShapeSet& layers,
                                   FilteredUnionFind& find, PolygonVec& polygons, BoxVec& boxes) {
  UnionFind& uf = find.find_;
  // Roots are taken by number, so crossing shapes that FilterTouch already removed still count
  // here. Their groups are filtered, and sort_out checks that first.
  RootSet crossing_roots;
  for (size_t i = 0; i < layers.sets_.size(); ++i) {
    const LayerRange& r = layers.ranges_[i];
    for (uint32_t k = r.polygon_split; k < r.polygon_end; ++k) crossing_roots.insert(uf.Find(k));
    for (uint32_t k = r.box_split; k < r.box_end; ++k) crossing_roots.insert(uf.Find(k));
  }
  for (size_t i = 0; i < layers.sets_.size(); ++i) {
    ClassifiedShapeSet& set = *layers.sets_[i];
    const LayerRange& r = layers.ranges_[i];
    // Alone in its group and strictly inside: the shape is its own result
    // under a union, a difference keeps it for the first layer only, and an
    // intersection has nothing to meet it. A ring that is not simple stays
    // in inside_ for the kernel (see RingIsSimple).
    const bool emit = type != kBooleanIntersection && !(type == kBooleanDifference && i != 0);
    auto sort_out = [&](auto& group, auto& attached, uint32_t begin, auto&& output, auto&& passes) {
      Positions drop;
      for (uint32_t k = 0; k < group.size(); ++k) {
        const uint32_t root = uf.Find(begin + k);
        // The order matters: a filtered group drops the shape even when it reaches a crossing
        // shape, and reaching a crossing shape moves it to attached_ whatever its group size.
        if (find.filtered_.count(root)) {
          drop.push_back(k);
        } else if (crossing_roots.count(root)) {
          drop.push_back(k);
          attached.push_back(group[k]);
        } else if (uf.Size(root) == 1 && (!emit || passes(*group[k]))) {
          drop.push_back(k);
          if (emit) output(*group[k]);
        }
      }
      return drop;
    };
    // Both drop lists are built before either removal, since removal moves survivors and would
    // break the begin + k numbering that sort_out reads.
    const Positions drop_polygons = sort_out(
        set.inside_.polygons_, set.attached_.polygons_, r.polygon_begin,
        [&](const Polygon<int>& p) { polygons.push_back(p); },
        [](const Polygon<int>& p) { return RingIsSimple(p); });
    const Positions drop_boxes = sort_out(
        set.inside_.boxes_, set.attached_.boxes_, r.box_begin,
        [&](const Box<int>& b) { boxes.push_back(b); }, [](const Box<int>&) { return true; });
    RemovePositions(set.inside_.boxes_, drop_boxes);
    RemovePositions(set.inside_.polygons_, drop_polygons);
  }
}

}  // namespace zoru2
