# Reference pairs of klayout's DRC functions for the spacing-check tests.
#
#   klayout -b -r drc_klayout_reference.py -rd input=FILE -rd outdir=DIR \
#           -rd layers=L/D[,L/D] -rd checks=NAME:KIND:LAYER[:LAYER2]:D[:zero],...
#
# Writes DIR/merged.oas (every listed layer merged, flat, in one cell) and one
# file DIR/NAME.txt per check: the sorted, unique unordered pairs of
# undirected edges, one per line as "x0 y0 x1 y1 x2 y2 x3 y3" (each edge from
# its smaller end point, the smaller edge first). KIND is space, spaceE,
# width, widthE, sep or rawspace (as drawn, without merging); "zero" drops
# the pairs whose edges touch or cross (distance 0).
import pya

ly = pya.Layout()
ly.read(input)
top = ly.top_cell()


def parse_layer(s):
    l, d = s.split("/")
    return int(l), int(d)


def region(layer, merged=True):
    li = ly.find_layer(*layer)
    r = pya.Region() if li is None else pya.Region(top.begin_shapes_rec(li))
    if merged:
        r.merge()
    else:
        r.merged_semantics = False
    return r


wanted = [parse_layer(s) for s in layers.split(",")]
out = pya.Layout()
out.dbu = ly.dbu
cell = out.create_cell("TOP")
for layer in wanted:
    cell.shapes(out.layer(*layer)).insert(region(layer))
out.write(outdir + "/merged.oas")

# The checks of merged layers read the written file back, so that both tools
# see the same outlines (holes joined to their outer ring by cut lines).
merged_ly = pya.Layout()
merged_ly.read(outdir + "/merged.oas")


def merged_region(layer):
    li = merged_ly.find_layer(*layer)
    top_cell = merged_ly.top_cell()
    r = pya.Region() if li is None or top_cell is None else pya.Region(top_cell.begin_shapes_rec(li))
    r.merge()
    return r


def key(e):
    a = (e.p1.x, e.p1.y)
    b = (e.p2.x, e.p2.y)
    return (a, b) if a <= b else (b, a)


def touching(a, b):
    return a.intersect(b)


P = pya.Region.Projection
E = pya.Region.Euclidian
for check in checks.split(","):
    parts = check.split(":")
    name, kind = parts[0], parts[1]
    drop_zero = parts[-1] == "zero"
    if drop_zero:
        parts = parts[:-1]
    d = int(parts[-1])
    a = parse_layer(parts[2])
    if kind == "space":
        pairs = merged_region(a).space_check(d, True, P, None, None, None, False)
    elif kind == "spaceE":
        pairs = merged_region(a).space_check(d, True, E, None, None, None, False)
    elif kind == "width":
        pairs = merged_region(a).width_check(d, True, P, None, None, None, False)
    elif kind == "widthE":
        pairs = merged_region(a).width_check(d, True, E, None, None, None, False)
    elif kind == "sep":
        b = parse_layer(parts[3])
        pairs = merged_region(a).separation_check(merged_region(b), d, True, P, None, None, None, False)
    elif kind == "rawspace":
        pairs = region(a, False).space_check(d, True, P, None, None, None, False)
    else:
        raise RuntimeError("unknown check " + kind)
    lines = set()
    for ep in pairs.each():
        if drop_zero and touching(ep.first, ep.second):
            continue
        k = sorted([key(ep.first), key(ep.second)])
        lines.add(" ".join(str(v) for e in k for p in e for v in p))
    with open(outdir + "/" + name + ".txt", "w") as f:
        for line in sorted(lines):
            f.write(line + "\n")
