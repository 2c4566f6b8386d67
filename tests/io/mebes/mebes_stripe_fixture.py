# Builds the striped fixture of one layer of a real layout for the MEBES
# tests and benchmarks:
#
#   klayout -b -r mebes_stripe_fixture.py -rd source=IN -rd layer=L/D
#       -rd stripe=HEIGHT -rd fixture=OUT.gds -rd flat=FLAT.gds [-rd crop=W,H]
#
# The layer is flattened and merged, optionally cropped to its lower-left
# W x H database units, and moved so that its bounding box starts at the
# origin (FLAT.gds, layer 1/0, one cell TOP). It is then cut into windows of
# 32768 x HEIGHT (segments and stripes), each window split into horizontal
# trapezoids, and written as OUT.gds: one cell "segmentNNN_stripeMMM" per
# non-empty window holding its trapezoids in window coordinates on 1/0,
# placed at the window's origin under TOP. Prints "chip W H" and "figures N".
import pya

SEGMENT = 32768


class Receiver(pya.TileOutputReceiver):
    def __init__(self, out, top, stripe, layer):
        self.out, self.top, self.stripe, self.layer = out, top, stripe, layer
        self.figures = 0

    def put(self, ix, iy, tile, obj, dbu, clip):
        if obj.is_empty():
            return
        name = "segment%03d_stripe%03d" % (ix + 1, iy + 1)
        cell = self.out.create_cell(name)
        shift = pya.Trans(-ix * SEGMENT, -iy * self.stripe)
        shapes = cell.shapes(self.layer)
        for polygon in obj.each():
            shapes.insert(polygon.transformed(shift))
            self.figures += 1
        self.top.insert(pya.CellInstArray(cell.cell_index(), pya.Trans(ix * SEGMENT, iy * self.stripe)))


def main():
    src = pya.Layout()
    src.read(source)
    l, d = [int(v) for v in layer.split("/")]
    li = src.find_layer(l, d)
    top = src.top_cells()[0]
    region = pya.Region(top.begin_shapes_rec(li))
    region.merge()
    box = region.bbox()
    if "crop" in globals():
        w, h = [int(v) for v in crop.split(",")]
        region = region & pya.Region(pya.Box(box.left, box.bottom, box.left + w, box.bottom + h))
        box = region.bbox()
    region.move(-box.left, -box.bottom)
    height = int(stripe)

    flat_layout = pya.Layout()
    flat_layout.dbu = src.dbu
    flat_top = flat_layout.create_cell("TOP")
    flat_top.shapes(flat_layout.layer(1, 0)).insert(region)
    flat_layout.write(flat)

    out = pya.Layout()
    out.dbu = src.dbu
    out_top = out.create_cell("TOP")
    receiver = Receiver(out, out_top, height, out.layer(1, 0))
    tp = pya.TilingProcessor()
    tp.dbu = src.dbu
    tp.threads = 1
    tp.tile_origin(0, 0)
    tp.tile_size(SEGMENT * src.dbu, height * src.dbu)
    tp.tile_border(0, 0)
    tp.input("r", region)
    tp.output("o", receiver)
    tp.queue("_output(o, (r & _tile).decompose_trapezoids_to_region)")
    tp.execute("stripes")
    out.write(fixture)
    print("chip %d %d" % (region.bbox().width(), region.bbox().height()))
    print("figures %d" % receiver.figures)


main()
