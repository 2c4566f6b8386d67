# Checks a GDSII file that our writer wrote from an outline computed as
# A minus B of a source layout: klayout computes A - B itself and compares.
#  - no polygon of the written file has more than 8000 points;
#  - the written layer XOR klayout's A - B is empty.
#
#   klayout -b -r klayout_outline_check.py -rd a=SOURCE -rd b=WRITTEN \
#       -rd first=L/D -rd second=L/D -rd out=L/D
#
# Prints "over N", "pieces N", "xor=N", then "done".
import pya

source = pya.Layout()
source.read(globals()["a"])
written = pya.Layout()
written.read(globals()["b"])


def layer_of(layout, text):
    l, d = (int(v) for v in text.split("/"))
    return layout.find_layer(l, d)


def flat(layout, index):
    region = pya.Region()
    if index is not None:
        for top in layout.top_cells():
            region.insert(top.begin_shapes_rec(index))
    return region


expected = flat(source, layer_of(source, globals()["first"])) - flat(
    source, layer_of(source, globals()["second"]))
out = layer_of(written, globals()["out"])
over = 0
pieces = 0
for cell in written.each_cell():
    if out is None:
        break
    for shape in cell.shapes(out).each():
        if shape.is_polygon() or shape.is_simple_polygon() or shape.is_box():
            pieces += 1
            if shape.polygon.num_points() > 8000:
                over += 1
print("over %d" % over)
print("pieces %d" % pieces)
print("xor=%d" % (expected ^ flat(written, out)).count())
print("done")
