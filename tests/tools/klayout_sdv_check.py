# klayout's own result of a zoru_sdv operation, XORed with what zoru_sdv
# wrote. Prints one line per checked layer:
#   <layer>/<datatype>\t<polygons of klayout's result>\t<polygons of the XOR>
# An empty XOR everywhere means the two agree.
# Run: klayout -b -r klayout_sdv_check.py -rd job=<job> -rd input=<gds>
#        -rd result=<gds> [-rd layers=a/b,c/d] [-rd out=x/y] [-rd other=<gds>]
# Jobs:
#   and, or, sub, xor  the listed layers folded from the left into out
#   merge, bin         the union of the listed layers (bin: the first) into out
#   clone              the union of the listed layers in out of the flat top cell
#   flatten            every layer of the input's hierarchy in the top cell
#                      itself (no instances left)
#   compare            per listed layer, input XOR other, in the result
#   shift              writes to result a flat copy of input with the listed
#                      layers moved by (130, 70) (the other file of compare)
import pya


def parse(text):
    layer, datatype = text.split("/")
    return int(layer), int(datatype)


def load(path):
    layout = pya.Layout()
    layout.read(path)
    return layout


def region(layout, layer, recursive=True):
    # Flattening keeps the former children as further top cells: the input's
    # top cell is found by its name.
    li = layout.find_layer(*layer)
    top = layout.cell(top_name)
    if li is None or top is None:
        return pya.Region()
    if recursive:
        return pya.Region(top.begin_shapes_rec(li))
    return pya.Region(top.shapes(li))


def report(layer, expected, actual):
    print("%d/%d\t%d\t%d" % (layer[0], layer[1], expected.count(), (expected ^ actual).count()))


listed = [parse(t) for t in layers.split(",")] if "layers" in globals() and layers else []
source = load(input)
top_name = source.top_cell().name

if job == "shift":
    top = source.top_cell()
    top.flatten(True)
    for layer in listed:
        li = source.find_layer(*layer)
        if li is not None:
            top.shapes(li).transform(pya.Trans(130, 70))
    source.write(result)
elif job == "flatten":
    produced = load(result)
    print("instances\t%d" % produced.cell(top_name).child_instances())
    for li in source.layer_indexes():
        info = source.get_info(li)
        layer = (info.layer, info.datatype)
        report(layer, region(source, layer), region(produced, layer, recursive=False))
elif job == "compare":
    produced = load(result)
    second = load(other)
    for layer in listed:
        report(layer, region(source, layer) ^ region(second, layer), region(produced, layer))
else:
    produced = load(result)
    target = parse(out)
    expected = region(source, listed[0])
    for layer in listed[1:]:
        operand = region(source, layer)
        if job == "and":
            expected = expected & operand
        elif job == "sub":
            expected = expected - operand
        elif job == "xor":
            expected = expected ^ operand
        else:
            expected = expected + operand
    report(target, expected.merged(), region(produced, target))
