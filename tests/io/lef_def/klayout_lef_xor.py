# Compares a LEF-only import written as OASIS (layer names kept) with
# klayout's own reading of the same LEF files, macro by macro: for every
# macro cell of klayout's layout that ours has too, the flattened XOR of
# every layer name of either side.
#
#   klayout -b -r klayout_lef_xor.py -rd lefs=A.lef,B.lef -rd ours=OURS.oas
#
# Prints "cell NAME layer LAYER xor=N" per difference, "missing NAME" for a
# macro that ours lacks, then "compared=N differences=M" and "done".
import pya

ours_path = ours
ours = pya.Layout()
ours.read(ours_path)

opt = pya.LoadLayoutOptions()
c = opt.lefdef_config
c.dbu = ours.dbu
c.lef_pins_suffix = ".MACRO_PIN"
c.lef_pins_datatype = 1
c.obstructions_suffix = ".OBS"
c.obstructions_datatype = 2
c.via_geometry_suffix = ".VIA"
c.via_geometry_datatype = 3
c.cell_outline_layer = "TOP_VIEW"
c.via_cellname_prefix = ""
c.produce_lef_labels = False
c.produce_labels = False
c.macro_resolution_mode = 1

theirs = pya.Layout()
for path in lefs.split(","):
    theirs.read(path, opt)


def layers_by_name(layout):
    out = {}
    for li in layout.layer_indexes():
        info = layout.get_info(li)
        out[info.name if info.name else info.to_s()] = li
    return out


our_layers = layers_by_name(ours)
their_layers = layers_by_name(theirs)
compared = 0
differences = 0
for cell in theirs.each_cell():
    if not ours.has_cell(cell.name):
        print("missing %s" % cell.name)
        differences += 1
        continue
    mine = ours.cell(cell.name)
    compared += 1
    for name in sorted(set(our_layers) | set(their_layers)):
        a = pya.Region()
        b = pya.Region()
        if name in our_layers:
            a.insert(mine.begin_shapes_rec(our_layers[name]))
        if name in their_layers:
            b.insert(cell.begin_shapes_rec(their_layers[name]))
        x = a ^ b
        if not x.is_empty():
            differences += 1
            print("cell %s layer %s xor=%d ours=%d theirs=%d" % (cell.name, name, x.count(), a.count(), b.count()))
print("compared=%d differences=%d" % (compared, differences))
print("done")
