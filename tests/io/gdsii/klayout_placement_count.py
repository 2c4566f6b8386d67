# Prints, for each cell of the file, one line per child cell it places:
# "<parent> <child> <copies>", the copies of arrays counted one by one.
# klayout -b -r klayout_placement_count.py -rd file=<layout>
import pya

layout = pya.Layout()
layout.read(file)
for cell in layout.each_cell():
    counts = {}
    for inst in cell.each_inst():
        child = layout.cell(inst.cell_index).name
        counts[child] = counts.get(child, 0) + inst.cell_inst.size()
    for child in sorted(counts):
        print("%s %s %d" % (cell.name, child, counts[child]))
