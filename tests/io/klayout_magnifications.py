# Prints "mag <value>" for every instance in the layout given as
# -rd path=<file>, the value negative for a mirrored instance, with all the
# digits of a double.
import pya

layout = pya.Layout()
layout.read(path)
for cell in layout.each_cell():
    for inst in cell.each_inst():
        t = inst.dcplx_trans
        print("mag %r" % (-t.mag if t.is_mirror() else t.mag))
