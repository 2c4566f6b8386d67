# Reads pairs of layouts (source, written) listed one pair per line, tab
# separated, in the file given as -rd pairs=<path>, and prints one line per
# pair: "OK <written>" when klayout reads both, the units agree and the XOR
# of every layer under every top cell of the source is empty; otherwise
# "FAIL <written> <reason>". A third field "x0,y0,x1,y1" (database units;
# several boxes joined by ";" mean their union) names a region: the source's
# top cell cut to that region must then equal everything under the written
# file's top cells. Further fields tune the region mode: "top=<name>" picks
# the source's top cell (needed when it has several), "size=-1" shrinks the
# XOR by one database unit before testing it for emptiness (for any-angle
# cuts, whose vertices both sides snap to the grid on their own).
import pya

def region(layout, cell, layer):
    index = layout.find_layer(layer[0], layer[1])
    if index is None or cell is None:
        return pya.Region()
    # Area shapes only: a region made from an iterator that also meets texts
    # reports itself non-empty without holding a polygon.
    it = cell.begin_shapes_rec(index)
    it.shape_flags = pya.Shapes.SBoxes | pya.Shapes.SPolygons | pya.Shapes.SPaths
    return pya.Region(it)

def everything(layout, layer):
    r = pya.Region()
    for top in layout.top_cells():
        r += region(layout, top, layer)
    return r

def compare_region(source, written, boxes, options):
    a = pya.Layout()
    a.read(source)
    b = pya.Layout()
    b.read(written)
    cut = pya.Region()
    for box in boxes.split(";"):
        cut.insert(pya.Box(*[int(v) for v in box.split(",")]))
    cut.merge()
    top = a.cell(options["top"]) if "top" in options else a.top_cell()
    size = int(options.get("size", "0"))
    problems = []
    for info in a.layer_infos():
        layer = (info.layer, info.datatype)
        x = (region(a, top, layer) & cut) ^ everything(b, layer)
        if size != 0:
            x = x.sized(size)
        if not x.is_empty():
            problems.append("%d/%d xor %d" % (layer[0], layer[1], x.count()))
    return "; ".join(problems)

def compare(source, written):
    a = pya.Layout()
    a.read(source)
    b = pya.Layout()
    b.read(written)
    if abs(a.dbu - b.dbu) > 1e-12:
        return "units %g and %g" % (a.dbu, b.dbu)
    layers = set()
    for layout in (a, b):
        for info in layout.layer_infos():
            if info.layer >= 0:
                layers.add((info.layer, info.datatype))
    problems = []
    for top in a.top_cells():
        other = b.cell(top.name)
        if other is None:
            problems.append("no cell " + top.name)
            continue
        for layer in sorted(layers):
            x = region(a, top, layer) ^ region(b, other, layer)
            if not x.is_empty():
                problems.append("%s %d/%d xor %d" % (top.name, layer[0], layer[1], x.count()))
    return "; ".join(problems[:5])

for line in open(pairs).read().splitlines():
    if not line.strip():
        continue
    fields = line.split("\t")
    written = fields[1]
    try:
        if len(fields) > 2:
            options = dict(f.split("=", 1) for f in fields[3:])
            problem = compare_region(fields[0], written, fields[2], options)
        else:
            problem = compare(fields[0], written)
    except Exception as e:
        problem = "klayout: " + str(e).replace("\n", " ")
    print(("FAIL %s %s" % (written, problem)) if problem else ("OK " + written))
