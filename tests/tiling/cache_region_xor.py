# Reads lines "source<TAB>tiles<TAB>x0,y0,x1,y1" from -rd boxes=<path>. For
# each, the source's top cell and everything under the tile file's cells
# (flattened), both cut to the box, must XOR to nothing on every layer.
# Prints "FAIL <tiles> <reason>" per failing line and "OK <count>" at the end.
import pya

def flat(layout, cells, layer):
    index = layout.find_layer(layer[0], layer[1])
    r = pya.Region()
    if index is None:
        return r
    for cell in cells:
        r += pya.Region(cell.begin_shapes_rec(index))
    return r

ok = 0
for line in open(boxes).read().splitlines():
    source, tiles, box = line.split("\t")
    a = pya.Layout()
    a.read(source)
    b = pya.Layout()
    b.read(tiles)
    cut = pya.Region(pya.Box(*[int(v) for v in box.split(",")]))
    layers = set()
    for layout in (a, b):
        for info in layout.layer_infos():
            layers.add((info.layer, info.datatype))
    problems = []
    for layer in sorted(layers):
        x = (flat(a, [a.top_cell()], layer) & cut) ^ (flat(b, list(b.each_cell()), layer) & cut)
        if not x.is_empty():
            problems.append("%d/%d xor %d" % (layer[0], layer[1], x.count()))
    if problems:
        print("FAIL %s %s" % (tiles, "; ".join(problems[:5])))
    else:
        ok += 1
print("OK %d" % ok)
