# Reads pairs of layouts (source, written) listed one pair per line, tab
# separated, in the file given as -rd pairs=<path>, and prints one line per
# pair: "OK <written>" when klayout reads both, the units agree and the XOR
# of every layer under every top cell of the source is empty; otherwise
# "FAIL <written> <reason>".
import pya

def region(layout, cell, layer):
    index = layout.find_layer(layer[0], layer[1])
    if index is None or cell is None:
        return pya.Region()
    return pya.Region(cell.begin_shapes_rec(index))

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
    source, written = line.split("\t")
    try:
        problem = compare(source, written)
    except Exception as e:
        problem = "klayout: " + str(e).replace("\n", " ")
    print(("FAIL %s %s" % (written, problem)) if problem else ("OK " + written))
