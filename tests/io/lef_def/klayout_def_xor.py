# Compares a LEF+DEF import written as OASIS (layer names kept) with
# klayout's own import of the same files: the design cell flattened, XOR per
# layer name (ours "<design>.TOP_VIEW" against klayout's "TOP_VIEW").
#
#   klayout -b -r klayout_def_xor.py -rd lefs=A.lef,B.lef -rd defpath=D.def -rd ours=OURS.oas
#
# Prints "layer NAME xor=N ours=A theirs=B" per difference, then
# "differences=M" and "done".
import pya

ours_path = ours
ours = pya.Layout()
ours.read(ours_path)

opt = pya.LoadLayoutOptions()
c = opt.lefdef_config
c.dbu = ours.dbu
c.lef_files = lefs.split(",") if lefs else []
c.macro_resolution_mode = 1
c.read_lef_with_def = False
c.via_cellname_prefix = ""
c.produce_lef_labels = False
c.produce_labels = False
c.routing_suffix = ".NET"
c.routing_datatype = 8
c.special_routing_suffix = ".SNET"
c.special_routing_datatype = 7
c.pins_suffix = ".PIN"
c.pins_datatype = 6
c.lef_pins_suffix = ".MACRO_PIN"
c.lef_pins_datatype = 1
c.obstructions_suffix = ".OBS"
c.obstructions_datatype = 2
c.via_geometry_suffix = ".VIA"
c.via_geometry_datatype = 3
c.blockages_suffix = ".BLOCKAGE"
c.blockages_datatype = 5
c.fills_suffix = ".FILL"
c.fills_datatype = 4
c.cell_outline_layer = "TOP_VIEW"
c.placement_blockage_layer = "PLACEMENT_BLOCKAGE"
c.region_layer = "REGIONS"

theirs = pya.Layout()
theirs.read(defpath, opt)

top_ours = ours.top_cell()
design = top_ours.name
top_theirs = theirs.cell(design)


def layers_by_name(layout, rename):
    out = {}
    for li in layout.layer_indexes():
        info = layout.get_info(li)
        name = info.name if info.name else info.to_s()
        out[rename(name)] = li
    return out


our_layers = layers_by_name(ours, lambda n: "TOP_VIEW" if n == design + ".TOP_VIEW" else n)
their_layers = layers_by_name(theirs, lambda n: n)
differences = 0
if top_theirs is None:
    print("klayout has no cell %s" % design)
    differences += 1
else:
    for name in sorted(set(our_layers) | set(their_layers)):
        a = pya.Region()
        b = pya.Region()
        if name in our_layers:
            a.insert(top_ours.begin_shapes_rec(our_layers[name]))
        if name in their_layers:
            b.insert(top_theirs.begin_shapes_rec(their_layers[name]))
        x = a ^ b
        if not x.is_empty():
            differences += 1
            print("layer %s xor=%d ours=%d theirs=%d first=%s" %
                  (name, x.count(), a.count(), b.count(), x.bbox().to_s()))
print("differences=%d" % differences)
print("done")
