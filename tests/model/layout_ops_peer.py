# klayout's side of the layer-operation peer test. Reads the source layout
# and the results written by the test, prints one line per result layer with
# the shape count of the XOR between ours and klayout's (0 when equal), and
# the window densities of both operand layers.
#
# Parameters (-rd): source, ours_file, la, da, lb, db (the operands), layers
# (the result layers to check, comma-separated numbers, datatype 0), and the
# density grid: rl, rb, rr, rt (the region), ww, wh (the window size; 0 for
# no densities). Also prints the total merged area of both operands.
import pya

src = pya.Layout()
src.read(source)
top = src.top_cell()
ours = pya.Layout()
ours.read(ours_file)
otop = ours.top_cell()


def region(layout, cell, layer, datatype):
    index = layout.find_layer(int(layer), int(datatype))
    if index is None:
        return pya.Region()
    r = pya.Region(cell.begin_shapes_rec(index))
    r.merged_semantics = True
    return r


a = region(src, top, la, da)
b = region(src, top, lb, db)
# Computed only for the layers asked for: flat operations on large designs
# take klayout seconds each.
expected = {
    1000: lambda: a & b,
    1001: lambda: a | b,
    1002: lambda: a - b,
    1003: lambda: a ^ b,
    1004: lambda: a.merged(),
    1005: lambda: a ^ b,
}
for number in [int(n) for n in layers.split(",") if n]:
    got = region(ours, otop, number, 0)
    diff = got ^ expected[number]()
    print("LAYER %d GOT %d DIFF %d" % (number, got.merged().count(), diff.count()))

x0, y0, x1, y1 = int(rl), int(rb), int(rr), int(rt)
w, h = int(ww), int(wh)
for name, r in (("A", a), ("B", b)) if w > 0 else ():
    print("TOTAL %s %d" % (name, r.area()))

index = 0
for r in (a.merged(), b.merged()) if w > 0 else ():
    r.merged_semantics = False
    y = y0
    while y < y1:
        x = x0
        while x < x1:
            box = pya.Box(x, y, min(x + w, x1), min(y + h, y1))
            covered = (r & pya.Region(box)).area()
            print("DENSITY %d %.17g" % (index, covered / float(box.area())))
            index += 1
            x += w
        y += h
