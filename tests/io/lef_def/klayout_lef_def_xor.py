# Compares an import written as OASIS (layer names kept) with klayout's own
# import of the same files, XOR per layer name of flattened cells.
#
# LEF only, macro by macro (every macro cell of klayout's that ours has too):
#   klayout -b -r klayout_lef_def_xor.py -rd lefs=A.lef,B.lef -rd ours=OURS.oas
# LEF+DEF, the design cell (ours "<design>.TOP_VIEW" against "TOP_VIEW"):
#   klayout -b -r klayout_lef_def_xor.py -rd lefs=A.lef -rd defpath=D.def -rd ours=OURS.oas
#
# Prints "cell NAME layer LAYER xor=N ..." per difference, "missing NAME" for
# a cell that ours lacks, then "compared=N differences=M" and "done".
#
# Whether klayout reads the files at all (ours left empty):
#   klayout -b -r klayout_lef_def_xor.py -rd lefs=A.lef -rd defpath=D.def -rd ours=
# prints "read ok" or "read failed: <klayout's message>", then "done". Here
# defpath may list several DEF files, comma-separated: one line each, in
# their order, each read into a layout of its own.
import pya

ours_path = ours
ours = pya.Layout()
if ours_path:
    ours.read(ours_path)
def_path = globals().get("defpath", "")
lef_list = lefs.split(",") if lefs else []

opt = pya.LoadLayoutOptions()
c = opt.lefdef_config
c.dbu = ours.dbu
c.macro_resolution_mode = 1
c.read_lef_with_def = False
c.via_cellname_prefix = ""
c.produce_lef_labels = False
c.produce_labels = False
for kind, suffix, datatype in (("routing", ".NET", 8), ("special_routing", ".SNET", 7),
                               ("pins", ".PIN", 6), ("lef_pins", ".MACRO_PIN", 1),
                               ("obstructions", ".OBS", 2), ("via_geometry", ".VIA", 3),
                               ("blockages", ".BLOCKAGE", 5), ("fills", ".FILL", 4)):
    setattr(c, kind + "_suffix", suffix)
    setattr(c, kind + "_datatype", datatype)
c.cell_outline_layer = "TOP_VIEW"
c.placement_blockage_layer = "PLACEMENT_BLOCKAGE"
c.region_layer = "REGIONS"

theirs = pya.Layout()
if not ours_path:
    c.lef_files = lef_list
    for path in def_path.split(","):
        try:
            pya.Layout().read(path, opt)
            print("read ok")
        except Exception as e:
            print("read failed: %s" % str(e).replace("\n", " "))
    print("done")
elif def_path:
    c.lef_files = lef_list
    theirs.read(def_path, opt)
else:
    for path in lef_list:
        theirs.read(path, opt)


def layers_by_name(layout, rename):
    out = {}
    for li in layout.layer_indexes():
        info = layout.get_info(li)
        name = info.name if info.name else info.to_s()
        out[rename(name)] = li
    return out


design = ours.top_cell().name if def_path and ours_path else None
our_layers = layers_by_name(
    ours, lambda n: "TOP_VIEW" if design and n == design + ".TOP_VIEW" else n)
their_layers = layers_by_name(theirs, lambda n: n)
compared = 0
differences = 0


def compare(mine, cell):
    global differences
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
            print("cell %s layer %s xor=%d ours=%d theirs=%d first=%s" %
                  (cell.name, name, x.count(), a.count(), b.count(), x.bbox().to_s()))


if ours_path:
    cells = [theirs.cell(design)] if def_path else list(theirs.each_cell())
    for cell in cells:
        if cell is None or not ours.has_cell(cell.name):
            print("missing %s" % (cell.name if cell else design))
            differences += 1
            continue
        compared += 1
        compare(ours.cell(cell.name), cell)
    print("compared=%d differences=%d" % (compared, differences))
    print("done")
