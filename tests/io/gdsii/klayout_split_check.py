# Checks a GDSII file that our writer wrote from a source layout, where
# polygons of more than 8000 points were split into pieces:
#  - no polygon of the written file has more than 8000 points;
#  - per layer, the flattened geometry XOR the source is empty; with
#    size=1 the XOR is first sized by -1 database unit, which removes the
#    slivers that grid-rounded cuts of any-angle edges leave.
#
#   klayout -b -r klayout_split_check.py -rd a=SOURCE -rd b=WRITTEN [-rd size=1]
#
# Prints "over N" (polygons above 8000 points), one "layer L/D xor=N" line
# per layer with differences, then "xor_total=N", and with size=1 also
# "extra_area=N" (written minus source, sized, in dbu^2), "missing_area=N"
# (source minus written, sized) and "source_area=N"; then "done".
import pya

source = pya.Layout()
source.read(globals()["a"])
written = pya.Layout()
written.read(globals()["b"])
size = globals().get("size", "0") == "1"

over = 0
for cell in written.each_cell():
    for index in written.layer_indexes():
        for shape in cell.shapes(index).each():
            if shape.is_polygon() or shape.is_simple_polygon():
                if shape.polygon.num_points() > 8000:
                    over += 1
print("over %d" % over)


def flat(layout, index):
    region = pya.Region()
    for top in layout.top_cells():
        region.insert(top.begin_shapes_rec(index))
    return region


layers = {}
for layout, tag in ((source, 0), (written, 1)):
    for index in layout.layer_indexes():
        info = layout.get_info(index)
        layers.setdefault((info.layer, info.datatype), [None, None])[tag] = index
total = 0
extra = 0
missing = 0
source_area = 0
for (layer, datatype), (ia, ib) in sorted(layers.items()):
    ra = flat(source, ia) if ia is not None else pya.Region()
    rb = flat(written, ib) if ib is not None else pya.Region()
    x = ra ^ rb
    if size:
        x = x.sized(-1)
        extra += (rb - ra).sized(-1).area()
        missing += (ra - rb).sized(-1).area()
        source_area += ra.area()
    n = x.count()
    if n:
        print("layer %d/%d xor=%d" % (layer, datatype, n))
    total += n
print("xor_total=%d" % total)
if size:
    print("extra_area=%d" % extra)
    print("missing_area=%d" % missing)
    print("source_area=%d" % source_area)
print("done")
