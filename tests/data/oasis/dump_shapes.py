# Prints every shape of every OASIS file in a directory as klayout reads it:
#   <file> <cell> <layer>/<datatype> <kind> <sorted hull points x,y ...>
# Run: klayout -b -r dump_shapes.py -rd dir=<directory>
import os
import pya

for name in sorted(os.listdir(dir)):
    layout = pya.Layout()
    layout.read(os.path.join(dir, name))
    for cell in layout.each_cell():
        for li in layout.layer_indexes():
            info = layout.get_info(li)
            for shape in cell.shapes(li).each():
                if shape.is_text():
                    continue
                points = sorted((p.x, p.y) for p in shape.polygon.each_point_hull())
                print(name, cell.name, "%d/%d" % (info.layer, info.datatype),
                      " ".join("%d,%d" % p for p in points))
