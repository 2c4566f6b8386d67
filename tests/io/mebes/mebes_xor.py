# XOR of the flattened layer 1/0 of two layout files in integer database
# units (the files may state slightly different units for the same grid):
#
#   klayout -b -r mebes_xor.py -rd a=A.gds -rd b=B.gds
#
# Prints "xor N" with the number of polygons of the difference and "shapes
# A B" with the merged polygon counts.
import pya


def flat(path):
    layout = pya.Layout()
    layout.read(path)
    region = pya.Region()
    li = layout.find_layer(1, 0)
    if li is not None:
        for top in layout.top_cells():
            region.insert(top.begin_shapes_rec(li))
    region.merge()
    return region


ra = flat(a)
rb = flat(b)
print("xor %d" % (ra ^ rb).count())
print("shapes %d %d" % (ra.count(), rb.count()))
