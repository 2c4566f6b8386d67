# Compares two layout files with klayout: for every layer of either file, the
# XOR of the flattened geometry under all top cells. The second file may use
# another database unit; its geometry is brought onto the first file's grid.
# Also compares the flattened text labels per layer as multisets.
#
#   klayout -b -r klayout_xor.py -rd a=SOURCE -rd b=WRITTEN
#   klayout -b -r klayout_xor.py -rd list=PAIRS_FILE
#
# Prints one line "layer L/D xor=N texts=M" per layer with differences, then
# "pair WRITTEN xor_total=N text_total=M" per pair ("pair WRITTEN
# source_unreadable: ..." when klayout cannot read the source,
# "source_regenerated" when klayout rebuilds its PCells or library cells, "...
# written_unreadable: ..." when it cannot read ours) and "done" at the end.
import pya


def flat_region(layout, layer_index, factor):
    region = pya.Region()
    for top in layout.top_cells():
        region.insert(top.begin_shapes_rec(layer_index))
    if factor != 1.0:
        region = region.transformed(pya.ICplxTrans(factor))
    return region


def flat_texts(layout, layer_index, factor):
    out = {}
    for top in layout.top_cells():
        it = top.begin_shapes_rec(layer_index)
        while not it.at_end():
            shape = it.shape()
            if shape.is_text():
                t = shape.text.transformed(it.trans())
                p = pya.DPoint(t.x * factor, t.y * factor)
                key = (t.string, round(p.x), round(p.y))
                out[key] = out.get(key, 0) + 1
            it.next()
    return out


def compare(path_a, path_b):
    a = pya.Layout()
    try:
        a.read(path_a)
    except Exception as error:
        # A source this klayout cannot read (a newer klayout's context
        # records) gives nothing to compare against.
        print("pair %s source_unreadable: %s" % (path_b, str(error).splitlines()[0]))
        return
    if any(cell.is_proxy() for cell in a.each_cell()):
        # klayout rebuilds PCell variants and library cells from their
        # library on reading (and which copy it resolves depends on the order
        # of the cells in the file), so the source's geometry is klayout's,
        # not the file's: nothing to compare a faithful copy of the file with.
        print("pair %s source_regenerated" % path_b)
        return
    b = pya.Layout()
    try:
        b.read(path_b)
    except Exception as error:
        print("pair %s written_unreadable: %s" % (path_b, str(error).splitlines()[0]))
        return
    factor = b.dbu / a.dbu
    layers = {}
    for layout, tag in ((a, 0), (b, 1)):
        for index in layout.layer_indexes():
            info = layout.get_info(index)
            layers.setdefault((info.layer, info.datatype), [None, None])[tag] = index
    xor_total = 0
    text_total = 0
    for (layer, datatype), (ia, ib) in sorted(layers.items()):
        ra = flat_region(a, ia, 1.0) if ia is not None else pya.Region()
        rb = flat_region(b, ib, factor) if ib is not None else pya.Region()
        xor = (ra ^ rb).count()
        ta = flat_texts(a, ia, 1.0) if ia is not None else {}
        tb = flat_texts(b, ib, factor) if ib is not None else {}
        texts = sum(abs(ta.get(k, 0) - tb.get(k, 0)) for k in set(ta) | set(tb))
        if xor or texts:
            print("layer %d/%d xor=%d texts=%d" % (layer, datatype, xor, texts))
        xor_total += xor
        text_total += texts
    print("pair %s xor_total=%d text_total=%d" % (path_b, xor_total, text_total))


# One klayout start for many pairs: "list" names a file of "SOURCE<TAB>WRITTEN"
# lines; "a" and "b" name a single pair.
if "list" in globals():
    with open(globals()["list"]) as pairs:
        for line in pairs:
            if line.strip():
                source, written = line.rstrip("\n").split("\t")
                compare(source, written)
else:
    compare(globals()["a"], globals()["b"])
print("done")
